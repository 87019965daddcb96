// BMP writer rules checked byte by byte, our reader on crafted and hostile files, and our output
// decoded by ImageMagick.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "io/codecs/bmp/bmp_codec.h"
#include "io/image_io.h"
#include "io/format_registry.h"
#include "io_test_support.h"

namespace {

// ru_maxrss is the process's peak resident size so far, in kilobytes on Linux; as a peak it never
// falls, so the difference of two calls counts only new high-water marks.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

uint32_t U32At(const std::vector<uint8_t>& d, size_t at) {
  // The top byte is widened to uint32_t first because a byte promoted to int and shifted by 24
  // overflows int when it is 128 or more.
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}
uint16_t U16At(const std::vector<uint8_t>& d, size_t at) {
  return uint16_t(d[at] | d[at + 1] << 8);
}

// A 5 x 3 image (odd width: row padding shows) with four distinct colours.
void FourColors(TIEBitmap& bmp) {
  const TRGB colors[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {40, 40, 40}};
  // Indexing by (x + y) % 4 puts all four colours into the 5 x 3 image, with each row shifted by
  // one.
  iotest::Paint(bmp, 5, 3, [&](int x, int y) { return colors[(x + y) % 4]; });
}

TEST(BmpWriter, DepthAndHeaderFollowTheParameters) {
  struct Case {
    int bps, spp;
    bool alpha;
    TIOBMPVersion version;
    TIOBMPCompression compression;
    int bitCount;
    uint32_t headerSize;
    uint32_t compressionField;  // not present in the 12-byte header
  };
  // Each row gives the requested samples, alpha, version and compression, then the bit count,
  // header size and compression field the file must carry; RLE shows as 1 at 8 bits and 2 at 4
  // bits, and any other depth writes 0.
  const Case cases[] = {
      {8, 3, false, ioBMP_BM3, ioBMP_UNCOMPRESSED, 24, 40, 0},
      {8, 3, true, ioBMP_BM3, ioBMP_UNCOMPRESSED, 32, 40, 0},
      {8, 1, false, ioBMP_BM3, ioBMP_UNCOMPRESSED, 8, 40, 0},
      {8, 1, false, ioBMP_BM, ioBMP_RLE, 8, 40, 1},
      {4, 3, false, ioBMP_BM3, ioBMP_UNCOMPRESSED, 4, 40, 0},
      {4, 1, false, ioBMP_BM3, ioBMP_RLE, 4, 40, 2},
      {1, 1, false, ioBMP_BM3, ioBMP_RLE, 1, 40, 0},   // RLE ignored at 1 bit
      {8, 3, false, ioBMP_BM3, ioBMP_RLE, 24, 40, 0},  // and at 24 bits
      {8, 3, false, ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED, 24, 12, 0},
      {8, 1, false, ioBMP_BMOS2V1, ioBMP_RLE, 8, 12, 0},
      {8, 3, false, ioBMP_BMOS2V2, ioBMP_UNCOMPRESSED, 24, 64, 0},
      {4, 1, false, ioBMP_BMOS2V2, ioBMP_RLE, 4, 64, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bps " << c.bps << " spp " << c.spp << " alpha " << c.alpha
                                    << " version " << c.version << " rle " << c.compression);
    TIEBitmap bmp;
    FourColors(bmp);
    // Alpha 7 on one pixel creates an alpha channel, which with 8-bit RGB makes the writer choose
    // 32 bits.
    if (c.alpha) bmp.AlphaChannel()->SetPixels_ie8(1, 1, 7);
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.bps;
    params.SAMPLESPERPIXEL = c.spp;
    params.BMP_VERSION = c.version;
    params.BMP_COMPRESSION = c.compression;
    std::vector<uint8_t> out;
    ASSERT_EQ(WriteBmp(out, bmp, params, {}), CodecStatus::Ok);
    ASSERT_GT(out.size(), 54u);
    EXPECT_EQ(out[0], 'B');
    EXPECT_EQ(out[1], 'M');
    // The size field at offset 2 must equal the whole file length.
    EXPECT_EQ(U32At(out, 2), out.size());
    EXPECT_EQ(U32At(out, 14), c.headerSize);
    const bool os2v1 = c.headerSize == 12;
    // After the 12-byte OS/2 1.x header's 16-bit width and height the bit count sits at 24; after
    // the 32-bit fields of longer headers it sits at 28.
    EXPECT_EQ(U16At(out, os2v1 ? 24 : 28), c.bitCount);
    if (!os2v1) {
      EXPECT_EQ(U32At(out, 30), c.compressionField);
    }
    const uint32_t entries = c.bitCount <= 8 ? 1u << c.bitCount : 0;
    // For example, 8 bits with the 40-byte header gives 256 four-byte entries, so pixels start at
    // 14 + 40 + 1024 = 1078; OS/2 1.x entries take 3 bytes, giving 14 + 12 + 768 = 794; 24 and 32
    // bits have no table.
    EXPECT_EQ(U32At(out, 10), 14 + c.headerSize + entries * (os2v1 ? 3 : 4));
    // The writer reports the palette size it used back through params.
    EXPECT_EQ(int(params.COLORMAPCOUNT()), c.bitCount <= 8 ? int(entries) : 0);

    // Our reader gets the same picture back (4 colours fit every depth but 1 bit).
    TIEBitmap back;
    TIOParamsVals readParams;
    ASSERT_EQ(ReadBmp(out, back, readParams, {}), CodecStatus::Ok);
    // One bit cannot hold four colours, so only deeper files are compared.
    if (c.bitCount > 1) {
      // Without BMP_HANDLETRANSPARENCY the fourth byte is written as 255, so the pixel with alpha
      // 7 reads back as 255, a difference of 255 - 7 = 248.
      EXPECT_EQ(iotest::MaxDifference(iotest::ToRgba(bmp), iotest::ToRgba(back)),
                c.alpha ? 248 : 0);
    }
  }
}

TEST(BmpWriter, ResolutionInPixelsPerMetre) {
  TIEBitmap bmp;
  FourColors(bmp);
  TIOParamsVals params;
  // Pixels per metre is dots per inch divided by 0.0254, rounded to nearest, as the two expected
  // values show.
  params.SetDpi(300, 72);
  std::vector<uint8_t> out;
  ASSERT_EQ(WriteBmp(out, bmp, params, {}), CodecStatus::Ok);
  EXPECT_EQ(U32At(out, 38), 11811u);  // 300 / 2.54 * 100 = 11811.02
  EXPECT_EQ(U32At(out, 42), 2835u);   // 72 / 2.54 * 100 = 2834.65
}

TEST(BmpWriter, FourthByteIsAlphaOnlyWhenAsked) {
  TIEBitmap bmp;
  FourColors(bmp);
  bmp.AlphaChannel()->SetPixels_ie8(0, 0, 10);  // top-left: the last row in the file
  for (bool handle : {false, true}) {
    SCOPED_TRACE(handle);
    TIOParamsVals params;
    params.BMP_HANDLETRANSPARENCY = handle;
    std::vector<uint8_t> out;
    ASSERT_EQ(WriteBmp(out, bmp, params, {}), CodecStatus::Ok);
    const size_t data = U32At(out, 10);
    // Five 4-byte pixels make a 20-byte row, already a multiple of 4, so three rows take exactly
    // 60 bytes with no padding.
    ASSERT_EQ(out.size() - data, 5u * 4 * 3);
    // Image row 0 is the third stored row, so its first pixel starts 2 * 20 bytes past the pixel
    // offset.
    const size_t topLeft = data + 2 * 20;  // rows are bottom-up
    // Starting at data + 3, every fourth byte is a pixel's fourth byte; only top-left may differ
    // from 255, and only when handling is on.
    for (size_t i = data + 3; i < out.size(); i += 4)
      EXPECT_EQ(out[i], handle && i == topLeft + 3 ? 10 : 255) << "byte " << i;
  }
}

TEST(BmpWriter, TwoColoursMapDarkerToBlackIndex) {
  // Yellow (gray 230) and blue (gray 20): blue is the darker one and becomes index 0.
  TIEBitmap bmp;
  iotest::Paint(bmp, 9, 2, [](int x, int) {
    return x % 3 == 0 ? TRGB{0, 255, 255} : TRGB{255, 0, 0};
  });
  TIOParamsVals params;
  params.BITSPERSAMPLE = 1;
  params.SAMPLESPERPIXEL = 1;
  std::vector<uint8_t> out;
  ASSERT_EQ(WriteBmp(out, bmp, params, {}), CodecStatus::Ok);
  // The two 4-byte BGR0 palette entries follow the 54 header bytes, at 54 and 58.
  EXPECT_EQ(out[54], 255);  // entry 0: blue, green, red, 0 = pure blue
  EXPECT_EQ(out[55], 0);
  EXPECT_EQ(out[56], 0);
  EXPECT_EQ(out[58], 0);  // entry 1: yellow
  EXPECT_EQ(out[59], 255);
  EXPECT_EQ(out[60], 255);
  // Top row in the file's last row: x = 0, 3, 6 are yellow (bit 1).
  const size_t top = U32At(out, 10) + 4;
  EXPECT_EQ(out[top], 0b10010010);
  // x = 8 is blue (8 % 3 = 2) and is the high bit of the second byte, so that bit must be 0.
  EXPECT_EQ(out[top + 1] & 0x80, 0);

  TIEBitmap back;
  TIOParamsVals readParams;
  ASSERT_EQ(ReadBmp(out, back, readParams, {}), CodecStatus::Ok);
  EXPECT_EQ(iotest::MaxDifference(iotest::ToRgba(bmp), iotest::ToRgba(back)), 0);
}

// A hand-made 40-byte-header file; tests change fields to make it hostile.
std::vector<uint8_t> SmallBmp(int width, int height, int bitCount, uint32_t compression,
                              const std::vector<uint8_t>& palette, const std::vector<uint8_t>& px) {
  // The writes build the 14-byte file header and the 40-byte info header in little-endian order,
  // so the palette starts at byte 54 and pixels follow it.
  std::vector<uint8_t> d;
  auto u16 = [&](uint32_t v) { d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  d.insert(d.end(), {'B', 'M'});
  // The size and offset fields count the 54 header bytes plus the palette, so the offset points at
  // the first pixel byte.
  u32(uint32_t(54 + palette.size() + px.size()));
  u32(0);
  u32(uint32_t(54 + palette.size()));
  u32(40);
  u32(uint32_t(width));
  // The height is cast to uint32_t as two's complement, so -2 or INT32_MIN reach the reader as a
  // file would hold them.
  u32(uint32_t(height));
  u16(1);
  u16(uint32_t(bitCount));
  u32(compression);
  u32(uint32_t(px.size()));
  u32(2835);
  u32(2835);
  // Colours used is the palette length in 4-byte entries.
  u32(uint32_t(palette.size() / 4));
  u32(0);
  d.insert(d.end(), palette.begin(), palette.end());
  d.insert(d.end(), px.begin(), px.end());
  return d;
}

TEST(BmpReader, Rle8RunsStayInsideTheRow) {
  // 4 x 2, RLE8: a run of 200 pixels in a 4-pixel row, then delta, absolute run, end.
  const std::vector<uint8_t> pal = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};
  const std::vector<uint8_t> rle = {200, 1, 0, 0, 0, 3, 2, 2, 1, 0, 0, 1};
  const auto file = SmallBmp(4, 2, 8, 1, pal, rle);
  TIEBitmap bmp;
  TIOParamsVals params;
  ASSERT_EQ(ReadBmp(file, bmp, params, {}), CodecStatus::Ok);
  EXPECT_EQ(bmp.GetPixels_ie24RGB(3, 1), (TRGB{0, 0, 255}));  // bottom row: the clipped run
  EXPECT_EQ(bmp.GetPixels_ie24RGB(0, 0), (TRGB{0, 255, 0}));  // top row: absolute 2, 2, 1
  EXPECT_EQ(bmp.GetPixels_ie24RGB(2, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(bmp.GetPixels_ie24RGB(3, 0), (TRGB{0, 0, 0}));  // never written: entry 0
  EXPECT_EQ(params.BMP_COMPRESSION, ioBMP_RLE);
}

TEST(BmpReader, TopDownRowsAndBitFields) {
  // 2 x 2, 16-bit 5-6-5 bit fields, negative height: the first stored row is the top.
  std::vector<uint8_t> px = {0x00, 0xF8, 0xE0, 0x07,   // top: red, green
                             0x1F, 0x00, 0xFF, 0xFF};  // bottom: blue, white
  std::vector<uint8_t> masks = {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  // Compression 3 makes the reader expect three 4-byte masks after the header; inserting them at
  // 54 and setting the offset's low byte to 66 keeps the pixels where the offset points.
  auto file = SmallBmp(2, -2, 16, 3, {}, px);
  file.insert(file.begin() + 54, masks.begin(), masks.end());
  file[10] = 54 + 12;
  TIEBitmap bmp;
  TIOParamsVals params;
  ASSERT_EQ(ReadBmp(file, bmp, params, {}), CodecStatus::Ok);
  EXPECT_EQ(bmp.GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 0), (TRGB{0, 255, 0}));
  EXPECT_EQ(bmp.GetPixels_ie24RGB(0, 1), (TRGB{255, 0, 0}));
  EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 1), (TRGB{255, 255, 255}));
}

TEST(BmpReader, HostileFilesFailCleanly) {
  const std::vector<uint8_t> pal2 = {0, 0, 0, 0, 255, 255, 255, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    CodecStatus expected;
  };
  std::vector<Case> cases = {
      {"huge dimensions", SmallBmp(100000, 100000, 24, 0, {}, {1, 2, 3}), CodecStatus::TooLarge},
      {"zero width", SmallBmp(0, 4, 24, 0, {}, {1, 2, 3}), CodecStatus::BadHeader},
      {"most negative height", SmallBmp(4, INT32_MIN, 24, 0, {}, {1, 2, 3}), CodecStatus::TooLarge},
      {"bit count 7", SmallBmp(4, 4, 7, 0, {}, {1, 2, 3}), CodecStatus::BadHeader},
      {"RLE8 at 24 bits", SmallBmp(4, 4, 24, 1, {}, {1, 2, 3}), CodecStatus::BadHeader},
      {"rows missing", SmallBmp(4, 4, 24, 0, {}, std::vector<uint8_t>(20, 9)),
       CodecStatus::Truncated},
      {"RLE without end", SmallBmp(8, 8, 8, 1, pal2, {3, 1, 0, 0}), CodecStatus::Truncated},
      {"RLE absolute run past the data", SmallBmp(8, 8, 8, 1, pal2, {0, 200, 1}),
       CodecStatus::Truncated},
      {"RLE of huge image", SmallBmp(40000, 40000, 8, 1, pal2, {0, 1}), CodecStatus::TooLarge},
      {"9000 x 9000 without rows", SmallBmp(9000, 9000, 24, 0, {}, {1, 2, 3}),
       CodecStatus::Truncated},
      {"RLE 9000 x 9000 in four bytes", SmallBmp(9000, 9000, 8, 1, pal2, {0, 2, 255, 255}),
       CodecStatus::TooLarge},
      {"only the signature", {'B', 'M'}, CodecStatus::Truncated},
      {"empty", {}, CodecStatus::Truncated},
  };
  // A palette count far beyond the table is clamped to the table.
  auto bigPalette = SmallBmp(1, 1, 1, 0, pal2, {0x80, 0, 0, 0});
  // Bytes 46 and 47 are the low half of the colours-used field (14 + 32), so the file claims 65535
  // entries while holding two.
  bigPalette[46] = 0xFF;
  bigPalette[47] = 0xFF;
  cases.push_back({"palette count 65535", bigPalette, CodecStatus::Ok});
  // None of them may allocate for pixels the file does not hold (9000 x 9000 would be 243 MB).
  const long before = PeakKilobytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals params;
    EXPECT_EQ(ReadBmp(c.file, bmp, params, {}), c.expected);
  }
  EXPECT_LT(PeakKilobytes() - before, 64 * 1024);
}

TEST(BmpWriter, ImageMagickReadsWhatWeWrite) {
  if (!iotest::HaveImageMagick()) GTEST_SKIP() << "ImageMagick (convert, identify) not found";
  iotest::TTempDir dir;
  TIEBitmap photo;
  iotest::PaintPhoto(photo, 37, 23);
  TIEBitmap few;
  FourColors(few);
  struct Case {
    const char* name;
    const TIEBitmap* image;
    int bps, spp;
    TIOBMPVersion version;
    TIOBMPCompression compression;
  };
  const Case cases[] = {
      {"24 bits", &photo, 8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED},
      {"OS/2 1.x 24 bits", &photo, 8, 3, ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED},
      {"8 bits", &few, 8, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED},
      {"RLE8", &few, 8, 1, ioBMP_BM3, ioBMP_RLE},
      {"4 bits", &few, 4, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED},
      {"RLE4", &few, 4, 1, ioBMP_BM3, ioBMP_RLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    // The save works on a copy, so c.image stays untouched as the reference.
    bmp.Assign(*c.image);
    TImageIO io(bmp);
    io.Params().BITSPERSAMPLE = c.bps;
    io.Params().SAMPLESPERPIXEL = c.spp;
    io.Params().BMP_VERSION = c.version;
    io.Params().BMP_COMPRESSION = c.compression;
    const std::string file = dir.File("out.bmp");
    io.SaveToFile(file);
    // SaveToFile reports failure through Aborted rather than a return value.
    ASSERT_FALSE(io.Aborted());
    const auto decoded = iotest::DecodeWithImageMagick(file);
    ASSERT_TRUE(decoded.has_value());
    // Every case must decode exactly; the palette cases can because the four colours fit in even a
    // 16-entry table.
    EXPECT_EQ(iotest::MaxDifference(iotest::ToRgba(*c.image), *decoded), 0);
  }
}

}  // namespace

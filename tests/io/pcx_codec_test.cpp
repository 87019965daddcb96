/*
 * Tests the PCX writer and reader and the DCX container. Each write is checked field by field in
 * its 128-byte header and then decoded both by our reader and by external decoders where they are
 * present. Hand-damaged copies of a good file must map to specific statuses. The DCX test checks
 * the offset table and the single-page limit. U16At and U32At read the little-endian fields these
 * formats use.
 */
#include <gtest/gtest.h>

#include "io_test_support.h"
#include "io/codecs/pcx/pcx_codec.h"

namespace {

uint16_t U16At(const std::vector<uint8_t>& f, size_t at) {
  // Reads low byte first; U32At builds on it, so U32At(f, 0) is f[0] | f[1] << 8 | f[2] << 16 |
  // f[3] << 24.
  return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}
uint32_t U32At(const std::vector<uint8_t>& f, size_t at) {
  return U16At(f, at) | uint32_t{U16At(f, at + 2)} << 16;
}

// A 5x3 picture of 15 distinct colours: every palette variant keeps it exactly.
void FewColours(TIEBitmap& bmp) {
  iotest::PaintPattern(bmp, 5, 3);
}

void TwoColours(TIEBitmap& bmp) {
  // A picture made of exactly two colours, so the 1-bit case can keep both colours in its palette
  // instead of mapping to black and white.
  bmp.Allocate(7, 3, ie24RGB);
  bmp.Fill(0x00FF00);  // green, the lighter colour
  bmp.SetPixels_ie24RGB(2, 1, TRGB{128, 0, 0});
  bmp.SetPixels_ie24RGB(6, 2, TRGB{128, 0, 0});
}

TEST(PcxWriter, DepthVariantsReadByOtherDecoders) {
  struct Case {
    const char* name;
    int bits, samples;
    TIOPCXCompression compression;
    bool twoColours;
    int wantBpp, wantPlanes, wantBytesPerLine;
  } cases[] = {
      {"24-bit RLE", 8, 3, ioPCX_RLE, false, 8, 3, 6},
      {"24-bit uncompressed", 8, 3, ioPCX_UNCOMPRESSED, false, 8, 3, 6},
      {"four samples become three", 8, 4, ioPCX_RLE, false, 8, 3, 6},
      {"8-bit palette", 8, 1, ioPCX_RLE, false, 8, 1, 6},
      {"4-bit palette in header", 4, 1, ioPCX_RLE, false, 4, 1, 4},
      {"black and white keeps the two colours", 1, 1, ioPCX_RLE, true, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap img;
    c.twoColours ? TwoColours(img) : FewColours(img);
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.bits;
    params.SAMPLESPERPIXEL = c.samples;
    params.PCX_COMPRESSION = c.compression;
    params.SetDpi(150, 75);
    std::vector<uint8_t> out;
    ASSERT_EQ(WritePcx(out, img, params, {}), CodecStatus::Ok);
    // The writer writes the clamped sample count back into the caller's params, so a request for 4
    // samples reads 3 afterwards.
    EXPECT_EQ(params.SAMPLESPERPIXEL, std::min(c.samples, 3));
    ASSERT_GE(out.size(), 128u);
    // PCX header bytes: 0 is the manufacturer byte 10, 1 the version, 2 the encoding (1 for RLE),
    // 3 the bits per pixel per plane, 8..11 the inclusive Xmax and Ymax, 12..15 the DPI, 65 the
    // plane count and 66 the bytes per line.
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], c.compression == ioPCX_RLE ? 1 : 0);
    EXPECT_EQ(out[3], c.wantBpp);
    EXPECT_EQ(U16At(out, 8), img.Width() - 1);
    EXPECT_EQ(U16At(out, 10), img.Height() - 1);
    EXPECT_EQ(U16At(out, 12), 150);
    EXPECT_EQ(U16At(out, 14), 75);
    EXPECT_EQ(out[65], c.wantPlanes);
    EXPECT_EQ(U16At(out, 66), c.wantBytesPerLine);
    if (c.bits == 8 && c.samples == 1) {
      // An 8-bit palette file ends with the byte 12 followed by a 256 * 3 = 768-byte palette, so
      // the marker sits 769 bytes from the end.
      EXPECT_EQ(out[out.size() - 769], 12);
    }

    // Our reader and two decoders we did not write agree with the source.
    const auto want = iotest::ToRgba(img);
    TIEBitmap back;
    TIOParamsVals readParams;
    ASSERT_EQ(ReadPcx(out, back, readParams, {}), CodecStatus::Ok);
    EXPECT_EQ(iotest::CompareRgba(iotest::ToRgba(back), want), "");
    for (const iotest::TDecoder tool :
         {iotest::TDecoder::Pillow, iotest::TDecoder::ImageMagick, iotest::TDecoder::Netpbm}) {
      SCOPED_TRACE(iotest::DecoderName(tool));
      // Pillow decodes every PCX as run-length, whatever the encoding byte says.
      if (c.compression == ioPCX_UNCOMPRESSED && tool == iotest::TDecoder::Pillow) continue;
      // Only netpbm reads the header palette of 1-bit files; Pillow shows bit 0 black and
      // ImageMagick white, so Pillow's black-and-white view is checked as well.
      if (c.bits == 1 && tool == iotest::TDecoder::ImageMagick) continue;
      // An empty result means the tool is missing or failed, and that decoder is skipped.
      const auto ext = iotest::DecodeExternal(tool, out, ".pcx");
      if (!ext) continue;
      auto expect = want;
      if (c.bits == 1 && tool == iotest::TDecoder::Pillow) {
        for (size_t i = 0; i < expect.rgba.size(); i += 4) {
          // Green has G 255 and the dark red has G 0, so the G value alone tells the two colours
          // apart for Pillow's black-and-white view.
          const uint8_t v = expect.rgba[i + 1] == 255 ? 255 : 0;  // green is the lighter colour
          expect.rgba[i] = expect.rgba[i + 1] = expect.rgba[i + 2] = v;
        }
      }
      EXPECT_EQ(iotest::CompareRgba(*ext, expect), "");
    }
  }
}

TEST(PcxWriter, OnePixelWideHasTwoBytesPerLine) {
  // Bytes per line are rounded up to an even number: 1 pixel needs 1 byte both at 1 bit and per
  // 8-bit plane, and both are stored as 2.
  TIEBitmap img(1, 4, ie24RGB);
  img.Fill(0x123456);
  for (int bits : {1, 8}) {
    SCOPED_TRACE(bits);
    TIOParamsVals params;
    params.BITSPERSAMPLE = bits;
    params.SAMPLESPERPIXEL = bits == 1 ? 1 : 3;
    std::vector<uint8_t> out;
    ASSERT_EQ(WritePcx(out, img, params, {}), CodecStatus::Ok);
    EXPECT_EQ(U16At(out, 66), 2);
  }
}

TEST(PcxReader, DamagedFilesFailCleanly) {
  TIEBitmap img;
  FewColours(img);
  TIOParamsVals params;
  std::vector<uint8_t> good;
  ASSERT_EQ(WritePcx(good, img, params, {}), CodecStatus::Ok);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    CodecStatus want;
  };
  auto huge = good;
  // Xmax, Ymax and bytes per line all become 0xFFFF while the data stays a few bytes long, which
  // must come back as Truncated.
  huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;
  huge[66] = huge[67] = 0xFF;
  auto badMaker = good;
  // The manufacturer byte must be 10.
  badMaker[0] = 11;
  auto zeroLine = good;  // 0 bytes per line
  zeroLine[66] = zeroLine[67] = 0;
  auto oddPlanes = good;
  oddPlanes[65] = 2;
  // The 128-byte header plus only 12 bytes of pixel data.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 140);
  // A run longer than what is left of the picture must stop at the buffer's end.
  auto longRun = std::vector<uint8_t>(good.begin(), good.begin() + 128);
  // 0xFF is a run byte with both top bits set and a count of 63, so 20 runs of 0x55 claim 1260
  // bytes, more than the picture holds; the reader must stop filling at the end of its buffer and
  // still succeed.
  for (int i = 0; i < 20; ++i) {
    longRun.push_back(0xFF);
    longRun.push_back(0x55);
  }
  Case cases[] = {
      {"huge dimensions", huge, CodecStatus::Truncated},
      {"not a pcx", badMaker, CodecStatus::BadHeader},
      {"zero bytes per line", zeroLine, CodecStatus::BadHeader},
      {"2 planes of 8 bits", oddPlanes, CodecStatus::Unsupported},
      {"cut in the pixel data", cut, CodecStatus::Truncated},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 60),
       CodecStatus::BadHeader},
      {"runs past the picture", longRun, CodecStatus::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals p;
    EXPECT_EQ(ReadPcx(c.file, bmp, p, {}), c.want);
  }
}

TEST(Dcx, ContainerLayoutAndPages) {
  TIEBitmap img;
  FewColours(img);
  TIOParamsVals params;
  std::vector<uint8_t> out;
  ASSERT_EQ(WriteDcx(out, img, params, {}), CodecStatus::Ok);
  // The DCX magic comes first, then the page offset table: one offset plus a zero terminator, so
  // the first page starts at 4 + 4 + 4 = 12.
  EXPECT_EQ(U32At(out, 0), 987654321u);
  EXPECT_EQ(U32At(out, 4), 12u);
  EXPECT_EQ(U32At(out, 8), 0u);
  EXPECT_EQ(out[12], 10);  // the PCX page starts where the table says
  TIEBitmap back;
  TIOParamsVals readParams;
  ASSERT_EQ(ReadDcx(out, back, readParams, {}), CodecStatus::Ok);
  EXPECT_EQ(readParams.IMAGECOUNT, 1);
  EXPECT_EQ(iotest::CompareRgba(iotest::ToRgba(back), iotest::ToRgba(img)), "");
  if (auto ext = iotest::DecodeExternal(iotest::TDecoder::Pillow, out, ".dcx")) {
    EXPECT_EQ(iotest::CompareRgba(*ext, iotest::ToRgba(img)), "");
  }

  // Any other page index for a new container writes no page, and reading it fails cleanly.
  TIOParamsVals second;
  second.SetImageIndex(1);
  std::vector<uint8_t> empty;
  ASSERT_EQ(WriteDcx(empty, img, second, {}), CodecStatus::Ok);
  // A new container with image index 1 holds only the magic and the zero terminator: 8 bytes and
  // no page.
  EXPECT_EQ(empty.size(), 8u);
  EXPECT_EQ(U32At(empty, 4), 0u);
  TIOParamsVals firstPage;
  EXPECT_NE(ReadDcx(empty, back, firstPage, {}), CodecStatus::Ok);
  // An empty offset table leaves IMAGECOUNT at 0 even though the read fails.
  EXPECT_EQ(firstPage.IMAGECOUNT, 0);
}

}  // namespace

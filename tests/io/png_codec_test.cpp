// PNG writer rules read back from the chunks we produce, hostile input, and our output decoded
// by ImageMagick.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <map>

#include "io/codecs/png/png_codec.h"
#include "io/image_io.h"
#include "io_test_support.h"

namespace {

// Reads a big-endian 32-bit value, the byte order PNG uses for lengths and numeric fields; at + 3
// must lie inside d.
uint32_t Be32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

// Chunk type -> list of payloads.
std::multimap<std::string, std::vector<uint8_t>> Chunks(const std::vector<uint8_t>& png) {
  std::multimap<std::string, std::vector<uint8_t>> out;
  // Skips the 8-byte signature; each chunk takes 12 bytes of length, type and CRC besides its
  // payload.
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t len = Be32(png, at);
    // A chunk whose length runs past the buffer ends the walk instead of reading outside it.
    if (at + 12 + len > png.size()) break;
    out.emplace(std::string(png.begin() + at + 4, png.begin() + at + 8),
                std::vector<uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + len));
    at += 12 + len;
  }
  return out;
}

void Photo(TIEBitmap& bmp) {
  iotest::PaintPhoto(bmp, 29, 17);
}
void Grays(TIEBitmap& bmp) {
  iotest::Paint(bmp, 29, 17, [](int x, int y) {
    const uint8_t g = uint8_t(x * 8 + y);
    return TRGB{g, g, g};
  });
}
// Sets alpha 0 at (2,3), so the image has at least one fully transparent pixel.
void WithHole(TIEBitmap& bmp) {
  bmp.AlphaChannel()->SetPixels_ie8(2, 3, 0);
}

TEST(PngWriter, ColourTypeAndDepthFollowTheParameters) {
  struct Case {
    const char* name;
    void (*fill)(TIEBitmap&);
    bool alpha;
    int spp, bps;
    int colorType, bitDepth;
    int bpsAfter;
  };
  // colorType and bitDepth are the IHDR bytes expected in the file (PNG colour types 0 gray, 2
  // RGB, 3 palette, 4 gray with alpha, 6 RGBA). bpsAfter is what WritePng leaves in BITSPERSAMPLE,
  // which stays 16 for the palette case although the file holds 8.
  const Case cases[] = {
      {"RGB", Photo, false, 3, 8, 2, 8, 8},
      {"RGBA", Photo, true, 3, 8, 6, 8, 8},
      {"opaque alpha channel gives RGB", Photo, false, 4, 8, 2, 8, 8},
      {"palette", Photo, false, 1, 8, 3, 8, 8},
      {"palette with transparency", Photo, true, 1, 8, 3, 8, 8},
      {"gray only", Grays, false, 1, 8, 0, 8, 8},
      {"gray with transparency", Grays, true, 1, 8, 4, 8, 8},
      {"black and white", Photo, false, 1, 1, 0, 1, 1},
      {"depth 4 becomes 8", Photo, false, 1, 4, 3, 8, 8},
      {"depth 16 stays", Photo, false, 1, 16, 3, 8, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    c.fill(bmp);
    if (c.alpha) WithHole(bmp);
    // The result is discarded because the call is made for its effect of giving the bitmap an
    // alpha channel, which this case expects to be left out of the file.
    if (std::string(c.name).starts_with("opaque")) bmp.AlphaChannel();
    TIOParamsVals params;
    params.SAMPLESPERPIXEL = c.spp;
    params.BITSPERSAMPLE = c.bps;
    std::vector<uint8_t> out;
    ASSERT_EQ(WritePng(out, bmp, params, {}), CodecStatus::Ok);
    ASSERT_GT(out.size(), 33u);
    // Depth and colour type are bytes 24 and 25: 8 signature bytes, the IHDR length and type, then
    // width and height.
    EXPECT_EQ(out[24], c.bitDepth);
    EXPECT_EQ(out[25], c.colorType);
    EXPECT_EQ(params.BITSPERSAMPLE, c.bpsAfter);

    TIEBitmap back;
    TIOParamsVals readParams;
    ASSERT_EQ(ReadPng(out, back, readParams, {}), CodecStatus::Ok);
    EXPECT_EQ(back.HasAlphaChannel(), c.alpha);
    // Exact pixels are checked only where nothing is lost, since palette output may quantise the
    // photo and depth 1 leaves two levels.
    if (c.colorType != 3 && c.bitDepth == 8) {
      EXPECT_EQ(iotest::MaxDifference(iotest::ToRgba(bmp), iotest::ToRgba(back)), 0);
    }
  }
}

TEST(PngWriter, TransparentPaletteEntryHoldsTheBackground) {
  TIEBitmap bmp;
  Photo(bmp);
  WithHole(bmp);
  // Alpha 254 is not fully opaque, and the read-back below expects it on the same transparent
  // entry as the alpha-0 hole.
  bmp.AlphaChannel()->SetPixels_ie8(4, 4, 254);  // not fully opaque either
  TIOParamsVals params;
  params.SAMPLESPERPIXEL = 1;
  params.PNG_BACKGROUND = TRGB{1, 2, 3};
  std::vector<uint8_t> out;
  ASSERT_EQ(WritePng(out, bmp, params, {}), CodecStatus::Ok);
  const auto chunks = Chunks(out);
  ASSERT_EQ(chunks.count("PLTE"), 1u);
  const auto& plte = chunks.find("PLTE")->second;
  EXPECT_EQ(plte[0], 3);  // red, green, blue of PNG_BACKGROUND
  EXPECT_EQ(plte[1], 2);
  EXPECT_EQ(plte[2], 1);
  EXPECT_LE(plte.size(), 256u * 3);
  ASSERT_EQ(chunks.count("tRNS"), 1u);
  // A tRNS holding the single value 0 makes entry 0 fully transparent and every later entry
  // opaque; bKGD then names that same entry.
  EXPECT_EQ(chunks.find("tRNS")->second, std::vector<uint8_t>{0});
  ASSERT_EQ(chunks.count("bKGD"), 1u);
  EXPECT_EQ(chunks.find("bKGD")->second, std::vector<uint8_t>{0});
  EXPECT_EQ(params.COLORMAPCOUNT() * 3, int(plte.size()));

  TIEBitmap back;
  TIOParamsVals readParams;
  ASSERT_EQ(ReadPng(out, back, readParams, {}), CodecStatus::Ok);
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(back.AlphaChannel()->GetPixels_ie8(2, 3), 0);
  EXPECT_EQ(back.AlphaChannel()->GetPixels_ie8(4, 4), 0);
  EXPECT_EQ(back.AlphaChannel()->GetPixels_ie8(5, 4), 255);
}

TEST(PngWriter, AncillaryChunks) {
  TIEBitmap bmp;
  Photo(bmp);
  TIOParamsVals params;
  params.SetDpi(300, 96);
  params.PNG_INTERLACED = true;
  // Three keys but two values: the unpaired key is dropped, so only two tEXt chunks are written
  // and read back.
  params.PNG_TEXTKEYS = {"Title", "Author", "Unpaired"};
  params.PNG_TEXTVALUES = {"A picture", "Me"};
  params.PNG_BACKGROUND = TRGB{10, 20, 30};
  std::vector<uint8_t> out;
  ASSERT_EQ(WritePng(out, bmp, params, {}), CodecStatus::Ok);
  EXPECT_EQ(out[28], 1);  // Adam7
  const auto chunks = Chunks(out);
  const auto& phys = chunks.find("pHYs")->second;
  EXPECT_EQ(Be32(phys, 0), 11811u);  // 300 * 100 / 2.54
  EXPECT_EQ(Be32(phys, 4), 3780u);   // 96 * 100 / 2.54 = 3779.5
  // Unit byte 1 means both pHYs values are pixels per metre.
  EXPECT_EQ(phys[8], 1);
  EXPECT_EQ(chunks.count("tEXt"), 2u);
  EXPECT_EQ(chunks.count("zTXt") + chunks.count("iTXt"), 0u);
  // For 8-bit colour, bKGD holds three 16-bit samples, each value in the low byte.
  const std::vector<uint8_t> bkgd = {0, 30, 0, 20, 0, 10};
  EXPECT_EQ(chunks.find("bKGD")->second, bkgd);

  TIEBitmap back;
  TIOParamsVals readParams;
  ASSERT_EQ(ReadPng(out, back, readParams, {}), CodecStatus::Ok);
  EXPECT_EQ(iotest::MaxDifference(iotest::ToRgba(bmp), iotest::ToRgba(back)), 0);
  EXPECT_TRUE(readParams.PNG_INTERLACED);
  EXPECT_EQ(readParams.DPIX, 300);
  EXPECT_EQ(readParams.PNG_TEXTKEYS, (TIOTextList{"Title", "Author"}));
  EXPECT_EQ(readParams.PNG_TEXTVALUES, (TIOTextList{"A picture", "Me"}));
}

TEST(PngReader, HostileFilesFailCleanly) {
  TIEBitmap bmp;
  Photo(bmp);
  TIOParamsVals params;
  std::vector<uint8_t> good;
  ASSERT_EQ(WritePng(good, bmp, params, {}), CodecStatus::Ok);
  // Bytes 16 to 19 are the IHDR width field, after the 8-byte signature, 4-byte length and 4-byte
  // type.
  auto lying = good;  // IHDR says 100000 x 100000 (CRC fixed below is not needed: libpng
  lying[16] = 0;      // checks it and fails either way)
  lying[17] = 1;
  lying[18] = 0x86;
  lying[19] = 0xA0;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  // Half the file ends inside the image data, 33 bytes keep only signature and IHDR, and 8 keep
  // only the signature.
  const Case cases[] = {
      {"truncated in IDAT", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 33)},
      {"lying size", lying},
      {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap out;
    TIOParamsVals p;
    EXPECT_NE(ReadPng(c.file, out, p, {}), CodecStatus::Ok);
  }
}

// ru_maxrss is the peak resident size, in kilobytes on Linux; being a high-water mark, the
// difference below only shows how far the peak rose during the read.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(PngReader, ChunkLengthPastTheEndAllocatesNothingBig) {
  // Found by fuzzing: a 753-byte file whose tEXt chunk claims 2 GB made libpng allocate it.
  const auto file = iotest::ReadFileBytes(std::string(QM_TEST_DATA_DIR) +
                                          "/regress/png/png_text_length_past_end.png");
  ASSERT_EQ(file.size(), 753u);
  const long before = PeakKilobytes();
  TIEBitmap out;
  TIOParamsVals p;
  EXPECT_NE(ReadPng(file, out, p, {}), CodecStatus::Ok);
  // 64 * 1024 kilobytes is 64 MB, far below the 2 GB the chunk claims.
  EXPECT_LT(PeakKilobytes() - before, 64 * 1024);
}

TEST(PngWriter, ImageMagickReadsWhatWeWrite) {
  if (!iotest::HaveImageMagick()) GTEST_SKIP() << "ImageMagick (convert, identify) not found";
  iotest::TTempDir dir;
  struct Case {
    const char* name;
    void (*fill)(TIEBitmap&);
    bool alpha;
    int spp;
    bool interlaced;
    TIOPNGFilter filter;
  };
  const Case cases[] = {
      {"RGB", Photo, false, 3, false, ioPNG_FILTER_NONE},
      {"RGBA interlaced", Photo, true, 3, true, ioPNG_FILTER_PAETH},
      {"gray", Grays, false, 1, false, ioPNG_FILTER_SUB},
      {"gray alpha", Grays, true, 1, true, ioPNG_FILTER_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    c.fill(bmp);
    if (c.alpha) WithHole(bmp);
    TIEBitmap original;
    // Copied before saving so the comparison uses the pixels as painted, whatever the save does to
    // bmp.
    original.Assign(bmp);
    TImageIO io(bmp);
    io.Params().SAMPLESPERPIXEL = c.spp;
    io.Params().PNG_INTERLACED = c.interlaced;
    io.Params().PNG_FILTER = c.filter;
    const std::string file = dir.File("out.png");
    io.SaveToFile(file);
    ASSERT_FALSE(io.Aborted());
    const auto decoded = iotest::DecodeWithImageMagick(file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(iotest::MaxDifference(iotest::ToRgba(original), *decoded), 0);
  }
}

}  // namespace

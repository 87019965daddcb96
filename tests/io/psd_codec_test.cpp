#include <gtest/gtest.h>

#include <cstring>

#include "io_test_support.h"
#include "io/codecs/psd/psd_codec.h"

namespace {

// The picture as our 24-bit conversion sees it, for comparing any pixel format.
iotest::TRgbaImage Expected(const TIEBitmap& img) {
  TIEBitmap rgb;
  rgb.Assign(img);
  if (rgb.PixelFormat() != ie24RGB && rgb.PixelFormat() != ie1g) rgb.ConvertToPixelFormat(ie24RGB);
  return iotest::ToRgba(rgb);
}

TEST(PsdWriter, PixelFormatsReadBackAndByOtherDecoders) {
  struct Case {
    const char* name;
    TIEPixelFormat pf;
    bool alpha;
    int wantMode, wantDepth, wantChannels;
    iotest::TDecoder tool;  // a decoder we did not write that handles this document
  } cases[] = {
      {"RGB", ie24RGB, false, 3, 8, 3, iotest::TDecoder::Pillow},
      {"RGB with alpha", ie24RGB, true, 3, 8, 4, iotest::TDecoder::Pillow},
      {"gray", ie8g, false, 1, 8, 1, iotest::TDecoder::Pillow},
      {"indexed", ie8p, false, 2, 8, 1, iotest::TDecoder::Pillow},
      // Pillow 9 shows bitmap documents inverted (1 as white); ImageMagick reads 1 as black.
      {"bitmap", ie1g, false, 0, 1, 1, iotest::TDecoder::ImageMagick},
      {"16-bit RGB", ie48RGB, false, 3, 16, 3, iotest::TDecoder::ImageMagick},
      {"CMYK", ieCMYK, false, 4, 8, 4, iotest::TDecoder::Pillow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap img;
    iotest::PaintPattern(img, 9, 4);
    for (int x = 0; x < 9; ++x) img.SetPixels_ie24RGB(x, 2, TRGB{10, 20, 30});  // runs to pack
    if (c.pf != ie24RGB) {
      ASSERT_TRUE(img.ConvertToPixelFormat(c.pf));
    }
    if (c.alpha) {
      TIEBitmap* a = img.AlphaChannel();
      for (int x = 0; x < 9; ++x) a->SetPixels_ie8(x, 1, static_cast<uint8_t>(x * 25));
      a->SetFull(false);
    }
    const auto want = Expected(img);
    TIOParamsVals params;
    std::vector<uint8_t> out;
    ASSERT_EQ(WritePsd(out, img, params, {}), CodecStatus::Ok);
    ASSERT_GT(out.size(), 26u);
    EXPECT_EQ(std::memcmp(out.data(), "8BPS\0\1", 6), 0);
    EXPECT_EQ(out[13], c.wantChannels);
    EXPECT_EQ(out[23], c.wantDepth);
    EXPECT_EQ(out[25], c.wantMode);

    TIEBitmap back;
    TIOParamsVals readParams;
    ASSERT_EQ(ReadPsd(out, back, readParams, {}), CodecStatus::Ok);
    EXPECT_EQ(iotest::CompareRgba(iotest::ToRgba(back), want, c.pf == ie48RGB ? 1 : 0), "");
    const auto ext = iotest::DecodeExternal(c.tool, out, ".psd");
    if (!ext) {
      ADD_FAILURE() << iotest::DecoderName(c.tool) << " could not read it";
      continue;
    }
    // Pillow turns CMYK into RGB by its own rule; the check there is the ink, not the colour.
    if (c.pf != ieCMYK) {
      EXPECT_EQ(iotest::CompareRgba(*ext, want, c.pf == ie48RGB ? 1 : 0), "");
    }
  }
}

// The resolution resource gives the reader its dots per inch; other resources before it (with a
// name and an odd size, both padded) are passed over.
TEST(PsdReader, ResolutionResource) {
  TIEBitmap img;
  iotest::PaintPattern(img, 5, 3);
  TIOParamsVals params;
  std::vector<uint8_t> out;
  ASSERT_EQ(WritePsd(out, img, params, {}), CodecStatus::Ok);
  const size_t modeLen = size_t{out[26]} << 24 | size_t{out[27]} << 16 | out[28] << 8 | out[29];
  const size_t at = 30 + modeLen;  // the resource section's length
  ASSERT_EQ(out[at] | out[at + 1] | out[at + 2] | out[at + 3], 0);
  const std::vector<uint8_t> resources = {
      '8', 'B', 'I', 'M', 0x03, 0xE8, 2, 'a', 'b', 0,   0,    0,  0, 3, 1, 2, 3, 0,  // id 1000
      '8', 'B', 'I', 'M', 0x03, 0xED, 0, 0,   0,   0,   0,    16,                    // id 1005
      0,   72,  0,   0,   0,    1,    0, 1,   0,   150, 0x80, 0,  0, 1, 0, 1};       // 72 x 150.5
  std::vector<uint8_t> file(out.begin(), out.begin() + static_cast<long>(at));
  const uint32_t n = static_cast<uint32_t>(resources.size());
  for (int shift : {24, 16, 8, 0}) file.push_back(static_cast<uint8_t>(n >> shift));
  file.insert(file.end(), resources.begin(), resources.end());
  file.insert(file.end(), out.begin() + static_cast<long>(at) + 4, out.end());

  TIEBitmap back;
  TIOParamsVals r;
  ASSERT_EQ(ReadPsd(file, back, r, {}), CodecStatus::Ok);
  EXPECT_EQ(r.DPIX, 72);
  EXPECT_EQ(r.DPIY, 150);  // 150.5 rounds to even
  EXPECT_EQ(iotest::CompareRgba(iotest::ToRgba(back), iotest::ToRgba(img)), "");
}

TEST(PsdWriter, LayersBecomeDocumentLayers) {
  TIEBitmap composite, top;
  iotest::PaintPattern(composite, 6, 4);
  iotest::PaintPattern(top, 3, 2);
  TIEBitmap* a = top.AlphaChannel();
  a->SetPixels_ie8(0, 0, 10);
  a->SetFull(false);
  TIEBitmap gray;  // a layer in another pixel format is converted to the document's
  iotest::PaintPattern(gray, 2, 2);
  ASSERT_TRUE(gray.ConvertToPixelFormat(ie8g));
  const TLayerFileSource layers[] = {
      {&composite, 0, 0, 255}, {&top, 2, 1, 128}, {&gray, 0, 2, 255}};
  TIOParamsVals params;
  std::vector<uint8_t> out;
  ASSERT_EQ(WritePsdDocument(out, composite, layers, params, {}), CodecStatus::Ok);
  TIEBitmap back;
  TIOParamsVals readParams;
  ASSERT_EQ(ReadPsd(out, back, readParams, {}), CodecStatus::Ok);
  EXPECT_EQ(iotest::CompareRgba(iotest::ToRgba(back), iotest::ToRgba(composite)), "");
  // ImageMagick lists the composite first, then each document layer at its own size. (Pillow 9
  // reads layer pixels from the wrong offsets, so it cannot check them.)
  TIEBitmap grayRgb;
  grayRgb.Assign(gray);
  grayRgb.ConvertToPixelFormat(ie24RGB);
  const TIEBitmap* want[] = {&composite, &top, &grayRgb};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto ext = iotest::DecodeExternal(iotest::TDecoder::ImageMagick, out, ".psd", i + 1);
    if (!ext) {
      ADD_FAILURE() << "ImageMagick could not read layer " << i;
      continue;
    }
    // The colour is compared; ImageMagick folds the layer's opacity into its alpha.
    EXPECT_EQ(
        iotest::CompareRgba(*ext, iotest::ToRgba(*want[i]), 0, iotest::TAlphaCompare::ColourOnly),
        "");
    if (i == 1) {
      EXPECT_EQ(ext->rgba[4 + 3], 128);  // an opaque pixel of the half-opaque layer
    }
  }
}

TEST(PsdWriter, FormatTheDocumentCannotHoldStopsAfterTheHeader) {
  TIEBitmap img(3, 2, ie32f);
  img.Fill(0.5);
  TIOParamsVals params;
  std::vector<uint8_t> out;
  EXPECT_EQ(WritePsd(out, img, params, {}), CodecStatus::Unsupported);
  EXPECT_EQ(out.size(), 22u);
}

TEST(PsdReader, DamagedFilesFailCleanly) {
  TIEBitmap img;
  iotest::PaintPattern(img, 30, 20);
  TIOParamsVals params;
  std::vector<uint8_t> good;
  ASSERT_EQ(WritePsd(good, img, params, {}), CodecStatus::Ok);
  auto huge = good;
  huge[14] = huge[18] = 0x7F;
  auto badDepth = good;
  badDepth[23] = 7;
  auto lab32 = good;
  lab32[25] = 5;  // no such mode
  auto zip = good;
  // The composite's compression word sits right after the layer section.
  const size_t layerLenAt = 26 + 4 + 4;
  const size_t layerLen = (size_t{good[layerLenAt]} << 24) | (size_t{good[layerLenAt + 1]} << 16) |
                          (size_t{good[layerLenAt + 2]} << 8) | good[layerLenAt + 3];
  zip[layerLenAt + 4 + layerLen + 1] = 2;
  auto longLayers = good;
  longLayers[layerLenAt] = 0x7F;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    CodecStatus want;
  } cases[] = {
      {"huge size", huge, CodecStatus::TooLarge},
      {"7-bit samples", badDepth, CodecStatus::BadHeader},
      {"unknown mode", lab32, CodecStatus::Unsupported},
      {"zip composite", zip, CodecStatus::Unsupported},
      {"layer section past the end", longLayers, CodecStatus::Truncated},
      {"cut in the composite", std::vector<uint8_t>(good.begin(), good.end() - 300),
       CodecStatus::Truncated},
      {"not a psd", std::vector<uint8_t>(30, 'x'), CodecStatus::BadHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals p;
    EXPECT_EQ(ReadPsd(c.file, bmp, p, {}), c.want);
  }
}

}  // namespace

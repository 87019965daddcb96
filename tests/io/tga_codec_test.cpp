/*
 * Round-trips images through WriteTga and ReadTga and checks the written bytes at fixed TGA
 * header, extension-area and footer offsets. The writer tests paint a small picture, set the
 * parameters, write it, and inspect the header. They then read the file back and compare RGBA
 * pixels with the painted ones, and also pass the same bytes to outside decoders. The reader tests
 * patch single header bytes of a good file, or build a tiny file by hand, and check the returned
 * status or where each row lands.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "io_test_support.h"
#include "io/codecs/tga/tga_codec.h"

namespace {

// Little-endian 16-bit field, low byte first, so bytes 0x34, 0x12 give 0x1234; there is no bounds
// check, so at + 1 must lie inside the vector.
uint16_t U16At(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}
// Little-endian 32-bit field built from two 16-bit halves, the lower half first.
uint32_t U32At(const std::vector<uint8_t>& f, size_t at) {
  return U16At(f, at) | uint32_t{U16At(f, at + 2)} << 16;
}

// A 9x4 white image with black pixels only at two opposite corners, so it has exactly two colours
// for the 1-bit case; at one bit per pixel the width 9 needs two bytes per row, leaving the second
// byte mostly unused.
void TwoColours(TIEBitmap& bmp) {
  bmp.Allocate(9, 4, ie24RGB);
  bmp.Fill(0xFFFFFF);
  bmp.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 0});
  bmp.SetPixels_ie24RGB(8, 3, TRGB{0, 0, 0});
}

// Replaces R, G and B of every pixel with their GrayOf value and leaves the fourth byte (alpha) as
// it is; the step of 4 relies on RGBA order.
iotest::TRgbaImage Gray(iotest::TRgbaImage img) {
  for (size_t i = 0; i < img.rgba.size(); i += 4)
    img.rgba[i] = img.rgba[i + 1] = img.rgba[i + 2] =
        static_cast<uint8_t>(GrayOf(img.rgba[i], img.rgba[i + 1], img.rgba[i + 2]));
  return img;
}

TEST(TgaWriter, DepthVariantsReadByOtherDecoders) {
  // One writer configuration and what it must produce: wantType is the image-type byte at offset
  // 2, wantDepth the pixel-depth byte at offset 16, and wantCompressedAfter the value WriteTga
  // must leave in TGA_COMPRESSED, which the alpha row shows can be turned off even when requested.
  struct Case {
    const char* name;
    int bits, samples;
    bool grayLevel, compressed, alpha, twoColours;
    int wantType, wantDepth;
    bool wantCompressedAfter;
  } cases[] = {
      {"24-bit RLE", 8, 3, false, true, false, false, 10, 24, true},
      {"24-bit raw", 8, 3, false, false, false, false, 2, 24, false},
      {"32-bit with alpha is never compressed", 8, 3, false, true, true, false, 2, 32, false},
      {"256 colours RLE", 8, 1, false, true, false, false, 9, 8, true},
      {"16 colours raw", 4, 1, false, true, false, false, 1, 8, false},
      {"8-bit gray RLE", 8, 1, true, true, false, false, 11, 8, true},
      {"1-bit gray", 1, 1, false, true, false, true, 3, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap img;
    if (c.twoColours) {
      TwoColours(img);
    } else {
      // At most 16 colours, so every palette variant keeps them; a repeated row makes runs.
      iotest::PaintPattern(img, 7, 3);
      for (int x = 0; x < 7; ++x) img.SetPixels_ie24RGB(x, 1, TRGB{1, 2, 3});
    }
    // Only row 0 of the alpha channel gets a ramp, x * 30 giving 0 to 180 over the seven columns.
    if (c.alpha) {
      TIEBitmap* a = img.AlphaChannel();
      for (int x = 0; x < img.Width(); ++x) a->SetPixels_ie8(x, 0, static_cast<uint8_t>(x * 30));
      a->SetFull(false);
    }
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.bits;
    params.SAMPLESPERPIXEL = c.samples;
    params.TGA_GRAYLEVEL = c.grayLevel;
    params.TGA_COMPRESSED = c.compressed;
    // The five-character descriptor becomes the image ID: byte 0 counts it with its terminating
    // zero, giving 6, and the ID bytes start at offset 18, right after the 18-byte header.
    params.TGA_DESCRIPTOR = "hello";
    std::vector<uint8_t> out;
    ASSERT_EQ(WriteTga(out, img, params, {}), CodecStatus::Ok);
    EXPECT_EQ(params.TGA_COMPRESSED, c.wantCompressedAfter);
    EXPECT_EQ(out[0], 6);  // "hello" and its zero byte
    EXPECT_EQ(out[2], c.wantType);
    EXPECT_EQ(out[16], c.wantDepth);
    // Descriptor bit 0x20 marks a top-left origin, so rows must be stored top to bottom.
    EXPECT_EQ(out[17] & 0x20, 0x20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[18]), 6), std::string("hello\0", 6));

    // A gray-level file keeps one channel, so the expectation is the gray of the painted colours
    // rather than the colours themselves.
    auto want = iotest::ToRgba(img);
    if (c.grayLevel) want = Gray(want);
    TIEBitmap back;
    TIOParamsVals readParams;
    ASSERT_EQ(ReadTga(out, back, readParams, {}), CodecStatus::Ok);
    EXPECT_EQ(iotest::CompareRgba(iotest::ToRgba(back), want), "");
    EXPECT_EQ(readParams.TGA_DESCRIPTOR, "hello");
    // A colour-mapped file leaves its palette in the colour map.
    if (c.wantType == 1 || c.wantType == 9) {
      EXPECT_EQ(readParams.COLORMAP, params.COLORMAP);
      EXPECT_FALSE(readParams.COLORMAP.empty());
    } else {
      EXPECT_TRUE(readParams.COLORMAP.empty());
    }
    // Pillow reads every variant; ImageMagick 6 and netpbm cannot take 1-bit TGA.
    for (const iotest::TDecoder tool :
         {iotest::TDecoder::Pillow, iotest::TDecoder::ImageMagick, iotest::TDecoder::Netpbm}) {
      SCOPED_TRACE(iotest::DecoderName(tool));
      if (c.bits == 1 && tool != iotest::TDecoder::Pillow) continue;
      const auto ext = iotest::DecodeExternal(tool, out, ".tga");
      if (!ext) {
        ADD_FAILURE() << "not readable";
        continue;
      }
      // tgatoppm gives the colour only.
      EXPECT_EQ(iotest::CompareRgba(*ext, want, 0,
                                    tool == iotest::TDecoder::Netpbm
                                        ? iotest::TAlphaCompare::ColourOnly
                                        : iotest::TAlphaCompare::SkipHiddenColour),
                "");
    }
  }
}

// The extension area is 495 bytes and ends where the 26-byte footer starts; the footer opens with
// the extension-area offset and carries the signature from its byte 8.
TEST(TgaWriter, ExtensionAreaAndFooter) {
  TIEBitmap img;
  iotest::PaintPattern(img, 3, 2);
  TIOParamsVals params;
  params.TGA_AUTHOR = "Ann";
  params.TGA_IMAGENAME = "job";
  params.TGA_DATE = TgaDateFromStamp({2024, 2, 29, 13, 5, 7});
  params.TGA_BACKGROUND = TRGB{3, 2, 1};
  params.TGA_ASPECTRATIO = 1.5;
  std::vector<uint8_t> out;
  ASSERT_EQ(WriteTga(out, img, params, {}), CodecStatus::Ok);
  // The file must hold a full footer and extension area, or the fixed offsets below would read
  // past its end.
  ASSERT_GT(out.size(), 26u + 495u);
  const size_t footer = out.size() - 26;
  EXPECT_EQ(std::memcmp(&out[footer + 8], "TRUEVISION-XFILE.\0", 18), 0);
  const uint32_t ext = U32At(out, footer);
  EXPECT_EQ(ext + 495, footer);
  EXPECT_EQ(U16At(out, ext), 495);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[ext + 2])), "Ann");
  EXPECT_EQ(U16At(out, ext + 367), 2);          // month
  EXPECT_EQ(U16At(out, ext + 369), 29);         // day
  EXPECT_EQ(U16At(out, ext + 371), 2024);       // year
  EXPECT_EQ(U16At(out, ext + 373), 13);         // hour
  EXPECT_EQ(U32At(out, ext + 470), 0x010203u);  // key colour A:R:G:B
  // Ratios are written as numerator and denominator over 10000: the aspect 1.5 becomes
  // 15000/10000, and the gamma is written as 22000/10000 although the test never sets one.
  EXPECT_EQ(U16At(out, ext + 474), 15000);      // aspect 1.5
  EXPECT_EQ(U16At(out, ext + 476), 10000);
  EXPECT_EQ(U16At(out, ext + 478), 22000);  // the default gamma 2.2
  EXPECT_EQ(U16At(out, ext + 480), 10000);

  TIEBitmap back;
  TIOParamsVals readParams;
  ASSERT_EQ(ReadTga(out, back, readParams, {}), CodecStatus::Ok);
  EXPECT_EQ(readParams.TGA_AUTHOR, "Ann");
  EXPECT_EQ(readParams.TGA_IMAGENAME, "job");
  EXPECT_DOUBLE_EQ(readParams.TGA_DATE, params.TGA_DATE);
  EXPECT_DOUBLE_EQ(readParams.TGA_GAMMA, 2.2);
  EXPECT_DOUBLE_EQ(readParams.TGA_ASPECTRATIO, 1.5);
  EXPECT_EQ(readParams.TGA_BACKGROUND, (TRGB{3, 2, 1}));
}

// Each case damages one part of a valid 40x30 RLE file and expects one specific status.
TEST(TgaReader, DamagedFilesFailCleanly) {
  TIEBitmap img;
  iotest::PaintPattern(img, 40, 30);
  TIOParamsVals params;
  params.TGA_COMPRESSED = true;
  std::vector<uint8_t> good;
  ASSERT_EQ(WriteTga(good, img, params, {}), CodecStatus::Ok);
  auto huge = good;
  // Width and height at offsets 12 to 15 become 65535 each, far more pixels than the packets can
  // hold.
  huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
  auto noImage = good;
  // Image type 0 declares that the file has no image data.
  noImage[2] = 0;
  auto zeroMap = good;
  // Colour-map type 1 with image type 1, while the map-length field keeps the 0 of the true-colour
  // file.
  zeroMap[1] = 1;
  zeroMap[2] = 1;
  auto badDepth = good;
  // A depth of 7 bits per pixel.
  badDepth[16] = 7;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    CodecStatus want;
  } cases[] = {
      {"huge size, little data", huge, CodecStatus::Truncated},
      {"no image", noImage, CodecStatus::Unsupported},
      {"colour map of length 0", zeroMap, CodecStatus::BadHeader},
      {"7-bit pixels", badDepth, CodecStatus::Unsupported},
      {"cut in the packets", std::vector<uint8_t>(good.begin(), good.begin() + 200),
       CodecStatus::Truncated},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 10), CodecStatus::BadHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals p;
    EXPECT_EQ(ReadTga(c.file, bmp, p, {}), c.want);
  }
}

TEST(TgaReader, OriginBitsPlaceRows) {
  // 2x2 raw 8-bit gray: file order 10, 20 / 30, 40.
  struct Case {
    // Descriptor bit 0x20 puts the first file row on top and bit 0x10 puts the first pixel of a
    // row on the right; for 0x00, for example, the file row 10, 20 lands at the bottom, so the
    // top-left pixel is 30.
    uint8_t descriptor;
    uint8_t topLeft, topRight, bottomLeft;
  } cases[] = {{0x20, 10, 20, 30}, {0x00, 30, 40, 10}, {0x30, 20, 10, 40}, {0x10, 40, 30, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    // An 18-byte header with no ID and no colour map: image type 3 (uncompressed gray), width 2 at
    // offset 12, height 2 at offset 14 and 8 bits per pixel, followed by the four pixel bytes.
    std::vector<uint8_t> f = {0,  0,  3,  0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 8, c.descriptor,
                              10, 20, 30, 40};
    TIEBitmap bmp;
    TIOParamsVals p;
    ASSERT_EQ(ReadTga(f, bmp, p, {}), CodecStatus::Ok);
    EXPECT_EQ(bmp.GetPixels_ie24RGB(0, 0).r, c.topLeft);
    EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 0).r, c.topRight);
    EXPECT_EQ(bmp.GetPixels_ie24RGB(0, 1).r, c.bottomLeft);
  }
}

}  // namespace

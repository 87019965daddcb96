/*
 * Writes black-and-white images with WriteWbmp, checks the header bytes and the data size, and
 * reads the result back with ReadWbmp and with ImageMagick and Netpbm. It then checks that damaged
 * files give the right status. Header sizes use the WBMP multi-byte integer, where each byte
 * carries 7 bits and a set top bit means another byte follows, so 128 is 0x81 0x00.
 */
#include <gtest/gtest.h>

#include "io_test_support.h"
#include "io/codecs/wbmp/wbmp_codec.h"

namespace {

TEST(WbmpWriter, SizesAndPixelsReadByOtherDecoders) {
  // header is the exact leading bytes (type 0, fixed header 0, width, height); oversized pictures
  // are cut to 255 with the aspect kept by truncation: 1000x500 becomes 255 (0x81 0x7F) by 500 *
  // 255 / 1000 = 127, and 20x600 becomes 20 * 255 / 600 = 8 by 255.
  struct Case {
    const char* name;
    int w, h;
    std::vector<uint8_t> header;
    int wantW, wantH;
  } cases[] = {
      {"small odd width", 13, 5, {0, 0, 13, 5}, 13, 5},
      {"128 needs two bytes", 128, 3, {0, 0, 0x81, 0x00, 3}, 128, 3},
      {"wider than 255 is cut, keeping the aspect", 1000, 500, {0, 0, 0x81, 0x7F, 0x7F}, 255, 127},
      {"taller than 255", 20, 600, {0, 0, 8, 0x81, 0x7F}, 8, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap img(c.w, c.h, ie24RGB);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        img.SetPixels_ie24RGB(x, y, (x * 7 + y * 3) % 5 < 2 ? TRGB{0, 0, 0} : TRGB{255, 255, 255});
    TIOParamsVals params;
    std::vector<uint8_t> out;
    ASSERT_EQ(WriteWbmp(out, img, params, {}), CodecStatus::Ok);
    ASSERT_GE(out.size(), c.header.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.header.size()), c.header);
    // Each row is padded to whole bytes: 13 pixels take 2 bytes, so 13x5 has 10 data bytes after
    // the header.
    EXPECT_EQ(out.size(), c.header.size() + static_cast<size_t>((c.wantW + 7) / 8 * c.wantH));

    // The written picture is the top-left part of the source.
    TIEBitmap crop(c.wantW, c.wantH, ie24RGB);
    img.CopyRectTo(crop, 0, 0, 0, 0, c.wantW, c.wantH);
    const auto want = iotest::ToRgba(crop);
    TIEBitmap back;
    TIOParamsVals readParams;
    ASSERT_EQ(ReadWbmp(out, back, readParams, {}), CodecStatus::Ok);
    EXPECT_EQ(back.PixelFormat(), ie1g);
    EXPECT_EQ(iotest::CompareRgba(iotest::ToRgba(back), want), "");
    for (const iotest::TDecoder tool : {iotest::TDecoder::ImageMagick, iotest::TDecoder::Netpbm}) {
      SCOPED_TRACE(iotest::DecoderName(tool));
      if (auto ext = iotest::DecodeExternal(tool, out, ".wbmp")) {
        EXPECT_EQ(iotest::CompareRgba(*ext, want), "");
      } else {
        ADD_FAILURE() << "could not read it";
      }
    }
  }
}

TEST(WbmpReader, DamagedFilesFailCleanly) {
  // endless size never clears the continuation bit before the bytes run out; huge size declares
  // 33554431 by 33554431 with no data; rows missing gives 3 of the 4 one-byte rows of an 8x4
  // image; header cut stops inside a continued width.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    CodecStatus want;
  } cases[] = {
      {"endless size", {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 1}, CodecStatus::BadHeader},
      {"type 1", {1, 0, 8, 1, 0xAA}, CodecStatus::Unsupported},
      {"zero width", {0, 0, 0, 1}, CodecStatus::BadHeader},
      {"huge size, no data",
       {0, 0, 0x8F, 0xFF, 0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0x7F},
       CodecStatus::Truncated},
      {"rows missing", {0, 0, 8, 4, 0xFF, 0x00, 0xFF}, CodecStatus::Truncated},
      {"header cut", {0, 0, 0x81}, CodecStatus::BadHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals p;
    EXPECT_EQ(ReadWbmp(c.file, bmp, p, {}), c.want);
  }
}

}  // namespace

/*
 * Tests writing and reading ICO and CUR files. Directory bytes are checked with little-endian
 * helpers, and output is decoded both by ReadIco and by external decoders. Damaged copies of a
 * written icon are checked for the status each one produces. SetSizes fills the params' size and
 * bit-count tables, which the writer reads in order until an entry of zero width.
 */
#include <gtest/gtest.h>

#include "io_test_support.h"
#include "io/codecs/ico/ico_codec.h"

namespace {

// Little-endian reads with no bounds check, so offsets must lie inside the file; U32At joins two
// halves, low half first.
uint16_t U16At(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}
uint32_t U32At(const std::vector<uint8_t>& f, size_t at) {
  return U16At(f, at) | uint32_t{U16At(f, at + 2)} << 16;
}

// Clears every entry first, so default sizes cannot follow the given ones, then fills entries from
// index 0 in list order.
void SetSizes(TIOParamsVals& p, std::initializer_list<std::pair<TIOICOSize, int>> entries) {
  p.ICO_SIZES.fill(TIOICOSize{});
  p.ICO_BITCOUNT.fill(0);
  int i = 0;
  for (const auto& [size, bits] : entries) {
    p.ICO_SIZES[i] = size;
    p.ICO_BITCOUNT[i++] = bits;
  }
}

TEST(IcoWriter, BitCountsReadByOtherDecoders) {
  struct Case {
    const char* name;
    int bits;
    bool alpha, twoColours;
  } cases[] = {
      {"1 bit", 1, false, true},
      {"4 bits", 4, false, false},
      {"8 bits", 8, false, false},
      {"24 bits", 24, false, false},
      {"32 bits with alpha", 32, true, false},
      {"24 bits with a mask", 24, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap img;
    if (c.twoColours) {
      img.Allocate(13, 7, ie24RGB);
      img.Fill(0xFFFFFF);
      img.SetPixels_ie24RGB(3, 2, TRGB{0, 0, 0});
    } else {
      iotest::PaintPattern(img, 5, 3);  // 15 colours: exact at every depth from 4 bits
    }
    auto want = iotest::ToRgba(img);
    if (c.alpha) {
      TIEBitmap* a = img.AlphaChannel();
      a->SetPixels_ie8(1, 1, 0);
      // A 32-bit icon keeps the partial alpha 77. A 24-bit icon only has a mask, so both pixels
      // are made fully transparent, which the mask can represent.
      a->SetPixels_ie8(2, 2, c.bits == 32 ? 77 : 0);
      a->SetFull(false);
      want = iotest::ToRgba(img);
    }
    TIOParamsVals params;
    // The image's own size: resampling leaves it as it is.
    SetSizes(params, {{TIOICOSize{img.Width(), img.Height()}, c.bits}});
    std::vector<uint8_t> out;
    ASSERT_EQ(WriteIco(out, img, params, {}), CodecStatus::Ok);
    // Type 1 is at byte 2 and the count at 4. The one 16-byte directory entry starts at 6: width,
    // height, bit count at 12, data size at 14, and data offset at 18. The offset is 6 + 16 = 22,
    // so size plus 22 is the file length.
    EXPECT_EQ(U16At(out, 2), 1);
    EXPECT_EQ(U16At(out, 4), 1);
    EXPECT_EQ(out[6], img.Width());
    EXPECT_EQ(out[7], img.Height());
    EXPECT_EQ(U16At(out, 12), c.bits);
    EXPECT_EQ(U32At(out, 18), 22u);
    EXPECT_EQ(U32At(out, 14) + 22, out.size());

    TIEBitmap back;
    TIOParamsVals readParams;
    ASSERT_EQ(ReadIco(out, back, readParams, {}), CodecStatus::Ok);
    EXPECT_EQ(iotest::CompareRgba(iotest::ToRgba(back), want), "");
    for (const iotest::TDecoder tool : {iotest::TDecoder::Pillow, iotest::TDecoder::ImageMagick}) {
      SCOPED_TRACE(iotest::DecoderName(tool));
      const auto ext = iotest::DecodeExternal(tool, out, ".ico");
      // A decoder that cannot read the file counts as a failure, not a skip.
      if (!ext) {
        ADD_FAILURE() << "not readable";
        continue;
      }
      EXPECT_EQ(iotest::CompareRgba(*ext, want), "");
    }
  }
}

TEST(IcoWriter, DefaultsWriteOne64x64ImageOf8Bits) {
  TIEBitmap img;
  iotest::PaintPattern(img, 10, 6);
  TIOParamsVals params;
  std::vector<uint8_t> out;
  // With no sizes given, the file has one 64 x 64 8-bit entry, so the 10 x 6 picture is resampled.
  ASSERT_EQ(WriteIco(out, img, params, {}), CodecStatus::Ok);
  EXPECT_EQ(U16At(out, 4), 1);
  EXPECT_EQ(out[6], 64);
  EXPECT_EQ(out[7], 64);
  EXPECT_EQ(U16At(out, 12), 8);
  TIEBitmap back;
  TIOParamsVals readParams;
  ASSERT_EQ(ReadIco(out, back, readParams, {}), CodecStatus::Ok);
  EXPECT_EQ(back.Width(), 64);
  if (auto ext = iotest::DecodeExternal(iotest::TDecoder::Pillow, out, ".ico")) {
    EXPECT_EQ(iotest::CompareRgba(*ext, iotest::ToRgba(back)), "");
  }
}

TEST(IcoWriter, SeveralSizesUntilTheFirstZeroWidth) {
  TIEBitmap img(8, 8, ie1g);
  img.Fill(1);
  img.SetPixels_ie1g(2, 2, false);
  TIOParamsVals params;
  // The third entry has zero width, so neither it nor the 48 x 48 entry after it is written, and
  // the count is 2.
  SetSizes(params, {{TIOICOSize{16, 16}, 1},
                    {TIOICOSize{32, 24}, 32},
                    {TIOICOSize{0, 0}, 8},
                    {TIOICOSize{48, 48}, 8}});
  std::vector<uint8_t> out;
  ASSERT_EQ(WriteIco(out, img, params, {}), CodecStatus::Ok);
  ASSERT_EQ(U16At(out, 4), 2);
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    TIOParamsVals readParams;
    readParams.SetImageIndex(index);
    TIEBitmap back;
    ASSERT_EQ(ReadIco(out, back, readParams, {}), CodecStatus::Ok);
    EXPECT_EQ(readParams.IMAGECOUNT, 2);
    EXPECT_EQ(back.Width(), index == 0 ? 16 : 32);
    EXPECT_EQ(back.Height(), index == 0 ? 16 : 24);
    // rfNone keeps a 1-bit picture black and white at any size.
    const auto rgba = iotest::ToRgba(back);
    for (size_t i = 0; i < rgba.rgba.size(); i += 4)
      ASSERT_TRUE(rgba.rgba[i] == 0 || rgba.rgba[i] == 255) << i;
  }
}

TEST(IcoReader, CursorHotSpotAndDamagedFiles) {
  TIEBitmap img;
  iotest::PaintPattern(img, 4, 4);
  TIOParamsVals params;
  SetSizes(params, {{TIOICOSize{4, 4}, 24}});
  std::vector<uint8_t> ico;
  ASSERT_EQ(WriteIco(ico, img, params, {}), CodecStatus::Ok);
  auto cur = ico;
  // Type 2 makes the file a cursor; directory bytes 10 and 12 are then read as the hot spot.
  cur[2] = 2;
  cur[10] = 3;  // hot spot x
  cur[12] = 1;  // hot spot y
  TIEBitmap back;
  TIOParamsVals curParams;
  ASSERT_EQ(ReadCur(cur, back, curParams, {}), CodecStatus::Ok);
  EXPECT_EQ(curParams.CUR_XHOTSPOT, 3);
  EXPECT_EQ(curParams.CUR_YHOTSPOT, 1);
  EXPECT_EQ(iotest::CompareRgba(iotest::ToRgba(back), iotest::ToRgba(img)), "");

  auto badType = ico;
  badType[2] = 3;
  auto badOffset = ico;
  // The low byte of the data offset becomes 0xF0, pointing at 240, beyond this small file.
  badOffset[18] = 0xF0;
  auto hugeDib = ico;
  // The DIB width at byte 26 gets three 0xFF low bytes, a width of 16777215 for which the data is
  // far too short.
  hugeDib[22 + 4] = 0xFF;
  hugeDib[22 + 5] = 0xFF;
  hugeDib[22 + 6] = 0xFF;
  auto tooMany = ico;
  // A count of 65535 needs 6 + 65535 x 16 bytes of directory.
  tooMany[4] = 0xFF;
  tooMany[5] = 0xFF;
  // The file is unchanged, but index 1 asks for a second entry that does not exist.
  auto badIndex = ico;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int index;
    CodecStatus want;
  } cases[] = {
      {"neither icon nor cursor", badType, 0, CodecStatus::BadHeader},
      {"image offset past the end", badOffset, 0, CodecStatus::BadHeader},
      {"huge width in the DIB", hugeDib, 0, CodecStatus::Truncated},
      {"directory longer than the file", tooMany, 0, CodecStatus::BadHeader},
      {"index past the directory", badIndex, 1, CodecStatus::BadHeader},
      {"cut in the pixels", std::vector<uint8_t>(ico.begin(), ico.begin() + 70), 0,
       CodecStatus::Truncated},
  };
  // The 70-byte cut leaves 48 bytes after the header and directory, fewer than a DIB header plus
  // the 48 bytes of 4 x 4 24-bit pixels.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p;
    p.SetImageIndex(c.index);
    EXPECT_EQ(ReadIco(c.file, back, p, {}), c.want);
  }
}

}  // namespace

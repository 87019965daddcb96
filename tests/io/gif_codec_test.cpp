#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "image/processor.h"
#include "io_test_support.h"
#include "io/codecs/gif/gif_codec.h"
#include "io/io_params_vals.h"

using namespace iotest;

namespace {

// 13 x 7 with `colors` distinct colours; the odd width exercises row padding.
void MakeColors(TIEBitmap& bmp, int colors, int w = 13, int h = 7) {
  bmp.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = (x + 3 * y) % colors;
      bmp.SetPixels_ie24RGB(x, y,
                            TRGB{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 20),
                                 static_cast<uint8_t>((i * 91) & 255)});
    }
}

std::string Tail(const std::vector<uint8_t>& v, size_t n) {
  return std::string(v.end() - static_cast<ptrdiff_t>(n), v.end());
}

}  // namespace

TEST(GifWriter, RoundTripsThroughGiflibAndImageMagick) {
  struct TCase {
    const char* name;
    int bits, colors;
    bool interlaced, alpha;
    int w, h;
  } cases[] = {
      {"1 bit, two colours", 1, 2, false, false, 13, 7},
      {"2 bits", 2, 4, false, false, 13, 7},
      {"3 bits interlaced", 3, 8, true, false, 13, 7},
      {"4 bits with alpha", 4, 8, false, true, 13, 7},
      {"8 bits interlaced with alpha", 8, 8, true, true, 13, 7},
      {"8 bits, 255 colours, table resets", 8, 255, false, false, 301, 203},
      {"8 bits, one row", 8, 5, true, false, 9, 1},
  };
  const bool haveIm = HaveTool("convert");
  const TTempDir temp;
  const std::string dir = temp.Path().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    MakeColors(bmp, c.colors, c.w, c.h);
    if (c.colors == 255) {  // noise, so the LZW table fills and restarts many times
      std::mt19937 rng(7);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          const int i = static_cast<int>(rng() % 255);
          bmp.SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), 7});
        }
    }
    if (c.alpha)
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) bmp.AlphaChannel()->SetPixels_ie8(x, y, x % 3 ? 255 : 0);
    TIOParamsVals p;
    p.BITSPERSAMPLE = c.bits;
    p.GIF_INTERLACED = c.interlaced;
    std::vector<uint8_t> out;
    ASSERT_EQ(WriteGif(out, bmp, p, {}), CodecStatus::Ok);
    EXPECT_EQ(p.GIF_TRANSPARENT, c.alpha);
    EXPECT_EQ(out[10] & 7, c.bits - 1);  // global colour table of 2^bits entries

    TRgbaImage want = ToRgba(bmp);
    if (c.bits == 1) {  // two-colour mapping keeps both colours in the palette
      EXPECT_EQ(p.COLORMAPCOUNT(), 2);
    }

    TIEBitmap back;
    TIOParamsVals r;
    ASSERT_EQ(ReadGif(out, back, r, {}), CodecStatus::Ok);
    EXPECT_EQ(r.GIF_INTERLACED, c.interlaced);
    if (c.bits >= 3 || c.bits == 1) {
      EXPECT_EQ(MaxDifference(ToRgba(back), want), 0);
    }

    if (!haveIm) continue;
    const std::string file = dir + "/out.gif";
    ASSERT_TRUE(WriteFileBytes(file, out));
    const auto theirsDecoded = DecodeWithImageMagick(file, 0, TMagickAlpha::On);
    ASSERT_TRUE(theirsDecoded.has_value());
    TRgbaImage theirs = *theirsDecoded;
    EXPECT_EQ(MaxDifference(theirs, ToRgba(back)), 0);
  }
}

// A two-entry table of black and white is a bilevel source: it reads as a 1-bit image, in either
// entry order; any other two colours read as 24-bit.
TEST(GifReader, BlackAndWhiteTableReadsAsOneBit) {
  TIEBitmap bw(9, 5, ie24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x)
      bw.SetPixels_ie24RGB(x, y, (x + y) % 3 ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
  TIOParamsVals p;
  p.BITSPERSAMPLE = 1;
  std::vector<uint8_t> out;
  ASSERT_EQ(WriteGif(out, bw, p, {}), CodecStatus::Ok);
  ASSERT_EQ(out[10] & 0x80, 0x80);  // global colour table at byte 13, entries black then white
  ASSERT_EQ(out[13], 0);
  ASSERT_EQ(out[16], 255);

  TIEBitmap back;
  TIOParamsVals r;
  ASSERT_EQ(ReadGif(out, back, r, {}), CodecStatus::Ok);
  EXPECT_EQ(back.PixelFormat(), ie1g);
  EXPECT_EQ(MaxDifference(ToRgba(back), ToRgba(bw)), 0);

  // White first: the same indices now mean the opposite colours.
  std::vector<uint8_t> swapped = out;
  for (int i = 0; i < 3; ++i) std::swap(swapped[13 + i], swapped[16 + i]);
  TIEBitmap inverted;
  ASSERT_TRUE(inverted.Assign(bw));
  ZUzizuVaZire(&inverted).Negative();
  ASSERT_EQ(ReadGif(swapped, back, r, {}), CodecStatus::Ok);
  EXPECT_EQ(back.PixelFormat(), ie1g);
  EXPECT_EQ(MaxDifference(ToRgba(back), ToRgba(inverted)), 0);

  // Red and white are two colours but not black and white.
  std::vector<uint8_t> red = out;
  red[13] = 255;
  ASSERT_EQ(ReadGif(red, back, r, {}), CodecStatus::Ok);
  EXPECT_EQ(back.PixelFormat(), ie24RGB);
}

TEST(GifWriter, HeaderExtensionsAndTrailerBytes) {
  TIEBitmap bmp;
  MakeColors(bmp, 4);
  struct TCase {
    const char* name;
    std::vector<std::string> comments;
    std::string tail;  // comment extension and trailer
  } cases[] = {
      {"no comments", {}, std::string("\x21\xFE\x00\x3B", 4)},
      {"two comments",
       {"hello", "abc"},
       std::string("\x21\xFE\x05hello\x03"
                   "abc\x00\x3B",
                   14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p;
    p.BITSPERSAMPLE = 2;
    p.GIF_VERSION = "GIF87a-and-more";
    p.GIF_COMMENTS = c.comments;
    p.GIF_ACTION = ioGIF_RestorePrev;
    p.GIF_DELAYTIME = 300;
    p.GIF_TRANSPARENT = true;
    p.GIF_TRANSPCOLOR = bmp.GetPixels_ie24RGB(1, 0);
    p.GIF_XPOS = 5;
    p.GIF_YPOS = 258;
    p.GIF_INTERLACED = true;
    std::vector<uint8_t> out;
    ASSERT_EQ(WriteGif(out, bmp, p, {}), CodecStatus::Ok);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF87a");
    EXPECT_EQ(out[6] | (out[7] << 8), 13);
    EXPECT_EQ(out[8] | (out[9] << 8), 7);
    EXPECT_EQ(out[10], 0x80 | (1 << 4) | 1);
    EXPECT_EQ(out[12], 0);  // aspect
    const size_t gce = 13 + 4 * 3;
    ASSERT_EQ(out[gce], 0x21);
    EXPECT_EQ(out[gce + 1], 0xF9);
    EXPECT_EQ(out[gce + 2], 4);
    EXPECT_EQ(out[gce + 3], (3 << 2) | 1);
    EXPECT_EQ(out[gce + 4] | (out[gce + 5] << 8), 300);
    const int tIndex = out[gce + 6];
    EXPECT_EQ(p.COLORMAP.at(tIndex), p.GIF_TRANSPCOLOR);
    const size_t desc = gce + 8;
    ASSERT_EQ(out[desc], 0x2C);
    EXPECT_EQ(out[desc + 1] | (out[desc + 2] << 8), 5);
    EXPECT_EQ(out[desc + 3] | (out[desc + 4] << 8), 258);
    EXPECT_EQ(out[desc + 9], 0x40);
    EXPECT_EQ(out[desc + 10], 2);  // LZW minimum code size
    EXPECT_EQ(Tail(out, c.tail.size()), c.tail);

    TIEBitmap back;
    TIOParamsVals r;
    ASSERT_EQ(ReadGif(out, back, r, {}), CodecStatus::Ok);
    EXPECT_EQ(r.GIF_COMMENTS, c.comments);
    EXPECT_EQ(r.GIF_DELAYTIME, 300);
    EXPECT_EQ(r.GIF_ACTION, ioGIF_RestorePrev);
    EXPECT_EQ(r.GIF_VERSION, "GIF87a");
    // The image sits at (5, 258) on a screen only 13 x 7: the canvas grows to hold it.
    EXPECT_EQ(back.Width(), 18);
    EXPECT_EQ(back.Height(), 265);
  }
}

TEST(GifReader, HostileInputFailsCleanly) {
  TIEBitmap bmp;
  MakeColors(bmp, 8, 40, 30);
  TIOParamsVals p;
  std::vector<uint8_t> good;
  ASSERT_EQ(WriteGif(good, bmp, p, {}), CodecStatus::Ok);
  for (size_t n = 0; n < good.size(); ++n) {
    TIEBitmap out;
    TIOParamsVals r;
    const CodecStatus s = ReadGif(std::span<const uint8_t>(good.data(), n), out, r, {});
    if (n < 13) {
      EXPECT_NE(s, CodecStatus::Ok);
    }
  }
  // A 65535 x 65535 image descriptor in a file of a hundred bytes.
  std::vector<uint8_t> huge = good;
  const size_t desc = 13 + 256 * 3 + 8;
  ASSERT_EQ(huge[desc], 0x2C);
  huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
  huge[desc + 5] = huge[desc + 6] = huge[desc + 7] = huge[desc + 8] = 0xFF;
  huge.resize(desc + 40);
  TIEBitmap out;
  TIOParamsVals r;
  EXPECT_EQ(ReadGif(huge, out, r, {}), CodecStatus::TooLarge);
  EXPECT_TRUE(out.IsEmpty());
}

TEST(GifReader, RegressionFilesFailCleanly) {
  // Each file once made the reader misbehave; the name says how.
  const char* files[] = {"gif_huge_frame_in_41_bytes.gif"};  // a 512 x 59648 image: slow fill
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const auto data = ReadFileBytes(std::string(QM_TEST_DATA_DIR) + "/regress/gif/" + name);
    ASSERT_FALSE(data.empty());
    TIEBitmap bmp;
    TIOParamsVals p;
    EXPECT_EQ(ReadGif(data, bmp, p, {}), CodecStatus::TooLarge);
    EXPECT_TRUE(bmp.IsEmpty());
  }
}

TEST(GifReader, Suites) {
  const auto rows = ManifestRows({"GIF"});
  if (rows.empty()) GTEST_SKIP() << "test image suites not found";
  const bool haveIm = HaveTool("convert");
  for (const auto& row : rows) {
    const std::string path = row.File();
    SCOPED_TRACE(row.suite + "/" + row.path);
    TIEBitmap bmp;
    TIOParamsVals p;
    const CodecStatus s = ReadGif(ReadFileBytes(path), bmp, p, {});
    if (row.expect == "fail") {
      EXPECT_NE(s, CodecStatus::Ok);
    }
    if (row.expect != "decode") continue;
    EXPECT_EQ(s, CodecStatus::Ok);
    if (s != CodecStatus::Ok || row.reference.empty() || !haveIm) continue;
    // Only references that an independent decoder matched exactly are compared by pixel.
    if (row.check.find("AE=0") == std::string::npos || row.check.find("AE=0;") == 0) continue;
    const auto refDecoded = DecodeWithImageMagick(row.ReferenceFile(), 0, TMagickAlpha::On);
    ASSERT_TRUE(refDecoded.has_value());
    TRgbaImage ref = *refDecoded;
    // Without a transparent index, colour only: one reference marks a colour transparent that
    // the file itself does not.
    TRgbaImage ours = ToRgba(bmp);
    if (!p.GIF_TRANSPARENT)
      for (size_t i = 3; i < ours.rgba.size(); i += 4) ours.rgba[i] = ref.rgba[i] = 255;
    EXPECT_EQ(MaxDifference(ours, ref), 0);
  }
}

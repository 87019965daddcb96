#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/ie_bitmap.h"
#include "image/processor.h"
#include "pixel_test_util.h"

namespace {

using testutil::SamePixels;

// Builds a 24-bit image from rows of colours given as (R, G, B).
struct Rgb {
  int r, g, b;
};
void Load(TIEBitmap& bmp, int w, int h, const std::vector<Rgb>& px) {
  ASSERT_TRUE(bmp.Allocate(w, h, ie24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb& c = px[static_cast<size_t>(y * w + x)];
      bmp.SetPixels_ie24RGB(
          x, y,
          TRGB{static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r)});
    }
}
Rgb At(const TIEBitmap& bmp, int x, int y) {
  const TRGB c = bmp.GetPixels_ie24RGB(x, y);
  return {c.r, c.g, c.b};
}
void ExpectRgb(const TIEBitmap& bmp, int x, int y, Rgb want) {
  const Rgb got = At(bmp, x, y);
  EXPECT_EQ(got.r, want.r) << "red at " << x << "," << y;
  EXPECT_EQ(got.g, want.g) << "green at " << x << "," << y;
  EXPECT_EQ(got.b, want.b) << "blue at " << x << "," << y;
}
TEST(IntensityRGBall, ClampsEachChannelThroughItsOffset) {
  TIEBitmap bmp;
  // Width 5 so the row padding lies between rows.
  Load(bmp, 5, 2,
       {{0, 0, 0},
        {10, 20, 30},
        {100, 200, 7},
        {255, 255, 255},
        {1, 2, 3},
        {50, 60, 70},
        {254, 1, 128},
        {3, 3, 3},
        {200, 100, 0},
        {0, 255, 9}});
  TIEBitmap before;
  before.Assign(bmp);
  ZUzizuVaZire proc(&bmp);
  proc.IntensityRGBall(300, -300, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) ExpectRgb(bmp, x, y, {255, 0, At(before, x, y).b});
  proc.IntensityRGBall(-5, 7, 250);
  ExpectRgb(bmp, 1, 0, {250, 7, 255});
}

TEST(IntensityRGBall, GrayInputComesBackAs24Bit) {
  TIEBitmap bmp(3, 1, ie8g);
  bmp.SetPixels_ie8(0, 0, 10);
  bmp.SetPixels_ie8(1, 0, 250);
  bmp.SetPixels_ie8(2, 0, 0);
  ZUzizuVaZire proc(&bmp);
  proc.IntensityRGBall(10, 10, 10);
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  ExpectRgb(bmp, 0, 0, {20, 20, 20});
  ExpectRgb(bmp, 1, 0, {255, 255, 255});
  ExpectRgb(bmp, 2, 0, {10, 10, 10});
}

TEST(Contrast, MeansFactorsAndRounding) {
  // Red means: each row's sum div width, then div height. Rows 2,2,1 (5 div 3 = 1) and 1,1,0
  // (2 div 3 = 0) give mean (1 + 0) div 2 = 0, where the overall mean would be 1.
  // Green is 100 everywhere but one 40: rows 300 div 3 = 100 and 240 div 3 = 80, mean 90.
  const std::vector<Rgb> px = {{2, 100, 0}, {2, 100, 0}, {1, 100, 0},
                               {1, 100, 0}, {1, 100, 0}, {0, 40, 255}};
  struct Case {
    double amount;
    Rgb first;  // pixel (0,0) after the call
    Rgb last;   // pixel (2,1) after the call
  } cases[] = {
      {0, {2, 100, 0}, {0, 40, 255}},
      // factor 2 around means 0, 90, 42: red 2 -> 4, green 100 -> 110, 40 -> 0 (clamped).
      {10, {4, 110, 0}, {0, 0, 255}},
      // factor 1.5: red 2 -> 3, 1 -> 1.5 -> 2 (tie to even); green 100 -> 105, 40 -> 15;
      // blue mean 42: 0 -> -21 -> 0, 255 -> 361.5 -> 255.
      {5, {3, 105, 0}, {0, 15, 255}},
      // factor 0: every channel becomes its mean.
      {-100, {0, 90, 42}, {0, 90, 42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    TIEBitmap bmp;
    Load(bmp, 3, 2, px);
    ZUzizuVaZire(&bmp).Contrast(c.amount);
    ExpectRgb(bmp, 0, 0, c.first);
    ExpectRgb(bmp, 2, 1, c.last);
  }
  // Ties to even in the table: factor 1.5 around mean 0 maps 1 -> 2 (1.5), 3 -> 4 (4.5).
  TIEBitmap wide;
  std::vector<Rgb> many(100, Rgb{0, 0, 0});
  many[1] = {1, 3, 5};
  Load(wide, 100, 1, many);
  ZUzizuVaZire(&wide).Contrast(5);
  ExpectRgb(wide, 1, 0, {2, 4, 8});
}

TEST(HSLvar, WorkedExamples) {
  struct Case {
    int hue, sat, light;
    Rgb in, out;
  } cases[] = {
      {180, 0, 0, {255, 0, 0}, {0, 255, 255}},     {0, -100, 0, {200, 100, 50}, {125, 125, 125}},
      {120, 0, 0, {255, 0, 0}, {0, 255, 0}},       {-120, 0, 0, {255, 0, 0}, {0, 0, 255}},
      {0, 0, 100, {10, 200, 30}, {255, 255, 255}}, {0, 0, -100, {10, 200, 30}, {0, 0, 0}},
      {360, 0, 0, {0, 0, 255}, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hue << "," << c.sat << "," << c.light);
    TIEBitmap bmp;
    Load(bmp, 1, 1, {c.in});
    ZUzizuVaZire(&bmp).HSLvar(c.hue, c.sat, c.light);
    ExpectRgb(bmp, 0, 0, c.out);
  }
}

TEST(HSLvar, NeutralShiftKeepsEveryColour) {
  TIEBitmap bmp(64, 64, ie24RGB);
  testutil::FillNoise(bmp, 7);
  TIEBitmap before;
  before.Assign(bmp);
  ZUzizuVaZire(&bmp).HSLvar(0, 0, 0);
  EXPECT_TRUE(SamePixels(bmp, before));
  // A full turn of hue goes through the whole conversion and back to the same colours.
  ZUzizuVaZire(&bmp).HSLvar(360, 0, 0);
  EXPECT_TRUE(SamePixels(bmp, before));
}

TEST(GammaCorrect, ChannelsAndCurve) {
  struct Case {
    double gamma;
    TIEChannels channels;
    Rgb in, out;
  } cases[] = {
      {1.0, iecRed | iecGreen | iecBlue, {64, 1, 254}, {64, 1, 254}},
      {2.0, iecRed, {64, 64, 64}, {128, 64, 64}},
      {2.0, iecGreen | iecBlue, {64, 64, 0}, {64, 128, 0}},
      {0.5, iecBlue, {0, 255, 128}, {0, 255, 64}},
      {2.0, 0, {64, 64, 64}, {64, 64, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gamma << " channels " << c.channels);
    TIEBitmap bmp;
    Load(bmp, 1, 1, {c.in});
    ZUzizuVaZire(&bmp).GammaCorrect(c.gamma, c.channels);
    ExpectRgb(bmp, 0, 0, c.out);
  }
}

TEST(GammaCorrect, SixteenBitChannelsUseTheWordCurve) {
  TIEBitmap bmp(2, 1, ie48RGB);
  auto* p = reinterpret_cast<TRGB48*>(bmp.ScanLine(0));
  p[0] = TRGB48{16384, 16384, 65535};
  p[1] = TRGB48{0, 1000, 65534};
  ZUzizuVaZire(&bmp).GammaCorrect(2.0, iecRed | iecBlue);
  ASSERT_EQ(bmp.PixelFormat(), ie48RGB);
  p = reinterpret_cast<TRGB48*>(bmp.ScanLine(0));
  EXPECT_EQ(p[0].r, 32768);  // 65535 * sqrt(16384 / 65535) = 32767.75
  EXPECT_EQ(p[0].g, 16384);
  EXPECT_EQ(p[0].b, 65535);
  EXPECT_EQ(p[1].r, 0);
  EXPECT_EQ(p[1].g, 1000);
  EXPECT_EQ(p[1].b, 65534);  // sqrt(65534 * 65535) = 65534.4999...
}

TEST(GammaCorrect, ProgressAfterEachRow) {
  TIEBitmap bmp(2, 3, ie24RGB);
  testutil::FillNoise(bmp, 1);
  ZUzizuVaZire proc(&bmp);
  std::vector<int> seen;
  proc.SetOnProgress([&](void*, int percent) { seen.push_back(percent); });
  proc.GammaCorrect(2.2, iecRed);
  EXPECT_EQ(seen, (std::vector<int>{0, 33, 66}));
}

TEST(GammaCorrect, NonPositiveGammaChangesNothing) {
  for (double gamma : {0.0, -1.0}) {
    TIEBitmap bmp;
    Load(bmp, 2, 1, {{0, 10, 20}, {100, 200, 255}});
    ZUzizuVaZire(&bmp).GammaCorrect(gamma, iecRed | iecGreen | iecBlue);
    ExpectRgb(bmp, 0, 0, {0, 10, 20});
    ExpectRgb(bmp, 1, 0, {100, 200, 255});
  }
}

TEST(ConvertToGray, WeightsAndFormats) {
  TIEBitmap bmp;
  Load(bmp, 5, 1, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {255, 255, 255}});
  ZUzizuVaZire(&bmp).ConvertToGray();
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  const int want[] = {53, 181, 20, 18, 255};
  for (int x = 0; x < 5; ++x) ExpectRgb(bmp, x, 0, {want[x], want[x], want[x]});

  // Other formats are left as they are.
  TIEBitmap gray(3, 1, ie8g);
  gray.SetPixels_ie8(0, 0, 77);
  ZUzizuVaZire(&gray).ConvertToGray();
  EXPECT_EQ(gray.PixelFormat(), ie8g);
  EXPECT_EQ(gray.GetPixels_ie8(0, 0), 77);
}

TEST(Negative, InvertsEveryFormatAndTwiceRestores) {
  struct Case {
    TIEPixelFormat pf;
  } cases[] = {{ie1g}, {ie8g}, {ie16g}, {ie24RGB}, {ie48RGB}, {ieCMYK}, {ie32RGB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pf);
    TIEBitmap bmp(13, 3, c.pf);
    testutil::FillNoise(bmp, 3);
    TIEBitmap before;
    before.Assign(bmp);
    ZUzizuVaZire proc(&bmp);
    proc.Negative();
    ASSERT_EQ(bmp.PixelFormat(), c.pf);
    EXPECT_FALSE(SamePixels(bmp, before));
    proc.Negative();
    EXPECT_TRUE(SamePixels(bmp, before));
  }
}

TEST(Negative, ValuesPerFormat) {
  TIEBitmap g16(1, 1, ie16g);
  *reinterpret_cast<uint16_t*>(g16.ScanLine(0)) = 1000;
  ZUzizuVaZire(&g16).Negative();
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(g16.ScanLine(0)), 64535);

  TIEBitmap f(1, 1, ie32f);
  *reinterpret_cast<float*>(f.ScanLine(0)) = 0.25f;
  ZUzizuVaZire(&f).Negative();
  EXPECT_FLOAT_EQ(*reinterpret_cast<float*>(f.ScanLine(0)), 0.75f);

  TIEBitmap pal(2, 1, ie8p);
  pal.Palette()[0] = TRGB{10, 20, 30};
  pal.SetPixels_ie8(0, 0, 0);
  pal.SetPixels_ie8(1, 0, 5);
  ZUzizuVaZire(&pal).Negative();
  EXPECT_EQ(pal.Palette()[0], (TRGB{245, 235, 225}));
  EXPECT_EQ(pal.GetPixels_ie8(1, 0), 5);

  TIEBitmap rgba(1, 1, ie32RGB);
  *reinterpret_cast<TRGBA*>(rgba.ScanLine(0)) = TRGBA{1, 2, 3, 200};
  ZUzizuVaZire(&rgba).Negative();
  EXPECT_EQ(*reinterpret_cast<TRGBA*>(rgba.ScanLine(0)), (TRGBA{254, 253, 252, 200}));
}

TEST(Negative, LabIsInvertedThroughRgb) {
  TIEBitmap lab(6, 2, ie24RGB);
  testutil::FillNoise(lab, 21);
  ASSERT_TRUE(lab.ConvertToPixelFormat(ieCIELab));
  TIEBitmap want;
  want.Assign(lab);
  ASSERT_TRUE(want.ConvertToPixelFormat(ie24RGB));
  ZUzizuVaZire(&want).Negative();
  ASSERT_TRUE(want.ConvertToPixelFormat(ieCIELab));
  ZUzizuVaZire(&lab).Negative();
  EXPECT_EQ(lab.PixelFormat(), ieCIELab);
  EXPECT_TRUE(SamePixels(lab, want));
}

TEST(Negative, MatchesImageMagickNegate) {
  if (!testutil::HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  const std::string dir = testing::TempDir();
  const std::string in = dir + "/qm_negate_in.ppm", out = dir + "/qm_negate_out.ppm";
  ASSERT_TRUE(testutil::Run("convert -seed 1 -size 301x203 plasma: -depth 8 ppm:" + in));
  ASSERT_TRUE(testutil::Run("convert " + in + " -negate -depth 8 ppm:" + out));
  TIEBitmap ours, theirs;
  ASSERT_TRUE(testutil::ReadPpm(in, ours));
  ASSERT_TRUE(testutil::ReadPpm(out, theirs));
  ZUzizuVaZire(&ours).Negative();
  EXPECT_TRUE(SamePixels(ours, theirs));
}

TEST(HistAutoEqualize, WorkedImages) {
  // Each case is a gray image (all channels equal) given as rows of levels, with the result.
  struct Case {
    const char* name;
    int w, h;
    std::vector<int> in, out;
  } cases[] = {
      // Black left half, white right half: levels 0 and 255 own 0..127 and 127..255, so every
      // pixel takes its neighbourhood mean (edge columns repeated).
      {"halves", 4, 2, {0, 0, 255, 255, 0, 0, 255, 255}, {0, 85, 170, 255, 0, 85, 170, 255}},
      // A lone white pixel: its mean gray 28 is below left[255] = 227, so it takes left[255];
      // the black pixels take their mean 28.
      {"lone white", 3, 3, {0, 0, 0, 0, 255, 0, 0, 0, 0}, {28, 28, 28, 28, 227, 28, 28, 28, 28}},
      // A lone black pixel: its mean 226 is above right[0] = 28, so it takes right[0].
      {"lone black",
       3,
       3,
       {255, 255, 255, 255, 0, 255, 255, 255, 255},
       {226, 226, 226, 226, 28, 226, 226, 226, 226}},
      // One uniform colour: every neighbourhood mean is the pixel itself.
      {"uniform", 5, 2, std::vector<int>(10, 100), std::vector<int>(10, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rgb> px;
    for (int v : c.in) px.push_back({v, v, v});
    TIEBitmap bmp;
    Load(bmp, c.w, c.h, px);
    ZUzizuVaZire(&bmp).HistAutoEqualize();
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const int v = c.out[static_cast<size_t>(y * c.w + x)];
        ExpectRgb(bmp, x, y, {v, v, v});
      }
  }
}

TEST(HistAutoEqualize, TablesAreIndexedByEachChannel) {
  // 32x32 black with one pixel (R 0, G 0, B 200) of gray 16. Target 1024/256 = 4: level 0 takes
  // k up to 255, so left[16] = right[16] = 255 and that pixel goes through left[] channel by
  // channel: left[0] = 0, left[200] = 255. Its black neighbours take the mean (0, 0, 200 div 9).
  std::vector<Rgb> px(32 * 32, Rgb{0, 0, 0});
  px[5 * 32 + 5] = {0, 0, 200};
  TIEBitmap bmp;
  Load(bmp, 32, 32, px);
  ZUzizuVaZire(&bmp).HistAutoEqualize();
  ExpectRgb(bmp, 5, 5, {0, 0, 255});
  ExpectRgb(bmp, 4, 4, {0, 0, 22});
  ExpectRgb(bmp, 6, 5, {0, 0, 22});
  ExpectRgb(bmp, 0, 0, {0, 0, 0});
}

TEST(ToneOperations, EmptyImageIsLeftAlone) {
  TIEBitmap bmp;
  ZUzizuVaZire proc(&bmp);
  proc.IntensityRGBall(1, 2, 3);
  proc.Contrast(5);
  proc.HSLvar(10, 10, 10);
  proc.GammaCorrect(2, iecRed);
  proc.ConvertToGray();
  proc.Negative();
  proc.HistAutoEqualize();
  EXPECT_TRUE(bmp.IsEmpty());
}

TEST(ToneOperations, AlphaChannelIsUntouched) {
  TIEBitmap bmp(4, 3, ie24RGB);
  testutil::FillNoise(bmp, 11);
  bmp.AlphaChannel()->SetPixels_ie8(1, 1, 17);
  ZUzizuVaZire proc(&bmp);
  proc.IntensityRGBall(5, 5, 5);
  proc.Contrast(3);
  proc.HSLvar(30, 10, -5);
  proc.GammaCorrect(1.5, iecGreen);
  proc.ConvertToGray();
  proc.Negative();
  proc.HistAutoEqualize();
  ASSERT_TRUE(bmp.HasAlphaChannel());
  EXPECT_EQ(bmp.AlphaChannel()->GetPixels_ie8(1, 1), 17);
  EXPECT_EQ(bmp.AlphaChannel()->GetPixels_ie8(0, 0), 255);
}

}  // namespace

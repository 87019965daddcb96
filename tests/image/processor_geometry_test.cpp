// Crop, flip, rotate and resample: sizes, exact pixel moves, and byte-exact agreement with
// straightforward reference versions of the shear rotation and the kernel resampler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "geometry_test_util.h"
#include "image/ie_bitmap.h"
#include "image/processor.h"

using geomtest::Dump;
using geomtest::FillNoise;

namespace {

struct Probe {
  int percentCalls = 0;
  std::vector<int> values;
};

// Source pixel that lands on output (x, y) after `turns` counter-clockwise quarter turns.
void TurnedSource(int turns, int w, int h, int x, int y, int& sx, int& sy) {
  // The double modulo maps any turn count, negative included, into 0..3; for example -1 gives ((-1
  // % 4) + 4) % 4 = 3, so a clockwise quarter turn is handled as three counter-clockwise ones.
  switch (((turns % 4) + 4) % 4) {
    case 0:
      sx = x, sy = y;
      break;
    case 1:
      // After one counter-clockwise turn the output is h wide and w tall, and output column x
      // reads source row x while output row y reads source column w - 1 - y.
      sx = w - 1 - y, sy = x;
      break;
    case 2:
      sx = w - 1 - x, sy = h - 1 - y;
      break;
    default:
      sx = y, sy = h - 1 - x;
      break;
  }
}

// Reads any format's pixel as raw bits, for comparisons of whole-pixel moves.
uint64_t RawPixel(const TIEBitmap& bmp, int x, int y) {
  // One-bit pixels are not whole bytes, so they go through the format's getter. Other formats copy
  // BitCount/8 bytes into a zeroed 64-bit value, which leaves the unused high part zero, so two
  // pixels compare equal only when every byte matches.
  if (bmp.PixelFormat() == ie1g) return bmp.GetPixels_ie1g(x, y);
  const int bytes = bmp.BitCount() / 8;
  uint64_t v = 0;
  std::memcpy(&v, bmp.ScanLine(y) + static_cast<size_t>(x) * bytes, bytes);
  return v;
}

TEST(Rotate, QuarterTurnsAreExactPixelMoves) {
  struct Case {
    double angle;
    int turns;
  } cases[] = {{90, 1}, {-90, 3}, {180, 2}, {270, 3}, {-270, 1}, {450, 1}, {-180, 2}, {720, 0}};
  struct Path {
    TIEPixelFormat pf;
    bool antialias;
  } paths[] = {{ie24RGB, true}, {ie24RGB, false}, {ie8g, true},   {ie8p, false},
               {ie1g, true},    {ie1g, false},    {ie48RGB, true}};
  for (const Path& path : paths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "format " << path.pf << " antialias " << path.antialias
                                      << " angle " << c.angle);
      TIEBitmap src(13, 7, path.pf);
      FillNoise(src, 3);
      TIEBitmap img;
      img.Assign(src);
      ZUzizuVaZire proc(&img);
      // The background colour is odd on purpose: any background pixel leaking into the result
      // would fail the exact comparison.
      proc.Rotate(c.angle, path.antialias, ierFast, 0x123456);
      // An odd number of quarter turns swaps the 13x7 size to 7x13.
      const bool swap = c.turns % 2 == 1;
      ASSERT_EQ(img.Width(), swap ? 7 : 13);
      ASSERT_EQ(img.Height(), swap ? 13 : 7);
      ASSERT_EQ(img.PixelFormat(), path.pf);
      for (int y = 0; y < img.Height(); ++y) {
        for (int x = 0; x < img.Width(); ++x) {
          int sx, sy;
          TurnedSource(c.turns, 13, 7, x, y, sx, sy);
          ASSERT_EQ(RawPixel(img, x, y), RawPixel(src, sx, sy)) << x << "," << y;
        }
      }
    }
  }
}

TEST(Rotate, ThirtyDegreesOnHundredByFifty) {
  TIEBitmap img(100, 50, ie24RGB);
  img.Fill(0x808080);
  ZUzizuVaZire proc(&img);
  std::vector<int> reports;
  proc.SetOnProgress([&](void*, int p) { reports.push_back(p); });
  proc.Rotate(30, true, ierFast, 0x0000FF);
  // Worked through the shear sizes with t = tan 15° = 0.268 and s = sin 30° = 0.5: W1 = Round(50t
  // + 101) = 114, yy = Round(14s) = 7, H2 = Round(57 + 51) = 108, xx = Round(51t) = 14, H2 = 108 -
  // 14 = 94, W3 = Round(94t + 115 - 28) = 112.
  EXPECT_EQ(img.Width(), 112);
  EXPECT_EQ(img.Height(), 94);
  // One report per row of pass 1 (H), column of pass 2 (W1 = 114) and row of pass 3 (H2 = 94).
  ASSERT_EQ(reports.size(), 50u + 114u + 94u);
  const double p = 100.0 / (50 + 114 + 94);
  // Report i carries trunc(i * p), so it is issued before step i. Index 50 is 19, the first report
  // of pass 2, and the last report is trunc(257 * p) = 99, never 100.
  EXPECT_EQ(reports[50], static_cast<int>(50 * p));
  EXPECT_EQ(reports.back(), static_cast<int>((50 + 114 + 93) * p));
  // TRGB holds blue, green, red in that order, so {0, 0, 255} is the red of the 0x0000FF
  // background. The four corners lie outside the turned rectangle, and the centre keeps the gray
  // fill.
  const TRGB red{0, 0, 255};
  EXPECT_EQ(img.GetPixels_ie24RGB(0, 0), red);
  EXPECT_EQ(img.GetPixels_ie24RGB(111, 0), red);
  EXPECT_EQ(img.GetPixels_ie24RGB(0, 93), red);
  EXPECT_EQ(img.GetPixels_ie24RGB(111, 93), red);
  EXPECT_EQ(img.GetPixels_ie24RGB(56, 47), (TRGB{128, 128, 128}));
}

TEST(Rotate, AlphaCornersBecomeTransparent) {
  TIEBitmap img(100, 50, ie24RGB);
  img.Fill(0x808080);
  // The returned pointer is discarded; the test relies on this call giving the image an alpha
  // plane before the rotation.
  img.AlphaChannel();
  ZUzizuVaZire proc(&img);
  proc.Rotate(30, true, ierFast, 0x0000FF);
  ASSERT_TRUE(img.HasAlphaChannel());
  TIEBitmap* alpha = img.AlphaChannel();
  ASSERT_EQ(alpha->Width(), 112);
  ASSERT_EQ(alpha->Height(), 94);
  EXPECT_EQ(alpha->GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(alpha->GetPixels_ie8(111, 93), 0);
  EXPECT_EQ(alpha->GetPixels_ie8(56, 47), 255);
  // Transparent corners mean the rotated alpha plane must not still be flagged as fully opaque.
  EXPECT_FALSE(alpha->Full());
}

TEST(Rotate, NeutralAnglesAndReduction) {
  TIEBitmap src(21, 11, ie24RGB);
  FillNoise(src, 5);
  {
    TIEBitmap img;
    img.Assign(src);
    const uint8_t* bits = img.Bits();
    ZUzizuVaZire proc(&img);
    bool changed = false;
    proc.SetOnChanged([&] { changed = true; });
    proc.Rotate(0, true, ierFast, 0);
    // A zero angle must keep the same pixel buffer and fire no change callback. The full turn
    // after it is only required to give equal pixels.
    EXPECT_EQ(img.Bits(), bits);
    EXPECT_FALSE(changed);
    proc.Rotate(360, true, ierFast, 0);
    EXPECT_EQ(Dump(img), Dump(src));
  }
  // The shear rotation reduces the angle in thousandths of a degree, so 405 is exactly 45.
  TIEBitmap a, b;
  a.Assign(src);
  b.Assign(src);
  ZUzizuVaZire(&a).Rotate(405, true, ierFast, 0x00FF00);
  ZUzizuVaZire(&b).Rotate(45, true, ierFast, 0x00FF00);
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(Dump(a), Dump(b));
}

// ---- A literal reference of the three-shear rotation ----------------------------------------

struct Plane {
  // Pixels are stored row-major, so (x, y) sits at index y * w + x.
  int w = 0, h = 0;
  std::vector<TRGB> px;
  TRGB& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
};

uint8_t RefBlend(int prev, int cur, double l, double r) {
  // l and r are weights out of 4096. Adding 2048 before the division rounds up at the half: prev
  // 0, cur 255, l = r = 2048 gives (522240 + 2048) / 4096 = 128.
  const double v = std::nearbyint((prev * l + cur * r + 2048) / 4096);
  // l can be negative, because shift - k lies in [-0.5, 0.5]. That makes r exceed 4096, so the
  // result can leave 0..255 and is clamped.
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

TRGB RefBlendPx(TRGB prev, TRGB cur, int l) {
  // l is the share of the previous pixel and r the share of the current one.
  const int r = 4096 - l;
  return TRGB{RefBlend(prev.b, cur.b, l, r), RefBlend(prev.g, cur.g, l, r),
              RefBlend(prev.r, cur.r, l, r)};
}

// Writes a line the way the shear passes describe it: position by position, prev following the
// source pixels written, positions outside skipped, a tail pixel when l > 0.
template <typename Get, typename Put>
void RefLine(int n, int m, int start, int l, TRGB bg, Get get, Put put) {
  TRGB prev = bg;
  for (int i = 0; i < n; ++i) {
    const int pos = start + i;
    if (pos < 0 || pos >= m) continue;
    put(pos, RefBlendPx(prev, get(i), l));
    prev = get(i);
  }
  // The tail blends the last source pixel into the background with the same l, and it is written
  // only if it lands inside the target line.
  if (l > 0 && start + n >= 0 && start + n < m) put(start + n, RefBlendPx(get(n - 1), bg, l));
}

Plane RefThreeShear(const TIEBitmap& bmp, double angle, TRGB bg) {
  Plane src{bmp.Width(), bmp.Height(), {}};
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) src.px.push_back(bmp.GetPixels_ie24RGB(x, y));
  // The angle is truncated to thousandths of a degree and reduced modulo a full turn, keeping its
  // sign. For example 44.999 stays 44.999 and -100 stays -100.
  double c = std::fmod(std::trunc(angle * 1000), 360000) / 1000;
  auto turn = [](Plane& p, bool ccw) {
    Plane t{p.h, p.w, std::vector<TRGB>(p.px.size())};
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        // A counter-clockwise turn sends (x, y) to (y, w - 1 - x); the turned plane swaps width
        // and height.
        if (ccw)
          t.at(y, p.w - 1 - x) = p.at(x, y);
        else
          t.at(p.h - 1 - y, x) = p.at(x, y);
      }
    p = t;
  };
  while (c > 45) turn(src, true), c -= 90;
  while (c < -45) turn(src, false), c += 90;
  // Angles that reduce to exactly 0, such as 90 or 720, give the turned image with no shear pass.
  if (c == 0) return src;
  const int w = src.w, h = src.h;
  // The three shears use t = |tan(th/2)| for the two horizontal passes and s = |sin th| for the
  // vertical one; the signs are handled by which end of each line gets the larger shift.
  const double th = c * M_PI / 180, t = std::fabs(std::sin(th / 2) / std::cos(th / 2));
  const double s = std::fabs(std::sin(th));
  // W1 widens the source to hold the first shear. yy and xx are margins cut from the vertical and
  // the last horizontal pass. For 100x50 at 30° this gives W1 114, yy 7, H2 108 then 94, xx 14 and
  // W3 112.
  const int w1 = static_cast<int>(std::nearbyint(h * t + w + 1));
  const int yy = static_cast<int>(std::nearbyint((w1 - w) * s));
  int h2 = static_cast<int>(std::nearbyint(w1 * s + h + 1));
  const int xx = static_cast<int>(std::nearbyint((h2 - h - yy) * t));
  h2 = h2 - 2 * yy;
  const int w3 = static_cast<int>(std::nearbyint(h2 * t + w1 + 1 - 2 * xx));
  Plane a{w1, h, std::vector<TRGB>(static_cast<size_t>(w1) * h, bg)};
  for (int y = 0; y < h; ++y) {
    // For a positive angle lower rows shift further, for a negative one upper rows do, so the
    // shift is never negative.
    const double shift = (th > 0 ? y : h - y) * t;
    const double k = std::nearbyint(shift);
    // k is the whole-pixel offset and l the remainder in 4096ths. Pass 1 truncates l while the
    // later passes round it. A shift of 2.7 gives k = 3 and l = trunc(-0.3 * 4096) = -1228.
    const int l = static_cast<int>(std::trunc((shift - k) * 4096));
    RefLine(
        w, w1, static_cast<int>(k), l, bg, [&](int i) { return src.at(i, y); },
        [&](int pos, TRGB v) { a.at(pos, y) = v; });
  }
  Plane b{w1, h2, std::vector<TRGB>(static_cast<size_t>(w1) * h2, bg)};
  for (int x = 0; x < w1; ++x) {
    // Each column's start is lowered by yy, matching the 2 * yy rows already taken off H2, so the
    // margin rows are not kept.
    const double shift = (th > 0 ? w1 - x : x) * s;
    const double k = std::nearbyint(shift);
    const int l = static_cast<int>(std::nearbyint((shift - k) * 4096));
    RefLine(
        h, h2, static_cast<int>(k) - yy, l, bg, [&](int i) { return a.at(x, i); },
        [&](int pos, TRGB v) { b.at(x, pos) = v; });
  }
  Plane out{w3, h2, std::vector<TRGB>(static_cast<size_t>(w3) * h2, bg)};
  for (int y = 0; y < h2; ++y) {
    // The last pass shears rows of the intermediate plane again, moved left by xx to drop the
    // columns that the reduced width W3 leaves out.
    const double shift = (th > 0 ? y : h2 - y) * t;
    const double k = std::nearbyint(shift);
    const int l = static_cast<int>(std::nearbyint((shift - k) * 4096));
    RefLine(
        w1, w3, static_cast<int>(k) - xx, l, bg, [&](int i) { return b.at(i, y); },
        [&](int pos, TRGB v) { out.at(pos, y) = v; });
  }
  return out;
}

TEST(Rotate, ThreeShearMatchesLiteralReference) {
  const double angles[] = {30, -30, 1, -0.5, 10.25, 44.999, 45, -45, 60, 135, -100, 200.5, 314};
  // The sizes include a single pixel and a tall image, so the margins and tail pixels are checked
  // at small and uneven extents.
  const struct { int w, h; } sizes[] = {{1, 1}, {5, 3}, {23, 17}, {40, 64}};
  for (const auto& sz : sizes) {
    for (double angle : angles) {
      SCOPED_TRACE(testing::Message() << sz.w << "x" << sz.h << " angle " << angle);
      TIEBitmap img(sz.w, sz.h, ie24RGB);
      FillNoise(img, 7);
      const TRGB bg{10, 200, 30};
      Plane ref = RefThreeShear(img, angle, bg);
      // The reference works on TRGB and the method takes a colour value, so the same background
      // passes through TRGB2TColor.
      ZUzizuVaZire(&img).Rotate(angle, true, ierFast, TRGB2TColor(bg));
      ASSERT_EQ(img.Width(), ref.w);
      ASSERT_EQ(img.Height(), ref.h);
      for (int y = 0; y < ref.h; ++y)
        for (int x = 0; x < ref.w; ++x)
          ASSERT_EQ(img.GetPixels_ie24RGB(x, y), ref.at(x, y)) << x << "," << y;
    }
  }
}

TEST(Rotate, NearestAndOneBitSizesAndBackground) {
  struct Case {
    TIEPixelFormat pf;
    bool antialias;
    TIEAntialiasMode mode;
    int w, h;
  } cases[] = {
      // nearest: Round(|cos|W + |sin|H) = Round(86.60 + 25) = 112, Round(50 + 43.30) = 93
      {ie24RGB, false, ierFast, 112, 93},
      {ie8g, true, ierFast, 112, 93},
      {ie8p, true, ierFast, 112, 93},
      // one bit: sin 0.4999, cos 0.8660: trunc(86.60 + 24.995) = 111, trunc(43.30 + 49.99) = 93
      {ie1g, true, ierFast, 111, 93},
      {ie1g, false, ierFast, 112, 93},
      {ie24RGB, true, ierBilinear, 112, 93},
      {ie24RGB, true, ierBicubic, 112, 93},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pf << " " << c.antialias << " " << c.mode);
    TIEBitmap img(100, 50, c.pf);
    // Each format gets a fill it can represent: the set bit for one-bit images, mid-dark gray for
    // 24-bit, and level 64 for the 8-bit formats.
    img.Fill(c.pf == ie1g ? 1 : (c.pf == ie24RGB ? 0x404040 : 64));
    img.AlphaChannel();
    ZUzizuVaZire proc(&img);
    proc.Rotate(30, c.antialias, c.mode, 0xFFFFFF);
    EXPECT_EQ(img.PixelFormat(), c.pf);
    EXPECT_EQ(img.Width(), c.w);
    EXPECT_EQ(img.Height(), c.h);
    const TIEBitmap* alpha = img.AlphaChannelOrNull();
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->Width(), c.w);
    EXPECT_EQ(alpha->GetPixels_ie8(0, 0), 0);
    // The centre stays inside the rotated rectangle for every case, so its alpha must be opaque.
    EXPECT_EQ(alpha->GetPixels_ie8(c.w / 2, c.h / 2), 255);
    if (c.pf == ie1g) {
      // The one-bit method paints uncovered pixels white for a white background; the
      // nearest-pixel method fills with 0.
      EXPECT_EQ(img.GetPixels_ie1g(0, 0), c.antialias);
      EXPECT_TRUE(img.GetPixels_ie1g(c.w / 2, c.h / 2));
    }
  }
}

// ---- Crop and flip --------------------------------------------------------------------------

TEST(Crop, Rectangles) {
  struct Case {
    int x1, y1, x2, y2;
    int w, h;  // expected size; 0 means unchanged
  } cases[] = {
      {0, 0, 29, 19, 0, 0},  // the whole image: nothing happens
      {10, 10, 19, 19, 10, 10}, {3, 2, 3, 2, 1, 1},       {5, 5, 4, 9, 0, 0},  // x2 < x1
      {5, 5, 9, 4, 0, 0},       {25, 15, 34, 24, 10, 10},                      // past the corner
      {-3, -2, 4, 5, 8, 8},     {0, 0, 30, 20, 31, 21},
  };
  for (TIEPixelFormat pf : {ie24RGB, ie1g, ie8p, ie48RGB}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << pf << ": " << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
      TIEBitmap src(30, 20, pf);
      FillNoise(src, 11);
      // Entry 17 is made the only all-zero colour, so the expected index 17 below checks that
      // uncovered pixels take the black entry rather than index 0.
      if (pf == ie8p) {
        for (int i = 0; i < 256; ++i)
          src.Palette()[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 1};
        src.Palette()[17] = TRGB{0, 0, 0};
      }
      TIEBitmap img;
      img.Assign(src);
      // A uniform alpha of 200 separates copied pixels (200) from pixels the crop had to invent
      // (0).
      img.AlphaChannel()->Fill(200);
      const uint8_t* bits = img.Bits();
      ZUzizuVaZire(&img).Crop(c.x1, c.y1, c.x2, c.y2);
      if (c.w == 0) {
        // Cases that leave the size as it is must not replace the pixel buffer.
        EXPECT_EQ(img.Bits(), bits);
        continue;
      }
      ASSERT_EQ(img.Width(), c.w);
      ASSERT_EQ(img.Height(), c.h);
      ASSERT_EQ(img.PixelFormat(), pf);
      const TIEBitmap* alpha = img.AlphaChannelOrNull();
      ASSERT_NE(alpha, nullptr);
      ASSERT_EQ(alpha->Width(), c.w);
      for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
          const int sx = c.x1 + x, sy = c.y1 + y;
          const bool in = sx >= 0 && sy >= 0 && sx < 30 && sy < 20;
          // Outside the source: black (the black palette entry), transparent.
          const uint64_t expect = in ? RawPixel(src, sx, sy) : (pf == ie8p ? 17 : 0);
          ASSERT_EQ(RawPixel(img, x, y), expect) << x << "," << y;
          ASSERT_EQ(alpha->GetPixels_ie8(x, y), in ? 200 : 0);
        }
      }
      if (pf == ie8p) {
        // The palette is copied unchanged: 256 entries of three bytes.
        EXPECT_EQ(std::memcmp(img.Palette(), src.Palette(), 768), 0);
      }
    }
  }
}

TEST(Flip, MirrorsEveryFormatAndAlpha) {
  for (TIEPixelFormat pf : {ie1g, ie8g, ie16g, ie24RGB, ie32RGB, ie48RGB}) {
    // Widths 1, 5 and 13 give one-bit rows that end partway through a byte, so the flip has to
    // move bits within bytes as well as between them.
    for (int w : {1, 5, 13}) {
      for (TFlipDir dir : {fdHorizontal, fdVertical}) {
        SCOPED_TRACE(testing::Message() << pf << " width " << w << " dir " << dir);
        TIEBitmap src(w, 6, pf);
        FillNoise(src, static_cast<uint32_t>(w));
        FillNoise(*src.AlphaChannel(), 99);
        TIEBitmap img;
        img.Assign(src);
        ZUzizuVaZire proc(&img);
        proc.Flip(dir);
        for (int y = 0; y < 6; ++y) {
          for (int x = 0; x < w; ++x) {
            const int sx = dir == fdHorizontal ? w - 1 - x : x;
            const int sy = dir == fdVertical ? 5 - y : y;
            ASSERT_EQ(RawPixel(img, x, y), RawPixel(src, sx, sy));
            ASSERT_EQ(img.AlphaChannel()->GetPixels_ie8(x, y),
                      src.AlphaChannel()->GetPixels_ie8(sx, sy));
          }
        }
        // Flipping the same way again must restore the original bytes exactly.
        proc.Flip(dir);
        EXPECT_EQ(Dump(img), Dump(src));
      }
    }
  }
}

// ---- Resample -------------------------------------------------------------------------------

TEST(Resample, TargetSizes) {
  struct Case {
    int nw, nh;
    int w, h;
  } cases[] = {{-1, 100, 133, 100}, {200, 0, 200, 300}, {-1, -1, 400, 300}, {0, 0, 400, 300},
               {-7, 9, 7, 9},       {100, -1, 100, 75}, {-1, 1, 1, 1},      {-30, -1, 400, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nw << "," << c.nh);
    TIEBitmap img(400, 300, ie24RGB);
    img.Fill(0x102030);
    ZUzizuVaZire(&img).Resample(c.nw, c.nh, rfTriangle);
    EXPECT_EQ(img.Width(), c.w);
    EXPECT_EQ(img.Height(), c.h);
    // With a uniform fill every filter must reproduce the colour exactly, even at the last pixel
    // where the edge handling applies.
    EXPECT_EQ(img.GetPixels_ie24RGB(c.w - 1, c.h - 1), (TRGB{0x10, 0x20, 0x30}));
  }
}

TEST(Resample, NoneTakesTruncatedColumns) {
  for (TIEPixelFormat pf : {ie24RGB, ie8p, ie1g, ie48RGB}) {
    SCOPED_TRACE(pf);
    TIEBitmap src(4, 3, pf);
    FillNoise(src, 2);
    TIEBitmap img;
    img.Assign(src);
    ZUzizuVaZire(&img).Resample(2, 5, rfNone);
    ASSERT_EQ(img.PixelFormat(), pf);
    ASSERT_EQ(img.Width(), 2);
    ASSERT_EQ(img.Height(), 5);
    const int rows[] = {0, 0, 1, 1, 2};  // trunc(3/5 * y)
    for (int y = 0; y < 5; ++y) {
      EXPECT_EQ(RawPixel(img, 0, y), RawPixel(src, 0, rows[y]));
      // Columns follow the same truncation: trunc(4/2 * x) picks source columns 0 and 2.
      EXPECT_EQ(RawPixel(img, 1, y), RawPixel(src, 2, rows[y]));
    }
  }
}

TEST(Resample, EnlargingKeepsCornerPixels) {
  // With s = (m - 1)/(n - 1) the end targets fall on source positions 0 and n - 1. Each of these
  // kernels is zero at every other whole offset, so only the end pixel gets any weight.
  for (TResampleFilter f : {rfTriangle, rfHermite, rfLanczos3, rfLinear}) {
    for (int w : {2, 3, 7}) {
      SCOPED_TRACE(testing::Message() << f << " width " << w);
      TIEBitmap src(w, 4, ie24RGB);
      FillNoise(src, 4);
      TIEBitmap img;
      img.Assign(src);
      // Only the width grows; the height of 4 stays, so each row is checked on its own.
      ZUzizuVaZire(&img).Resample(w * 3 + 1, 4, f);
      for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(img.GetPixels_ie24RGB(0, y), src.GetPixels_ie24RGB(0, y));
        EXPECT_EQ(img.GetPixels_ie24RGB(img.Width() - 1, y), src.GetPixels_ie24RGB(w - 1, y));
      }
    }
  }
}

TEST(Resample, SinglePixelIsRepeated) {
  for (TResampleFilter f :
       {rfTriangle, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfFastLinear, rfNone, rfNearest}) {
    SCOPED_TRACE(f);
    TIEBitmap img(1, 1, ie24RGB);
    // For a single source pixel the scale is m/n, so every tap, mirrored or clamped, reads that
    // one pixel.
    img.SetPixels_ie24RGB(0, 0, TRGB{7, 130, 251});
    ZUzizuVaZire(&img).Resample(5, 3, f);
    ASSERT_EQ(img.Width(), 5);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(img.GetPixels_ie24RGB(x, y), (TRGB{7, 130, 251}));
  }
}

TEST(Resample, OneBitBecomesEqualChannels) {
  TIEBitmap img(9, 4, ie1g);
  FillNoise(img, 8);
  ZUzizuVaZire(&img).Resample(5, 3, rfLanczos3);
  ASSERT_EQ(img.PixelFormat(), ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const TRGB p = img.GetPixels_ie24RGB(x, y);
      // A one-bit source becomes 24-bit, and since its pixels carry no colour every channel must
      // come out equal.
      EXPECT_TRUE(p.r == p.g && p.g == p.b);
    }
}

TEST(Resample, AlphaRules) {
  // A transparent black pixel next to an opaque white one: it first turns mid-gray, so the
  // reduction gives white mixed with 128, not with 0.
  TIEBitmap img(2, 1, ie24RGB);
  img.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 0});
  img.SetPixels_ie24RGB(1, 0, TRGB{255, 255, 255});
  TIEBitmap* alpha = img.AlphaChannel();
  alpha->SetPixels_ie8(0, 0, 0);
  alpha->SetPixels_ie8(1, 0, 255);
  alpha->SetFull(true);  // deliberately stale: the flag is copied, not recomputed
  ZUzizuVaZire(&img).Resample(1, 1, rfTriangle);
  // s = 1/2, c = 0, f = 2: weights Round(K(j/2) * 128): j = -1 (mirrored to 1) 64, j = 0 128,
  // j = 1 64; (64*255 + 128*128 + 64*255) div 256 = 191.
  EXPECT_EQ(img.GetPixels_ie24RGB(0, 0), (TRGB{191, 191, 191}));
  ASSERT_TRUE(img.HasAlphaChannel());
  // Alpha uses the same weights without the graying: (64 * 255 + 128 * 0 + 64 * 255) / 256 =
  // 127.5, truncated to 127.
  EXPECT_EQ(img.AlphaChannel()->GetPixels_ie8(0, 0), (64 * 255 + 64 * 255) / 256);
  EXPECT_TRUE(img.AlphaChannel()->Full());
}

TEST(Resample, SameSizeFastLinearStillGraysTransparentPixels) {
  TIEBitmap img(2, 1, ie24RGB);
  img.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 0});
  img.SetPixels_ie24RGB(1, 0, TRGB{10, 20, 30});
  img.AlphaChannel()->SetPixels_ie8(0, 0, 0);
  img.AlphaChannel()->SetPixels_ie8(1, 0, 255);
  ZUzizuVaZire(&img).Resample(2, 1, rfFastLinear);
  // The size is unchanged, yet the fully transparent pixel must still turn mid-gray while the
  // opaque one keeps its colour.
  EXPECT_EQ(img.GetPixels_ie24RGB(0, 0), (TRGB{128, 128, 128}));
  EXPECT_EQ(img.GetPixels_ie24RGB(1, 0), (TRGB{10, 20, 30}));
}

TEST(Resample, FastLinearHandComputed) {
  struct Case {
    std::vector<uint8_t> row;
    int newW;
    std::vector<uint8_t> expect;
  } cases[] = {
      // widening: a = 0 0 1 1, f = 0 1/2 0 1/2 -> 0, 255/2 truncated, 255, 255
      {{0, 255}, 4, {0, 127, 255, 255}},
      // narrowing 4 -> 2: means of columns 0..2 and 2..2
      {{10, 20, 40, 80}, 2, {23, 40}},
      // the same width averages each column with the next one
      {{10, 21, 40}, 3, {15, 30, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newW);
    const int w = static_cast<int>(c.row.size());
    // Two identical rows are reduced to one, so the vertical step cannot change the values and the
    // expectations depend only on the horizontal step.
    TIEBitmap img(w, 2, ie8g);
    for (int x = 0; x < w; ++x)
      img.SetPixels_ie8(x, 0, c.row[x]), img.SetPixels_ie8(x, 1, c.row[x]);
    ZUzizuVaZire(&img).Resample(c.newW, 1, rfFastLinear);
    ASSERT_EQ(img.PixelFormat(), ie8g);
    ASSERT_EQ(img.Width(), c.newW);
    for (int x = 0; x < c.newW; ++x) EXPECT_EQ(img.GetPixels_ie8(x, 0), c.expect[x]) << x;
  }
}

// ---- A literal reference of the kernel resampler --------------------------------------------

double RefK(TResampleFilter f, double x) {
  const double a = std::fabs(x);
  auto sinc = [](double t) { return t == 0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t); };
  switch (f) {
    case rfTriangle:
    case rfLinear:
      // Triangle and linear share one kernel, 1 - |x| inside the unit interval.
      return a < 1 ? 1 - a : 0;
    case rfHermite:
      return a < 1 ? (2 * a - 3) * a * a + 1 : 0;
    case rfBell:
      return a < 0.5 ? 0.75 - a * a : (a < 1.5 ? 0.5 * (a - 1.5) * (a - 1.5) : 0);
    case rfBSpline:
      return a < 1 ? 0.5 * a * a * a - a * a + 2.0 / 3
                   : (a < 2 ? (2 - a) * (2 - a) * (2 - a) / 6 : 0);
    case rfLanczos3:
      return a < 3 ? sinc(a) * sinc(a / 3) : 0;
    case rfMitchell:
      return a < 1 ? (7 * a * a * a - 12 * a * a + 16.0 / 3) / 6
                   : (a < 2 ? (-(7.0 / 3) * a * a * a + 12 * a * a - 20 * a + 32.0 / 3) / 6 : 0);
    case rfNearest:
      // The half-open interval (-0.5, 0.5] lets exactly one whole offset match for each centre.
      return x > -0.5 && x <= 0.5 ? 1 : 0;
    default:
      // Unknown filters get a zero weight everywhere.
      return 0;
  }
}

// The support is the radius outside which the kernel is zero. The default of 1 covers triangle,
// linear, hermite and nearest.
double RefSupport(TResampleFilter f) {
  switch (f) {
    case rfBell:
      return 1.5;
    case rfBSpline:
    case rfMitchell:
      return 2;
    case rfLanczos3:
      return 3;
    default:
      return 1;
  }
}

struct RefTap {
  // index is the source position after mirroring and clamping; weight is the kernel value scaled
  // by 256 and rounded.
  int index, weight;
};

std::vector<std::vector<RefTap>> RefContrib(TResampleFilter f, int n, int m) {
  // (m - 1)/(n - 1) aligns the end pixels of source and target. When either size is 1 that would
  // divide by zero or give a zero scale, so m/n is used instead; 2 to 1 gives s = 1/2.
  const double s = (n == 1 || m == 1) ? double(m) / n : double(m - 1) / (n - 1);
  std::vector<std::vector<RefTap>> out(m);
  for (int i = 0; i < m; ++i) {
    const double c = i / s;
    // When reducing, the kernel is stretched by 1/s and its values are divided by fs, so the
    // weights still total about 256. When enlarging, a triangle at c = 0.5 gives 128 to each of j
    // = 0 and j = 1.
    const double width = s >= 1 ? RefSupport(f) : RefSupport(f) / s, fs = 1 / s;
    for (int j = static_cast<int>(std::floor(c - width));
         j <= static_cast<int>(std::ceil(c + width)); ++j) {
      const int wgt = static_cast<int>(
          std::nearbyint(s >= 1 ? RefK(f, c - j) * 256 : RefK(f, (c - j) / fs) * 256 / fs));
      // Taps that round to zero are dropped, so a strong reduction can leave a target with no taps
      // at all.
      if (wgt == 0) continue;
      // Mirrored at the edge j lies beyond (a far negative j is not mirrored twice), then clamped.
      int k = j < 0 ? -j : (j >= n ? 2 * n - 1 - j : j);
      // The clamp catches taps that mirroring still leaves outside. With n = 1, j = 2 mirrors to 2
      // - 1 - 2 = -1 and is clamped to 0.
      k = k < 0 ? 0 : (k > n - 1 ? n - 1 : k);
      out[i].push_back({k, wgt});
    }
  }
  return out;
}

uint8_t RefNorm(int acc, int sum) {
  if (sum == 0) {
    // With a zero weight total the 256 scale is removed by the shift instead of a division, and
    // the value is capped at 255.
    const uint32_t v = static_cast<uint32_t>(acc) >> 8;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
  }
  // Integer division truncates. Negative lobes can push the quotient below 0 or above 255, so it
  // is clamped.
  const int q = acc / sum;
  return static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
}

TEST(Resample, KernelFiltersMatchLiteralReference) {
  const TResampleFilter filters[] = {rfTriangle, rfHermite,  rfBell,    rfBSpline,
                                     rfLanczos3, rfMitchell, rfNearest, rfLinear};
  const struct {
    int w, h, nw, nh;
  } sizes[] = {{17, 13, 40, 29}, {40, 29, 17, 13}, {31, 5, 9, 12},
               {5, 31, 12, 2},   {64, 3, 7, 1},    {10, 8, 2, 3}};
  for (TResampleFilter f : filters) {
    for (const auto& sz : sizes) {
      SCOPED_TRACE(testing::Message() << "filter " << f << " " << sz.w << "x" << sz.h << " -> "
                                      << sz.nw << "x" << sz.nh);
      TIEBitmap img(sz.w, sz.h, ie24RGB);
      FillNoise(img, 21);
      // Reference: every row, then every column, as the method is stated.
      const auto cx = RefContrib(f, sz.w, sz.nw), cy = RefContrib(f, sz.h, sz.nh);
      std::vector<uint8_t> work(static_cast<size_t>(sz.nw) * sz.h * 3);
      for (int y = 0; y < sz.h; ++y)
        for (int i = 0; i < sz.nw; ++i)
          for (int ch = 0; ch < 3; ++ch) {
            int acc = 0, sum = 0;
            for (const RefTap& t : cx[i]) {
              // Source rows are read through ScanLine with three bytes per pixel, so any row
              // padding is never touched.
              acc += t.weight * img.ScanLine(y)[t.index * 3 + ch];
              sum += t.weight;
            }
            work[(static_cast<size_t>(y) * sz.nw + i) * 3 + ch] = RefNorm(acc, sum);
          }
      std::vector<uint8_t> ref(static_cast<size_t>(sz.nw) * sz.nh * 3);
      for (int x = 0; x < sz.nw; ++x)
        for (int i = 0; i < sz.nh; ++i)
          for (int ch = 0; ch < 3; ++ch) {
            int acc = 0, sum = 0;
            for (const RefTap& t : cy[i]) {
              // The vertical pass reads the packed intermediate buffer, which is nw pixels wide
              // and has no padding.
              acc += t.weight * work[(static_cast<size_t>(t.index) * sz.nw + x) * 3 + ch];
              sum += t.weight;
            }
            ref[(static_cast<size_t>(i) * sz.nw + x) * 3 + ch] = RefNorm(acc, sum);
          }
      ZUzizuVaZire(&img).Resample(sz.nw, sz.nh, f);
      ASSERT_EQ(img.Width(), sz.nw);
      ASSERT_EQ(img.Height(), sz.nh);
      EXPECT_EQ(Dump(img), ref);
    }
  }
}

TEST(Resample, ProgressOfKernelPassesOnlyWhenChanged) {
  TIEBitmap img(10, 4, ie8g);
  FillNoise(img, 1);
  ZUzizuVaZire proc(&img);
  std::vector<int> reports;
  proc.SetOnProgress([&](void*, int p) { reports.push_back(p); });
  proc.Resample(3, 2, rfMitchell);
  // P = 100 / 6.5: after source rows 15, 30, 46, 61; after target rows 76, 92.
  EXPECT_EQ(reports, (std::vector<int>{15, 30, 46, 61, 76, 92}));
}

TEST(Resample, ExtremeReductionIsNotBlack) {
  // Every weight of a 1000:1 reduction rounds to 0; the nearest pixel stands in for them.
  TIEBitmap img(2000, 2, ie24RGB);
  // A uniform fill makes the correct result simply the fill colour; an empty tap list would give
  // black.
  img.Fill(0x406080);
  ZUzizuVaZire(&img).Resample(2, 1, rfLanczos3);
  ASSERT_EQ(img.Width(), 2);
  EXPECT_EQ(img.GetPixels_ie24RGB(1, 0), (TRGB{0x40, 0x60, 0x80}));
}

TEST(Resample, OtherFormatsGoThroughTwentyFourBit) {
  for (TResampleFilter f : {rfLanczos3, rfFastLinear, rfProjectBW}) {
    SCOPED_TRACE(f);
    TIEBitmap img(8, 8, ie48RGB);
    img.Fill(0x336699);
    ZUzizuVaZire(&img).Resample(5, 3, f);
    // A 48-bit source is worked on and returned as 24-bit. Each 16-bit channel of the fill must
    // come back as the matching 8-bit value.
    ASSERT_EQ(img.PixelFormat(), ie24RGB);
    EXPECT_EQ(img.GetPixels_ie24RGB(4, 2), (TRGB{0x33, 0x66, 0x99}));
  }
}

TEST(Geometry, EmptyImageIsLeftAlone) {
  TIEBitmap img;
  ZUzizuVaZire proc(&img);
  bool changed = false;
  proc.SetOnChanged([&] { changed = true; });
  // Every operation must return early on an empty image, without allocating and without signalling
  // a change.
  proc.Crop(0, 0, 3, 3);
  proc.Flip(fdHorizontal);
  proc.Rotate(30, true, ierFast, 0);
  proc.Resample(10, 10, rfLanczos3);
  EXPECT_TRUE(img.IsEmpty());
  EXPECT_FALSE(changed);
}

}  // namespace

namespace qm_geom {
void SetSimdEnabled(bool enabled);
}

namespace {

// The vectorised resampler must give the bytes of the plain one, for every width (row ends,
// partial 16-byte chunks, odd tap counts) and for rows that end right at a row boundary.
TEST(Resample, SimdMatchesPlainForWidthsOneToSeventy) {
  struct Restore {
    // The destructor runs even when an ASSERT leaves the test early, so vectorisation is never
    // left switched off for later tests.
    ~Restore() { qm_geom::SetSimdEnabled(true); }
  } restore;
  for (TResampleFilter f : {rfLanczos3, rfMitchell, rfTriangle}) {
    for (int w = 1; w <= 70; ++w) {
      for (TIEPixelFormat pf : {ie24RGB, ie8g}) {
        // Targets halve the width, more than double it, or keep it, with heights that vary the row
        // count.
        const int targets[][2] = {{(w + 1) / 2, 5}, {w * 2 + 1, 13}, {w, 2}};
        for (const auto& t : targets) {
          SCOPED_TRACE(testing::Message() << "filter " << f << " width " << w << " -> " << t[0]
                                          << "x" << t[1] << " format " << pf);
          TIEBitmap src(w, 9, pf);
          FillNoise(src, static_cast<uint32_t>(w * 31 + f));
          TIEBitmap plain, simd;
          plain.Assign(src);
          simd.Assign(src);
          // The plain path is run first with vectorisation off, then the same source is run with
          // it on; both copies start from identical bytes.
          qm_geom::SetSimdEnabled(false);
          ZUzizuVaZire(&plain).Resample(t[0], t[1], f);
          qm_geom::SetSimdEnabled(true);
          ZUzizuVaZire(&simd).Resample(t[0], t[1], f);
          ASSERT_EQ(simd.Width(), plain.Width());
          // Rows lie next to each other in one block: a store past a row's end would show in
          // the neighbouring row.
          ASSERT_EQ(Dump(simd), Dump(plain));
        }
      }
    }
  }
}

}  // namespace

namespace {

// Absurd arguments from a damaged settings file: nothing changes and nothing crashes.
TEST(Geometry, AbsurdArgumentsLeaveTheImageAlone) {
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  struct Case {
    const char* name;
    std::function<void(ZUzizuVaZire&)> op;
  } cases[] = {
      {"crop everything", [](ZUzizuVaZire& p) { p.Crop(kMin, kMin, kMax, kMax); }},
      {"crop huge", [](ZUzizuVaZire& p) { p.Crop(0, 0, kMax - 1, kMax - 1); }},
      {"resize huge", [](ZUzizuVaZire& p) { p.Resample(kMax, kMax, rfLanczos3); }},
      {"resize huge none", [](ZUzizuVaZire& p) { p.Resample(kMin, kMax, rfNone); }},
      {"resize huge width", [](ZUzizuVaZire& p) { p.Resample(kMax, 1, rfTriangle); }},
      {"resize bad filter",
       [](ZUzizuVaZire& p) { p.Resample(3, 3, static_cast<TResampleFilter>(99)); }},
      {"rotate nan", [](ZUzizuVaZire& p) { p.Rotate(std::nan(""), true, ierFast, 0); }},
      {"rotate inf", [](ZUzizuVaZire& p) { p.Rotate(HUGE_VAL, false, ierFast, 0); }},
      {"flip bad", [](ZUzizuVaZire& p) { p.Flip(static_cast<TFlipDir>(7)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap src(6, 4, ie24RGB);
    FillNoise(src, 9);
    TIEBitmap img;
    img.Assign(src);
    ZUzizuVaZire proc(&img);
    c.op(proc);
    EXPECT_EQ(img.Width(), 6);
    EXPECT_EQ(img.Height(), 4);
    // Every case must leave the size and all pixel bytes exactly as they were.
    EXPECT_EQ(Dump(img), Dump(src));
  }
  // A huge angle is still an angle.
  TIEBitmap img(6, 4, ie24RGB);
  FillNoise(img, 9);
  // Unlike the cases above, this call may change the image; only that it survives non-empty is
  // checked.
  ZUzizuVaZire(&img).Rotate(1e300, true, ierFast, 0);
  EXPECT_FALSE(img.IsEmpty());
}

}  // namespace

// Distortion and correction effects and the morphological filter.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "image/ie_bitmap.h"
#include "image/processor.h"
#include "pixel_test_util.h"

namespace {

using testutil::SamePixels;

// A 24-bit image whose pixel (x, y) (y from the top) is f(x, y) as blue, green, red bytes.
template <class F>
void FillWith(TIEBitmap& bmp, F f) {
  // Rows are walked top to bottom and each row left to right, so f is called in a fixed row-major
  // order. FillRandom relies on this: the same seed and size always give the same picture.
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) bmp.SetPixels_ie24RGB(x, y, f(x, y));
}

// Each pixel takes three draws from the Mersenne Twister, and the cast keeps only the low byte of
// each one. Callers pass fixed seeds, so a failing case can be replayed exactly.
void FillRandom(TIEBitmap& bmp, unsigned seed) {
  std::mt19937 rng(seed);
  FillWith(bmp, [&](int, int) {
    // Elements of a braced initializer are evaluated left to right. The first draw of a pixel
    // therefore always lands in blue, then green, then red.
    return TRGB{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                static_cast<uint8_t>(rng())};
  });
}

// Callers pass 0..255; anything larger would wrap modulo 256 in the cast.
TRGB Gray(int v) {
  return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)};
}

// Blue = 20 x, green = 20 y: tells which source pixel a distortion picked.
TRGB CoordPixel(int x, int y) {
  // 20 x stays below 256 up to x = 12, and the Lens images are at most 12 x 10. Every source
  // coordinate therefore gets its own blue and green value, and the fixed red 7 shows that a pixel
  // was copied whole.
  return TRGB{static_cast<uint8_t>(20 * x), static_cast<uint8_t>(20 * y), 7};
}

// ---------------------------------------------------------------------------------------------
// RemoveRedEyes

TEST(RemoveRedEyes, PixelRule) {
  struct Case {
    TRGB in, out;  // blue, green, red
  } cases[] = {
      // redness 1.0, f = 0.775^2 = 0.600625: red 120.125, green 90.016, blue 80.031
      {{100, 100, 200}, {80, 90, 120}},
      // redness 0.5: not red enough
      {{100, 100, 100}, {100, 100, 100}},
      // green below 2 uses q = blue; f = 0: blue 3 x 0.5 = 1.5 and 1 x 0.5 = 0.5 round to even
      {{3, 0, 200}, {2, 0, 0}},
      {{1, 0, 200}, {0, 0, 0}},
      // green 1, blue 0: q = 0, k limited to 0.5, redness 5; green 1 x 0.75 rounds to 1
      {{0, 1, 10}, {0, 1, 0}},
      // black stays black (the sum is taken as 1)
      {{0, 0, 0}, {0, 0, 0}},
      // redness just below the threshold: 70 / 100 x 1 = 0.7 is not above 0.7
      {{50, 50, 70}, {50, 50, 70}},
  };
  // Each case fills a fresh image, so one case's result cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "in b,g,r " << int(c.in.b) << "," << int(c.in.g) << "," << int(c.in.r));
    TIEBitmap bmp(5, 2, ie24RGB);  // width 5: rows padded
    FillWith(bmp, [&](int, int) { return c.in; });
    ZUzizuVaZire(&bmp).RemoveRedEyes();
    // Every pixel is compared, including the last column of each padded row. A per-row offset
    // error would show up at x = 4 or y = 1.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(bmp.GetPixels_ie24RGB(x, y), c.out);
  }
}

// Equal channels give redness 0.5 (see the 100,100,100 case above), so gray pixels are never
// altered. The call must still switch the image to ie24RGB and keep the alpha channel.
TEST(RemoveRedEyes, GrayInputIsConvertedAndUnchanged) {
  TIEBitmap bmp(3, 1, ie8g);
  for (int x = 0; x < 3; ++x) bmp.SetPixels_ie8(x, 0, static_cast<uint8_t>(x * 100));
  // One alpha pixel is set to a marked value so a lost or reset alpha plane is detected after the
  // conversion.
  bmp.AlphaChannel()->SetPixels_ie8(1, 0, 9);
  ZUzizuVaZire(&bmp).RemoveRedEyes();
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(bmp.GetPixels_ie24RGB(x, 0), Gray(x * 100));
  EXPECT_EQ(bmp.AlphaChannel()->GetPixels_ie8(1, 0), 9);
}

// ---------------------------------------------------------------------------------------------
// BumpMapping

TEST(BumpMapping, NeutralArgumentsChangeNothing) {
  struct Case {
    int width, height, mixing;
    // true means the call returns before any conversion, so an ie8g image keeps its format.
    bool formatKept;  // a no-op does not even convert
  } cases[] = {{0, 10, 0, true}, {10, 0, 0, true}, {10, 10, 100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mix " << c.mixing);
    // A random image is copied with Assign before the call, so SamePixels compares against the
    // untouched state.
    TIEBitmap bmp(5, 3, ie24RGB);
    FillRandom(bmp, 1);
    TIEBitmap before;
    before.Assign(bmp);
    ZUzizuVaZire(&bmp).BumpMapping(2, 1, c.width, c.height, c.mixing, TRGB{0, 255, 255});
    EXPECT_TRUE(SamePixels(bmp, before));

    // A second, gray image shows whether the call converts. With width or height 0 the format
    // stays ie8g. With mixing 100 it becomes 24-bit even though the pixels above come back
    // unchanged.
    TIEBitmap gray(4, 2, ie8g);
    gray.Fill(50);
    ZUzizuVaZire(&gray).BumpMapping(2, 1, c.width, c.height, c.mixing, TRGB{0, 255, 255});
    EXPECT_EQ(gray.PixelFormat() == ie8g, c.formatKept);
  }
}

// On a uniform image the gradients vanish and only the light position counts.
TEST(BumpMapping, UniformImageShowsTheLightSpot) {
  TIEBitmap bmp(16, 4, ie24RGB);
  FillWith(bmp, [](int, int) { return Gray(77); });
  const TRGB light{0, 128, 255};  // blue 0, green 128, red 255
  // Mixing 0 leaves only the light term. The light sits at (2,1) with a 10 x 10 spread, so the
  // probes below trace how distance from the light maps to brightness.
  ZUzizuVaZire(&bmp).BumpMapping(2, 1, 10, 10, 0, light);
  struct Probe {
    // l is the expected red. Green and blue are derived from it through the light colour.
    int x, y, l;
  } probes[] = {
      {2, 1, 253},  // at the light: the centre entry
      {7, 1, 128},  // trunc(5 / 10 x 128) = 64 -> nx 64, u = -0.5
      {12, 1, 0},   // a full width away: nx 0
      {2, 3, 206},  // trunc(2 / 10 x 128) = 25 -> ny 103, 256 x (1 - 25/128)
      {0, 1, 206},  // trunc(-25.6) = -25 toward zero -> nx 153 (flooring would give 204)
      {3, 1, 232},  // trunc(12.8) = 12 -> nx 116, 256 x (1 - 12/128)
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << "(" << p.x << "," << p.y << ")");
    const TRGB got = bmp.GetPixels_ie24RGB(p.x, p.y);
    EXPECT_EQ(got.r, p.l);  // l x 100/100 x 255/255
    // Green is l scaled by 128/255 and rounded by nearbyint, which ties to even under the default
    // mode. For l = 206: 206 x 128 / 255 = 103.4, which rounds to 103.
    EXPECT_EQ(got.g, static_cast<int>(std::nearbyint(p.l * 128 / 255.0)));
    // The light has no blue, so blue is 0 whatever l is.
    EXPECT_EQ(got.b, 0);
  }
}

// The gradient is taken on the gray copy, top-down, with edges repeated.
TEST(BumpMapping, GradientDirection) {
  TIEBitmap bmp(3, 3, ie24RGB);
  // Top row white, the rest black; the light is so wide that only the gradient counts.
  FillWith(bmp, [](int, int y) { return Gray(y == 0 ? 255 : 0); });
  // A 1e9 spread makes the distance term vanish at every pixel. The result then depends only on
  // the vertical and horizontal gradients of the gray copy.
  ZUzizuVaZire(&bmp).BumpMapping(1, 1, 1000000000, 1000000000, 0, TRGB{255, 255, 255});
  // Rows 0 and 1: gy = gray(below) - gray(above) = -255 -> ny 0 -> dark. Row 2: gy 0 -> 253.
  const int expected[3] = {0, 0, 253};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(bmp.GetPixels_ie24RGB(x, y), Gray(expected[y])) << x << "," << y;

  TIEBitmap cols(3, 2, ie24RGB);
  FillWith(cols, [](int x, int) { return Gray(x == 2 ? 255 : 0); });
  // Here column 2 is white, so only gx varies across the row.
  ZUzizuVaZire(&cols).BumpMapping(1, 1, 1000000000, 1000000000, 0, TRGB{255, 255, 255});
  // Column 0: gx = gray(1) - gray(0) = 0 -> 253; columns 1 and 2: gx 255 -> nx 255 -> L 2.
  const int expectedX[3] = {253, 2, 2};
  // Only row 1 is checked. With no vertical change, gy is 0 in every row.
  for (int x = 0; x < 3; ++x) EXPECT_EQ(cols.GetPixels_ie24RGB(x, 1), Gray(expectedX[x])) << x;
}

TEST(BumpMapping, MixingRoundsTiesToEven) {
  // Far from the light (l = 0) a channel becomes Round(c x 50 / 100).
  struct Case {
    int in, out;
  } cases[] = {{1, 0}, {3, 2}, {5, 2}, {255, 128}, {254, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    TIEBitmap bmp(1, 1, ie24RGB);
    bmp.SetPixels_ie24RGB(0, 0, Gray(c.in));
    // The light at x = -1000 with a 1 x 1 spread puts the pixel at l = 0. Mixing 50 then halves
    // each channel, so 255 becomes 127.5, which rounds to 128 (even), and 5 becomes 2.5, which
    // rounds to 2.
    ZUzizuVaZire(&bmp).BumpMapping(-1000, 0, 1, 1, 50, TRGB{255, 255, 255});
    EXPECT_EQ(bmp.GetPixels_ie24RGB(0, 0), Gray(c.out));
  }
}

// Only the return and the unchanged width are checked. The cases push the coordinates, sizes and
// mixing to the int limits and outside 0..100.
TEST(BumpMapping, ExtremeArgumentsStayInRange) {
  constexpr int kMin = std::numeric_limits<int>::min();
  constexpr int kMax = std::numeric_limits<int>::max();
  struct Case {
    int lightX, lightY, width, height, mixing;
  } cases[] = {{kMin, kMax, 1, -1, 0}, {kMax, kMin, kMin, kMax, 50},
               {0, 0, -3, 2, kMin},    {2, 1, 5, 5, kMax},
               {2, 1, 5, 5, -40},      {2, 1, 5, 5, 140}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lightX << "," << c.lightY << " " << c.width << "x"
                                    << c.height << " mix " << c.mixing);
    TIEBitmap bmp(5, 3, ie24RGB);
    FillRandom(bmp, 6);
    ZUzizuVaZire(&bmp).BumpMapping(c.lightX, c.lightY, c.width, c.height, c.mixing,
                                   TRGB{255, 255, 255});
    EXPECT_EQ(bmp.Width(), 5);
  }
}

// ---------------------------------------------------------------------------------------------
// Lens

TEST(Lens, WeakOrUnitRefractionChangesNothing) {
  // Every value here, of magnitude at most 1 or NaN, is expected to leave every pixel as it was.
  const double refractions[] = {
      0.5, -0.5, 0.0, 0.999, 1.0, -1.0, std::numeric_limits<double>::quiet_NaN()};
  for (double ref : refractions) {
    SCOPED_TRACE(ref);
    TIEBitmap bmp(12, 10, ie24RGB);
    FillRandom(bmp, 2);
    TIEBitmap before;
    before.Assign(bmp);
    ZUzizuVaZire(&bmp).Lens(5, 4, 8, 6, ref);
    EXPECT_TRUE(SamePixels(bmp, before));
  }
}

// The source pixel of every pixel of the lens box, by row, as x,y pairs.
TEST(Lens, SourcePixels) {
  struct Case {
    // The lens is given by a centre and a full size. The box actually rewritten is x1, y1, w, h.
    // With centre 5,4 and size 8 x 6 that box is x 1..8, y 1..6, i.e. from centre - size/2 up to,
    // but not including, centre + size/2.
    int imgW, imgH, cx, cy, width, height;
    double refraction;
    int x1, y1, w, h;
    // Two ints per box pixel, giving the source x and y, row by row from the box's top-left
    // corner.
    std::vector<int> sources;
  } cases[] = {
      {12, 10, 5, 4, 8, 6, 2.0, 1, 1, 8, 6, {1, 1, 2, 1, 4, 2, 4, 2, 5, 2, 5, 2, 7, 1, 8, 1,  //
                                             1, 2, 3, 3, 4, 3, 4, 3, 5, 3, 5, 3, 6, 3, 8, 2,  //
                                             2, 3, 3, 3, 4, 3, 4, 3, 5, 3, 5, 3, 6, 3, 7, 3,  //
                                             2, 4, 3, 4, 4, 4, 4, 4, 5, 4, 5, 4, 6, 4, 7, 4,  //
                                             1, 5, 3, 4, 4, 4, 4, 4, 5, 4, 5, 4, 6, 4, 8, 5,  //
                                             1, 6, 2, 6, 4, 5, 4, 5, 5, 5, 5, 5, 7, 6, 8, 6}},
      // Concave: the picture shrinks; a source may lie right of the box.
      {12, 10, 5, 4, 8, 6, -2.0, 1, 1, 8, 6, {1, 1, 2, 1, 2, 1, 4, 1, 5, 1, 7, 1, 7, 1, 8, 1,  //
                                              1, 2, 1, 1, 2, 1, 4, 1, 5, 1, 7, 1, 8, 1, 8, 2,  //
                                              1, 3, 1, 3, 2, 3, 4, 3, 5, 3, 7, 3, 8, 3, 9, 3,  //
                                              1, 4, 1, 4, 2, 4, 4, 4, 5, 4, 7, 4, 8, 4, 9, 4,  //
                                              1, 5, 1, 6, 2, 6, 4, 6, 5, 6, 7, 6, 8, 6, 8, 5,  //
                                              1, 6, 2, 6, 2, 7, 4, 7, 5, 7, 7, 7, 7, 6, 8, 6}},
      // Box clipped at the top-left corner to 0..6 x 0..5.
      {10, 8, 1, 1, 10, 8, 2.0, 0, 0, 6, 5, {0, 0, 2, 1, 2, 1, 3, 1, 3, 1, 5, 0,  //
                                             1, 1, 2, 1, 2, 1, 3, 1, 3, 1, 4, 1,  //
                                             1, 2, 2, 2, 2, 2, 3, 2, 3, 2, 4, 2,  //
                                             1, 3, 2, 3, 2, 3, 3, 3, 3, 3, 4, 3,  //
                                             0, 4, 2, 3, 2, 3, 3, 3, 3, 3, 5, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "refraction " << c.refraction << " centre " << c.cx << "," << c.cy);
    // This guards the hand-written tables: a missing or extra pair would otherwise shift every
    // later comparison.
    ASSERT_EQ(c.sources.size(), static_cast<size_t>(2 * c.w * c.h));
    TIEBitmap bmp(c.imgW, c.imgH, ie24RGB);
    FillWith(bmp, CoordPixel);
    ZUzizuVaZire(&bmp).Lens(c.cx, c.cy, c.width, c.height, c.refraction);
    for (int y = 0; y < c.imgH; ++y) {
      for (int x = 0; x < c.imgW; ++x) {
        TRGB want = CoordPixel(x, y);  // outside the box: untouched
        if (x >= c.x1 && x < c.x1 + c.w && y >= c.y1 && y < c.y1 + c.h) {
          // Worked example, first case, pixel (3,2): (2 - 1) x 8 + (3 - 1) = 10, so k = 20. That
          // is the third pair of the second row, source (4,3).
          const size_t k = 2 * static_cast<size_t>((y - c.y1) * c.w + (x - c.x1));
          want = CoordPixel(c.sources[k], c.sources[k + 1]);
        }
        // Pixels outside the box are compared too, so any write beyond the clipped box fails here.
        EXPECT_EQ(bmp.GetPixels_ie24RGB(x, y), want) << "at " << x << "," << y;
      }
    }
  }
}

// The check is only that the call returns, the size is unchanged and pixel (11,9) is untouched.
// That pixel lies outside every box listed.
TEST(Lens, DegenerateBoxesAndHugeArgumentsAreSafe) {
  struct Case {
    int cx, cy, width, height;
    double refraction;
  } cases[] = {
      {5, 4, 0, 6, 2.0},          // no width
      {5, 4, -8, 6, 2.0},         // negative size: x2 < x1
      {-100, -100, 10, 10, 2.0},  // box entirely left of and above the image
      {std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::max(), 6, 2.0},
      {5, 4, std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 1e300},
      {5, 4, 8, 6, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy << " " << c.width << "x" << c.height);
    TIEBitmap bmp(12, 10, ie24RGB);
    FillWith(bmp, CoordPixel);
    ZUzizuVaZire(&bmp).Lens(c.cx, c.cy, c.width, c.height, c.refraction);
    EXPECT_EQ(bmp.Width(), 12);
    // The far corner lies outside all of these boxes, including the clipped huge ones.
    EXPECT_EQ(bmp.GetPixels_ie24RGB(11, 9), CoordPixel(11, 9));  // outside every box
  }
}

// ---------------------------------------------------------------------------------------------
// Wave

// Source pattern of the wave cases; blue, green, red.
TRGB WavePattern(int x, int y) {
  // Each channel is reduced modulo 256. Blue follows x and green follows y, which makes the
  // horizontal and vertical shifts readable from the expected bytes.
  return TRGB{static_cast<uint8_t>((x * 40 + 5) % 256), static_cast<uint8_t>((y * 60 + 3) % 256),
              static_cast<uint8_t>((x * y * 17 + 11) % 256)};
}

TEST(Wave, ResultPixels) {
  struct Case {
    int w, h, amplitude, wavelength, phase;
    bool reflective;
    // Three bytes per pixel in row-major order. The index is 3 x (y x w + x), and k below holds
    // exactly that.
    std::vector<int> bgr;  // expected blue, green, red by rows from the top
  } cases[] = {
      {6, 4, 2, 3, 30, false, {22,  65,  18,  28,  19,  13,  101, 46,  40,  141, 46,  53,
                               148, 19,  28,  142, 65,  72,  35,  72,  26,  105, 62,  53,
                               164, 43,  56,  204, 43,  68,  185, 62,  86,  195, 72,  104,
                               35,  132, 39,  105, 62,  53,  164, 43,  56,  204, 43,  68,
                               185, 62,  86,  195, 132, 155, 22,  125, 25,  28,  139, 33,
                               101, 166, 122, 141, 166, 169, 148, 139, 149, 142, 125, 130}},
      {6, 4, 1, 4, 90, true, {17,  14,  11, 73,  45,  31,  100, 71,  57,  109, 71,  61,
                              136, 45,  50, 192, 14,  25,  58,  79,  40,  89,  85,  60,
                              89,  70,  51, 120, 70,  65,  120, 85,  78,  151, 79,  89,
                              58,  106, 50, 89,  100, 69,  89,  115, 78,  120, 115, 103,
                              120, 100, 90, 151, 106, 118, 17,  171, 25,  73,  140, 77,
                              100, 114, 86, 109, 114, 93,  136, 140, 138, 192, 171, 90}},
      {6, 4, -3, 5, 0, false, {22,  105, 23, 5,  122, 11,  5,  122, 11,  5,   122, 11, 45, 122, 45,
                               102, 105, 81, 5,  182, 11,  20, 167, 29,  20,  127, 24, 60, 127, 59,
                               60,  167, 75, 85, 182, 113, 5,  182, 11,  20,  167, 29, 20, 127, 24,
                               60,  127, 59, 60, 167, 75,  85, 182, 113, 22,  165, 30, 5,  182, 12,
                               5,   182, 12, 5,  182, 12,  45, 182, 62,  102, 165, 123}},
      // Higher than wide: the horizontal aspect factor applies.
      {3, 5, 2, 2, 45, true, {6,  6,   11, 45, 13,  13, 83, 6,   12, 33, 45,  19, 45, 38,  20,
                              56, 45,  26, 24, 123, 27, 45, 123, 45, 65, 123, 62, 33, 200, 50,
                              45, 207, 69, 56, 200, 82, 6,  239, 12, 45, 232, 76, 83, 239, 143}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " wave " << c.amplitude << ","
                                    << c.wavelength << "," << c.phase << "," << c.reflective);
    ASSERT_EQ(c.bgr.size(), static_cast<size_t>(3 * c.w * c.h));
    TIEBitmap bmp(c.w, c.h, ie24RGB);
    FillWith(bmp, WavePattern);
    ZUzizuVaZire(&bmp).Wave(c.amplitude, c.wavelength, c.phase, c.reflective);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const size_t k = 3 * static_cast<size_t>(y * c.w + x);
        const TRGB want{static_cast<uint8_t>(c.bgr[k]), static_cast<uint8_t>(c.bgr[k + 1]),
                        static_cast<uint8_t>(c.bgr[k + 2])};
        EXPECT_EQ(bmp.GetPixels_ie24RGB(x, y), want) << "at " << x << "," << y;
      }
    }
  }
}

TEST(Wave, NoOpCases) {
  struct Case {
    int w, h, amplitude, wavelength;
  } cases[] = {{6, 4, 0, 20}, {6, 4, 5, 0}, {1, 7, 5, 3}, {7, 1, 5, 3}, {1, 1, 5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.w << "x" << c.h << " " << c.amplitude << "," << c.wavelength);
    TIEBitmap bmp(c.w, c.h, ie24RGB);
    FillRandom(bmp, 3);
    TIEBitmap before;
    before.Assign(bmp);
    ZUzizuVaZire(&bmp).Wave(c.amplitude, c.wavelength, 0, false);
    EXPECT_TRUE(SamePixels(bmp, before));
  }
}

// Every pair of amplitude and wavelength from the int limits and 1 is run, both reflective and
// not, with phase at INT_MAX: 18 calls in all. Only the return and the width are checked.
TEST(Wave, ExtremeArgumentsStayInside) {
  const int extremes[] = {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1};
  for (int amp : extremes) {
    for (int wl : extremes) {
      for (bool refl : {false, true}) {
        TIEBitmap bmp(5, 3, ie24RGB);
        FillRandom(bmp, 4);
        ZUzizuVaZire(&bmp).Wave(amp, wl, std::numeric_limits<int>::max(), refl);
        EXPECT_EQ(bmp.Width(), 5);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Progress

TEST(EffectsProgress, OnePerRowOrColumn) {
  struct Case {
    const char* name;
    std::function<void(ZUzizuVaZire&)> run;
    // calls is the number of callbacks and last is the final percentage. On the 11 x 7 image, one
    // callback per row gives 7 calls ending at 6 x 100 / 7 = 85. The 8-column lens box gives 8
    // calls ending at 7 x 100 / 8 = 87. No callback reports 100.
    int calls, last;
  } cases[] = {
      {"bump",
       [](ZUzizuVaZire& p) {
         p.BumpMapping(3, 3, 5, 5, 20, TRGB{9, 9, 9});
       },
       7, 85},
      // Lens: one per column of the 8 x 6 box.
      {"lens", [](ZUzizuVaZire& p) { p.Lens(5, 3, 8, 6, 2.0); }, 8, 87},
      {"wave", [](ZUzizuVaZire& p) { p.Wave(2, 3, 0, false); }, 7, 85},
      {"redeye", [](ZUzizuVaZire& p) { p.RemoveRedEyes(); }, 7, 85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp(11, 7, ie24RGB);
    FillRandom(bmp, 5);
    ZUzizuVaZire proc(&bmp);
    std::vector<int> seen;
    proc.SetOnProgress([&](void* sender, int pct) {
      // The sender passed to the callback must be the processor's own address.
      EXPECT_EQ(sender, &proc);
      seen.push_back(pct);
    });
    c.run(proc);
    ASSERT_EQ(static_cast<int>(seen.size()), c.calls);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), c.last);
  }
}

// ---------------------------------------------------------------------------------------------
// MorphFilter

// Straightforward per-pixel window over clamped coordinates, the reference for the fast filter.
void NaiveMorph(TIEBitmap& bmp, int r, bool takeMax) {
  TIEBitmap src;
  src.Assign(bmp);
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      int best[3] = {takeMax ? 0 : 255, takeMax ? 0 : 255, takeMax ? 0 : 255};
      for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
          const TRGB p = src.GetPixels_ie24RGB(std::clamp(x + dx, 0, bmp.Width() - 1),
                                               std::clamp(y + dy, 0, bmp.Height() - 1));
          const int v[3] = {p.b, p.g, p.r};
          for (int c = 0; c < 3; ++c)
            best[c] = takeMax ? std::max(best[c], v[c]) : std::min(best[c], v[c]);
        }
      }
      bmp.SetPixels_ie24RGB(x, y,
                            TRGB{static_cast<uint8_t>(best[0]), static_cast<uint8_t>(best[1]),
                                 static_cast<uint8_t>(best[2])});
    }
  }
}

TEST(MorphFilter, MatchesNaiveWindow) {
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {5, 4}, {13, 7}, {70, 5}, {67, 66}};
  const int windows[] = {2, 3, 4, 5, 7, 12, 41};
  for (const Size& s : sizes) {
    for (int win : windows) {
      // op 0 takes the max, op 1 the min, op 2 the min then the max, op 3 the max then the min.
      // The three lines below build the expected image in that order.
      for (int op = 0; op < 4; ++op) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " window " << win << " op " << op);
        TIEBitmap bmp(s.w, s.h, ie24RGB);
        // The seed varies with size and window but not with op, so all four ops of one size and
        // window run on the same picture.
        FillRandom(bmp, static_cast<unsigned>(s.w * 31 + s.h + win));
        TIEBitmap want;
        want.Assign(bmp);
        // The radius is win / 2, so an even window behaves like the next odd one: 4 works as 5 x
        // 5, and 12 as 13 x 13.
        const int r = win / 2;
        if (op == 0 || op == 3) NaiveMorph(want, r, true);
        if (op != 0) NaiveMorph(want, r, false);
        if (op == 2) NaiveMorph(want, r, true);
        ZUzizuVaZire(&bmp).MorphFilter(win, op);
        // ASSERT ends the test at the first mismatch, so one fault does not flood the output
        // across all 196 combinations.
        ASSERT_TRUE(SamePixels(bmp, want));
      }
    }
  }
}

TEST(MorphFilter, SmallFixtures) {
  struct Case {
    const char* name;
    int window, op;
    std::vector<std::pair<int, int>> bright;  // bright pixels in, on a black 7x6 image
    std::vector<std::pair<int, int>> brightOut;
  } cases[] = {
      {"dilate into a square",
       3,
       0,
       {{3, 2}},
       {{2, 1}, {3, 1}, {4, 1}, {2, 2}, {3, 2}, {4, 2}, {2, 3}, {3, 3}, {4, 3}}},
      {"dilate at a corner repeats the edge", 3, 0, {{0, 0}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"erode removes a speck", 3, 1, {{3, 2}}, {}},
      {"opening removes a speck", 3, 2, {{3, 2}}, {}},
      {"closing keeps a speck", 3, 3, {{3, 2}}, {{3, 2}}},
      {"opening keeps a 3x3 block",
       3,
       2,
       {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}},
       {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}},
      // A bright edge column survives erosion: the repeated edge is bright too.
      {"erode keeps a full edge column",
       3,
       1,
       {{6, 0},
        {6, 1},
        {6, 2},
        {6, 3},
        {6, 4},
        {6, 5},
        {5, 0},
        {5, 1},
        {5, 2},
        {5, 3},
        {5, 4},
        {5, 5}},
       {{6, 0}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp(7, 6, ie24RGB);
    bmp.Fill(0);
    // All channels of the bright colour exceed black's 0, so a channel-wise min or max returns
    // either black or this exact colour, never a mix.
    for (auto [x, y] : c.bright) bmp.SetPixels_ie24RGB(x, y, TRGB{10, 200, 255});
    ZUzizuVaZire(&bmp).MorphFilter(c.window, c.op);
    TIEBitmap want(7, 6, ie24RGB);
    want.Fill(0);
    for (auto [x, y] : c.brightOut) want.SetPixels_ie24RGB(x, y, TRGB{10, 200, 255});
    EXPECT_TRUE(SamePixels(bmp, want));
  }
}

// The cases use ops outside 0..3 and windows below 2. The image must keep both its pixels and its
// ie8g format, so the call returns before converting.
TEST(MorphFilter, InvalidArgumentsChangeNothing) {
  struct Case {
    int window, op;
  } cases[] = {
      {3, -1}, {3, 4}, {3, 1000}, {1, 0}, {0, 1}, {-5, 2}, {std::numeric_limits<int>::min(), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window << " op " << c.op);
    TIEBitmap bmp(4, 3, ie8g);
    // Row 1 holds a ramp of 0, 60, 120, 180. Any filtering that actually ran would move these
    // values.
    for (int x = 0; x < 4; ++x) bmp.SetPixels_ie8(x, 1, static_cast<uint8_t>(60 * x));
    TIEBitmap before;
    before.Assign(bmp);
    ZUzizuVaZire(&bmp).MorphFilter(c.window, c.op);
    EXPECT_EQ(bmp.PixelFormat(), ie8g);
    EXPECT_TRUE(SamePixels(bmp, before));
  }
}

TEST(MorphFilter, GrayInputConvertedAndHugeWindowCovered) {
  TIEBitmap bmp(5, 3, ie8g);
  bmp.Fill(10);
  bmp.SetPixels_ie8(4, 2, 90);
  bmp.AlphaChannel()->SetPixels_ie8(0, 0, 7);
  // With a window of INT_MAX the radius far exceeds the 5 x 3 image. Dilation must still reach
  // every pixel, so the single 90 spreads everywhere, while the alpha value 7 survives the
  // conversion to ie24RGB.
  ZUzizuVaZire(&bmp).MorphFilter(std::numeric_limits<int>::max(), 0);
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(bmp.GetPixels_ie24RGB(x, y), Gray(90));
  EXPECT_EQ(bmp.AlphaChannel()->GetPixels_ie8(0, 0), 7);
}

}  // namespace

// The NeuQuant quantiser: exact palettes for few colours, bounded palettes and error for many,
// and a nearest-colour search that agrees with a brute-force scan.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "image/ie_quantizer.h"

namespace {

// Requires w and h above 1, since x and y are scaled by 255 / (w - 1) and 255 / (h - 1); the third
// channel repeats with period 256 in x * 7 + y * 3.
void Gradient(TIEBitmap& bmp, int w, int h) {
  bmp.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bmp.SetPixels_ie24RGB(x, y,
                            TRGB{uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)),
                                 uint8_t((x * 7 + y * 3) % 256)});
}

TEST(Quantizer, FewColoursAreKeptExactly) {
  TIEBitmap bmp(7, 3, ie24RGB);
  const TRGB colors[3] = {{1, 2, 3}, {200, 100, 0}, {9, 9, 9}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) bmp.SetPixels_ie24RGB(x, y, colors[(x + y) % 3]);
  TIEQuantizer q(bmp, 16);
  ASSERT_EQ(q.ColorCount(), 3);
  for (const TRGB& c : colors) EXPECT_EQ(q.Palette()[q.ColorIndex(c)], c);
}

TEST(Quantizer, ManyColoursGiveABoundedPaletteWithSmallError) {
  TIEBitmap bmp;
  Gradient(bmp, 120, 90);
  for (int count : {2, 16, 256}) {
    SCOPED_TRACE(count);
    TIEQuantizer q(bmp, count);
    // The palette may come out smaller than asked, but never larger.
    EXPECT_LE(q.ColorCount(), count);
    double sum = 0;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) {
        const TRGB c = bmp.GetPixels_ie24RGB(x, y), p = q.Palette()[q.ColorIndex(c)];
        sum += std::abs(c.r - p.r) + std::abs(c.g - p.g) + std::abs(c.b - p.b);
      }
    const double mean = sum / (3.0 * bmp.Width() * bmp.Height());
    // Uniform cells of the colour cube give these mean errors; the network must do no worse.
    EXPECT_LT(mean, count == 2 ? 70 : (count == 16 ? 30 : 10));
  }
}

TEST(Quantizer, GrayImagesGiveGrayPalettes) {
  TIEBitmap bmp(300, 2, ie24RGB);
  for (int x = 0; x < 300; ++x) {
    const uint8_t g = uint8_t(x * 255 / 299);
    bmp.SetPixels_ie24RGB(x, 0, TRGB{g, g, g});
    bmp.SetPixels_ie24RGB(x, 1, TRGB{uint8_t(255 - g), uint8_t(255 - g), uint8_t(255 - g)});
  }
  EXPECT_TRUE(TIEQuantizer(bmp, 256).GrayOnly());
  // Two pure blue pixels among 600 grays are enough to turn GrayOnly off.
  bmp.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 255});
  bmp.SetPixels_ie24RGB(1, 0, TRGB{0, 0, 255});
  EXPECT_FALSE(TIEQuantizer(bmp, 256).GrayOnly());
}

TEST(Quantizer, ColorIndexIsTheNearestEntry) {
  TIEBitmap bmp;
  Gradient(bmp, 64, 64);
  TIEQuantizer q(bmp, 64);
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    const TRGB c{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    // Only the distance is compared, not the index, so a tie between two equally near palette
    // entries still passes; the fixed seed 7 makes the 5000 probes repeatable.
    int best = std::numeric_limits<int>::max();
    for (const TRGB& p : q.Palette())
      best = std::min(
          best, (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b));
    const TRGB& got = q.Palette()[q.ColorIndex(c)];
    EXPECT_EQ((got.r - c.r) * (got.r - c.r) + (got.g - c.g) * (got.g - c.g) +
                  (got.b - c.b) * (got.b - c.b),
              best);
  }
}

}  // namespace

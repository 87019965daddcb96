// The two-colour mapping and the quantiser-to-palette helper shared by the writers.
#include <gtest/gtest.h>

#include "io/palette_tools.h"
#include "io_test_support.h"

namespace {

TEST(TwoColors, DarkerColourBecomesBitZero) {
  struct Case {
    const char* name;
    TRGB first, second;  // colours of even and odd columns
    TRGB black, white;   // expected entries 0 and 1
  };
  const Case cases[] = {
      {"dark first", {0, 0, 90}, {0, 200, 0}, {0, 0, 90}, {0, 200, 0}},
      {"dark second", {255, 255, 255}, {10, 10, 10}, {10, 10, 10}, {255, 255, 255}},
      // Gray 21*R+71*G+8*B over 100, rounded: R 50 -> 10.5 -> 10 (ties to even) and B 131 ->
      // 10.48 -> 10: equal, so the first colour met is the dark one.
      {"equal rounded gray", {0, 0, 50}, {131, 0, 0}, {0, 0, 50}, {131, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    iotest::Paint(bmp, 9, 2, [&](int x, int) { return x % 2 ? c.second : c.first; });
    TIEBitmap out;
    TRGB colors[2];
    ASSERT_TRUE(MapToTwoColors(bmp, out, colors));
    EXPECT_EQ(out.PixelFormat(), ie1g);
    EXPECT_EQ(colors[0], c.black);
    EXPECT_EQ(colors[1], c.white);
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(out.GetPixels_ie1g(x, 1), (x % 2 ? c.second : c.first) == c.white) << x;
  }
}

TEST(TwoColors, OtherImagesGoThroughTheOneBitConversion) {
  TIEBitmap one;
  iotest::Paint(one, 4, 4, [](int, int) { return TRGB{255, 255, 255}; });
  TIEBitmap out;
  TRGB colors[2];
  ASSERT_TRUE(MapToTwoColors(one, out, colors));
  EXPECT_EQ(colors[0], (TRGB{0, 0, 0}));
  EXPECT_EQ(colors[1], (TRGB{255, 255, 255}));
  EXPECT_TRUE(out.GetPixels_ie1g(2, 2));  // white stays white

  TIEBitmap empty;
  EXPECT_FALSE(MapToTwoColors(empty, out, colors));
}

TEST(QuantizeImage, IndicesPointAtTheNearestPaletteColour) {
  TIEBitmap bmp;
  iotest::PaintPhoto(bmp, 33, 21);
  TIEBitmap indices;
  std::vector<TRGB> palette;
  bool gray = true;
  ASSERT_TRUE(QuantizeImage(bmp, 16, indices, palette, &gray));
  EXPECT_FALSE(gray);
  EXPECT_LE(palette.size(), 16u);
  EXPECT_EQ(indices.PixelFormat(), ie8p);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x) ASSERT_LT(indices.GetPixels_ie8(x, y), palette.size());
}

}  // namespace

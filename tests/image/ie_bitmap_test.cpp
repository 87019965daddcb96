/*
 * Unit tests for TIEBitmap covering row layout and padding, failed allocation, the lazily created
 * alpha channel, resizing, rectangle copies, assignment and buffer hand-over, fills, pixel-format
 * conversions, and the processor's choice of a prepared format. Each test builds its own small
 * bitmaps, writes pixels through the typed setters and reads them back, so no state is shared
 * between tests. The expected numbers in the tables are worked by hand from the format rules. TRGB
 * literals are written in b, g, r order, as the colour comments show.
 */
#include "image/ie_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "image/processor.h"

namespace {

// Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes is 15 → 16, 9 one-bit pixels
// fill 2 bytes → 4, 33 fill 5 → 8, and 7 Lab pixels of 3 bytes is 21 → 24.
TEST(TIEBitmapLayout, RowLenPadsToFourBytes) {
  struct Case {
    int width;
    TIEPixelFormat pf;
    int rowLen;
  } cases[] = {{5, ie24RGB, 16}, {9, ie1g, 4}, {1, ie8g, 4}, {4, ie8g, 4},  {3, ie16g, 8},
               {2, ie48RGB, 12}, {1, ie32RGB, 4}, {33, ie1g, 8}, {7, ieCIELab, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    TIEBitmap bmp(c.width, 2, c.pf);
    EXPECT_EQ(bmp.RowLen(), c.rowLen);
  }
}

// Row 0 is the top of the image but the last row in memory: with RowLen 16, ScanLine(2) is the
// buffer start and ScanLine(0) lies 32 bytes in; the buffer start is 64-byte aligned.
TEST(TIEBitmapLayout, RowsLieBottomUp) {
  TIEBitmap bmp(5, 3, ie24RGB);
  EXPECT_EQ(bmp.ScanLine(2), bmp.Bits());
  EXPECT_EQ(bmp.ScanLine(0), bmp.Bits() + 2 * 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bmp.Bits()) % 64, 0u);
}

// Negative sizes, 100000 x 1000000 pixels of 6 bytes, and INT_MAX squared all fail, and the bitmap
// that held a 4x4 image is left empty and 0x0 rather than keeping its old contents.
TEST(TIEBitmapAlloc, ImpossibleSizesLeaveBufferEmpty) {
  struct Case {
    int w, h;
  } cases[] = {{-1, 10}, {10, -5}, {100000, 100000 * 10}, {2147483647, 2147483647}};
  for (const Case& c : cases) {
    TIEBitmap bmp(4, 4, ie24RGB);
    EXPECT_FALSE(bmp.Allocate(c.w, c.h, ie48RGB));
    EXPECT_TRUE(bmp.IsEmpty());
    EXPECT_EQ(bmp.Width(), 0);
    EXPECT_EQ(bmp.Height(), 0);
  }
}

// Asking for the alpha channel creates it: 8-bit gray, flagged as alpha, every pixel 255 and Full
// set; once a pixel drops to 3, SyncFull brings Full back in line.
TEST(TIEBitmapAlpha, ReadingCreatesFullOpaqueChannel) {
  TIEBitmap bmp(3, 2, ie24RGB);
  EXPECT_FALSE(bmp.HasAlphaChannel());
  TIEBitmap* alpha = bmp.AlphaChannel();
  EXPECT_TRUE(bmp.HasAlphaChannel());
  EXPECT_TRUE(alpha->Full());
  EXPECT_TRUE(alpha->IsAlpha());
  EXPECT_EQ(alpha->PixelFormat(), ie8g);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(alpha->GetPixels_ie8(x, y), 255);
  alpha->SetPixels_ie8(1, 1, 3);
  alpha->SyncFull();
  EXPECT_FALSE(alpha->Full());
}

TEST(TIEBitmapAlpha, RemoveWithMergeBlendsOverColour) {
  TIEBitmap bmp(2, 1, ie24RGB);
  bmp.SetPixels_ie24RGB(0, 0, TRGB{200, 200, 200});
  bmp.SetPixels_ie24RGB(1, 0, TRGB{200, 200, 200});
  bmp.AlphaChannel()->SetPixels_ie8(0, 0, 0);
  bmp.AlphaChannel()->SetPixels_ie8(1, 0, 255);
  // 0x0000FF is red: the low byte of the colour lands in the last TRGB field, r.
  bmp.RemoveAlphaChannel(true, 0x0000FF);  // red background
  EXPECT_FALSE(bmp.HasAlphaChannel());
  EXPECT_EQ(bmp.GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 255}));
  // alpha 255: ((200 - 0) * 261120) >> 18 = 199
  EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 0).b, 199);
  // Red blends toward the 255 background: (200 - 255) * 261120 = -14361600, shifted right by 18
  // rounds down to -55, so red stays 200.
  EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 0).r, ((200 - 255) * 261120 >> 18) + 255);
}

// Growing keeps pixels at their top-left positions and resizes the alpha channel with the image;
// the alpha value 9 keeps Full false.
TEST(TIEBitmapGeometry, SetWidthKeepsTopLeft) {
  TIEBitmap bmp(2, 2, ie24RGB);
  bmp.SetPixels_ie24RGB(0, 0, TRGB{1, 2, 3});
  bmp.SetPixels_ie24RGB(1, 1, TRGB{4, 5, 6});
  bmp.AlphaChannel()->SetPixels_ie8(1, 1, 9);
  ASSERT_TRUE(bmp.SetWidth(5));
  ASSERT_TRUE(bmp.SetHeight(4));
  EXPECT_EQ(bmp.GetPixels_ie24RGB(0, 0), (TRGB{1, 2, 3}));
  EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 1), (TRGB{4, 5, 6}));
  EXPECT_EQ(bmp.AlphaChannel()->Width(), 5);
  EXPECT_EQ(bmp.AlphaChannel()->Height(), 4);
  EXPECT_EQ(bmp.AlphaChannel()->GetPixels_ie8(1, 1), 9);
  EXPECT_FALSE(bmp.AlphaChannel()->Full());
}

// Clipping moves the source start by the amount the target lies outside: dst(0,0) gets src(2,2) =
// 22, and dst(2,2) is never written.
TEST(TIEBitmapCopy, CopyRectClipsAndShiftsNegativeTarget) {
  TIEBitmap src(4, 4, ie8g), dst(3, 3, ie8g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.SetPixels_ie8(x, y, static_cast<uint8_t>(y * 10 + x));
  dst.Fill(0);
  src.CopyRectTo(dst, 1, 1, -1, -1, 3, 3);  // source start moves to (2, 2)
  EXPECT_EQ(dst.GetPixels_ie8(0, 0), 22);
  EXPECT_EQ(dst.GetPixels_ie8(1, 1), 33);
  EXPECT_EQ(dst.GetPixels_ie8(2, 2), 0);
}

// Pixel 8 is the first bit of the second byte of the one-bit row, so a set bit there must still
// come out white.
TEST(TIEBitmapCopy, OneBitIntoRgb) {
  TIEBitmap src(9, 1, ie1g), dst(9, 1, ie24RGB);
  src.Fill(0);
  src.SetPixels_ie1g(8, 0, true);
  src.CopyRectTo(dst, 0, 0, 0, 0, 9, 1);
  EXPECT_EQ(dst.GetPixels_ie24RGB(8, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(dst.GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 0}));
}

TEST(TIEBitmapCopy, AssignAndSwitch) {
  TIEBitmap a(3, 3, ie8p), b, c;
  a.Palette()[7] = TRGB{1, 2, 3};
  a.Fill(7);
  a.AlphaChannel();
  ASSERT_TRUE(b.Assign(a));
  EXPECT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.Palette()[7], (TRGB{1, 2, 3}));
  c.AlphaChannel();
  c.AssignImage(TIEBitmap(2, 2, ie8g));
  EXPECT_TRUE(c.HasAlphaChannel());  // AssignImage leaves the alpha channel alone
  const uint8_t* bits = a.Bits();
  // SwitchTo moves the buffer itself, the same pointer ending up in c, and leaves a empty.
  a.SwitchTo(c);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(c.Bits(), bits);
  EXPECT_EQ(c.Width(), 3);
}

TEST(TIEBitmapFill, FullFlagFollowsWhite) {
  TIEBitmap bmp(2, 2, ie24RGB);
  // A white fill sets Full on a colour image too; any other colour clears it.
  bmp.Fill(0xFFFFFF);
  EXPECT_TRUE(bmp.Full());
  bmp.Fill(0x0000FF);
  EXPECT_FALSE(bmp.Full());
  EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 1), (TRGB{0, 0, 255}));
}

TEST(TIEBitmapConvert, GrayFormulaAndOneBit) {
  // GrayOf takes r, g, b, matching the conversion of TRGB{30, 20, 10} (b, g, r) to the same 18.
  EXPECT_EQ(GrayOf(10, 20, 30), 18);
  TIEBitmap bmp(1, 1, ie24RGB);
  bmp.SetPixels_ie24RGB(0, 0, TRGB{30, 20, 10});
  ASSERT_TRUE(bmp.ConvertToPixelFormat(ie8g));
  EXPECT_EQ(bmp.GetPixels_ie8(0, 0), 18);

  // 13 one-bit pixels take two bytes plus padding, so the set pixel sits in the last, partial byte
  // of the last row.
  TIEBitmap bits(13, 3, ie1g);
  bits.Fill(0);
  bits.SetPixels_ie1g(12, 2, true);
  ASSERT_TRUE(bits.ConvertToPixelFormat(ie24RGB));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 13; ++x) {
      const TRGB p = bits.GetPixels_ie24RGB(x, y);
      const uint8_t v = (x == 12 && y == 2) ? 255 : 0;
      EXPECT_EQ(p, (TRGB{v, v, v}));
    }
}

// Each row: a 24-bit colour, the target format, and the pixel bytes expected there.
TEST(TIEBitmapConvert, FromRgbRules) {
  const TRGB c{30, 20, 10};  // R 10, G 20, B 30
  TIEBitmap cmyk(1, 1, ie24RGB);
  cmyk.SetPixels_ie24RGB(0, 0, c);
  ASSERT_TRUE(cmyk.ConvertToPixelFormat(ieCMYK));
  const uint8_t* p = cmyk.ScanLine(0);
  EXPECT_EQ(p[3], 30);
  EXPECT_EQ(p[0], 10 * 255 / 30);
  ASSERT_TRUE(cmyk.ConvertToPixelFormat(ie24RGB));
  // C x K / 255 round trip loses a little: 85 * 30 / 255 = 10.
  EXPECT_EQ(cmyk.GetPixels_ie24RGB(0, 0), c);

  TIEBitmap g16(1, 1, ie24RGB);
  g16.SetPixels_ie24RGB(0, 0, c);
  ASSERT_TRUE(g16.ConvertToPixelFormat(ie16g));
  uint16_t w;
  std::memcpy(&w, g16.ScanLine(0), 2);
  // (10 * 54484 + 20 * 183241 + 30 * 19275) / 1000 = 4787; with black 1000 and white 5000, red
  // then becomes 3787 / 4000 * 255 = 241.
  EXPECT_EQ(w, (10 * 54484 + 20 * 183241 + 30 * 19275) / 1000);
  g16.SetBlackValue(1000);
  g16.SetWhiteValue(5000);
  ASSERT_TRUE(g16.ConvertToPixelFormat(ie24RGB));
  EXPECT_EQ(g16.GetPixels_ie24RGB(0, 0).r, static_cast<uint8_t>((w - 1000) / 4000.0 * 255));

  TIEBitmap g8(1, 1, ie8g);
  g8.SetPixels_ie8(0, 0, 200);
  ASSERT_TRUE(g8.ConvertToPixelFormat(ie48RGB));
  TRGB48 v;
  std::memcpy(&v, g8.ScanLine(0), 6);
  // Each 8-bit level is spread to 16 bits by multiplying by 257, so 200 becomes 51400 and 255
  // would become 65535.
  EXPECT_EQ(v, (TRGB48{200 * 257, 200 * 257, 200 * 257}));
  ASSERT_TRUE(g8.ConvertToPixelFormat(ie32RGB));
  // The fourth byte of a 32-bit pixel comes out as 255.
  EXPECT_EQ(g8.ScanLine(0)[3], 255);
}

TEST(TIEBitmapConvert, LabRoundTripIsClose) {
  TIEBitmap bmp(1, 1, ie24RGB);
  bmp.SetPixels_ie24RGB(0, 0, TRGB{40, 160, 220});
  ASSERT_TRUE(bmp.ConvertToPixelFormat(ieCIELab));
  ASSERT_TRUE(bmp.ConvertToPixelFormat(ie24RGB));
  const TRGB p = bmp.GetPixels_ie24RGB(0, 0);
  EXPECT_NEAR(p.r, 220, 4);
  EXPECT_NEAR(p.g, 160, 4);
  EXPECT_NEAR(p.b, 40, 4);
}

TEST(TIEBitmapConvert, PaletteKeepsFewColoursExactly) {
  TIEBitmap bmp(3, 1, ie24RGB);
  bmp.SetPixels_ie24RGB(0, 0, TRGB{1, 2, 3});
  bmp.SetPixels_ie24RGB(1, 0, TRGB{9, 9, 9});
  bmp.SetPixels_ie24RGB(2, 0, TRGB{1, 2, 3});
  bmp.AlphaChannel();
  ASSERT_TRUE(bmp.ConvertToPixelFormat(ie8p));
  // Palette conversion keeps the alpha channel.
  EXPECT_TRUE(bmp.HasAlphaChannel());
  EXPECT_EQ(bmp.Palette()[bmp.GetPixels_ie8(0, 0)], (TRGB{1, 2, 3}));
  EXPECT_EQ(bmp.Palette()[bmp.GetPixels_ie8(1, 0)], (TRGB{9, 9, 9}));
}

// A current format that is already accepted stays, and an empty accepted set keeps the current
// format; otherwise a per-format preference picks among the accepted ones, one-bit preferring
// 8-bit gray over 24-bit and 16-bit gray preferring 48-bit.
TEST(Preparation, PreferenceList) {
  const TIEPixelFormatSet rgbOnly = PixelFormatBit(ie24RGB);
  struct Case {
    TIEPixelFormat current;
    TIEPixelFormatSet accepted;
    TIEPixelFormat expected;
  } cases[] = {
      {ie1g, rgbOnly, ie24RGB},
      {ie8p, rgbOnly, ie24RGB},
      {ie48RGB, rgbOnly, ie24RGB},
      {ie24RGB, rgbOnly, ie24RGB},
      {ie1g, PixelFormatBit(ie24RGB) | PixelFormatBit(ie8g), ie8g},
      {ie16g, PixelFormatBit(ie24RGB) | PixelFormatBit(ie48RGB), ie48RGB},
      {ie32RGB, 0, ie32RGB},
      // No preference matches: the highest-numbered accepted format.
      {ie1g, PixelFormatBit(ieCMYK) | PixelFormatBit(ie8p), ieCMYK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(ZUzizuVaZire::PreparedFormat(c.current, c.accepted), c.expected);
  }
}

}  // namespace

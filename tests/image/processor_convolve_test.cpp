#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/ie_bitmap.h"
#include "image/processor.h"
#include "pixel_test_util.h"

namespace {

using testutil::SamePixels;

// A gray 24-bit image of w x h levels, row by row.
void LoadGray(TIEBitmap& bmp, int w, int h, const std::vector<int>& levels) {
  ASSERT_TRUE(bmp.Allocate(w, h, ie24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto v = static_cast<uint8_t>(levels[static_cast<size_t>(y * w + x)]);
      bmp.SetPixels_ie24RGB(x, y, TRGB{v, v, v});
    }
}
std::vector<int> GrayLevels(const TIEBitmap& bmp) {
  std::vector<int> out;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      const TRGB c = bmp.GetPixels_ie24RGB(x, y);
      EXPECT_TRUE(c.r == c.g && c.g == c.b) << "not gray at " << x << "," << y;
      out.push_back(c.r);
    }
  return out;
}

TEST(Blur, NeutralSigmasLeaveTheImage) {
  for (double sigma : {0.0, -1.0, 0.1}) {
    SCOPED_TRACE(sigma);
    TIEBitmap bmp(5, 4, ie24RGB);
    testutil::FillNoise(bmp, 2);
    TIEBitmap before;
    before.Assign(bmp);
    ZUzizuVaZire(&bmp).Blur(sigma);
    EXPECT_TRUE(SamePixels(bmp, before));
  }
}

// Reference: the same integer kernel computed independently in double, rows then columns.
std::vector<double> ReferenceWeights(double sigma, int& radius) {
  std::vector<double> w(201);
  double total = 0;
  for (int k = -100; k <= 100; ++k) total += std::exp(-(k / sigma) * (k / sigma) / 2);
  for (int k = -100; k <= 100; ++k)
    w[static_cast<size_t>(k + 100)] =
        std::nearbyint(std::exp(-(k / sigma) * (k / sigma) / 2) * 65536 / total);
  radius = 100;
  while (radius > 1 && w[static_cast<size_t>(100 + radius)] == 0) --radius;
  return w;
}

// Blurs noise of the given size and counts the bytes that differ from the definition computed
// independently (row pass, then column pass, each rounded to bytes, edges repeated).
int BlurMismatches(int width, int height, double sigma, TIEPixelFormat pf, unsigned seed) {
  TIEBitmap bmp(width, height, pf);
  testutil::FillNoise(bmp, seed);
  const int ch = pf == ie24RGB ? 3 : 1;
  const size_t rowBytes = static_cast<size_t>(width) * ch;
  std::vector<int> img(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (size_t i = 0; i < rowBytes; ++i) img[y * rowBytes + i] = bmp.ScanLine(y)[i];
  int r = 0;
  const std::vector<double> w = ReferenceWeights(sigma, r);
  auto px = [&](const std::vector<int>& v, int x, int y, int k) {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return v[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x * ch + k)];
  };
  std::vector<int> rows(img.size()), cols(img.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < ch; ++k) {
        double s = 0;
        for (int d = -r; d <= r; ++d) s += w[static_cast<size_t>(d + 100)] * px(img, x + d, y, k);
        rows[y * rowBytes + static_cast<size_t>(x * ch + k)] = static_cast<int>(s + 32768) >> 16;
      }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < ch; ++k) {
        double s = 0;
        for (int d = -r; d <= r; ++d) s += w[static_cast<size_t>(d + 100)] * px(rows, x, y + d, k);
        cols[y * rowBytes + static_cast<size_t>(x * ch + k)] = static_cast<int>(s + 32768) >> 16;
      }
  ZUzizuVaZire(&bmp).Blur(sigma);
  EXPECT_EQ(bmp.PixelFormat(), pf);
  int mismatches = 0;
  for (int y = 0; y < height; ++y)
    for (size_t i = 0; i < rowBytes; ++i)
      mismatches += bmp.ScanLine(y)[i] != cols[y * rowBytes + i];
  return mismatches;
}

TEST(Blur, MatchesTheFixedPointDefinition) {
  // Width 1, height 1, row padding, rows longer than one work block (1024 bytes), and a radius of
  // 100 on an image taller than the 201-row window.
  struct Case {
    int w, h;
    double sigma;
    TIEPixelFormat pf;
  } cases[] = {{1, 1, 2.0, ie24RGB},   {1, 9, 1.5, ie24RGB}, {7, 1, 0.8, ie24RGB},
               {13, 11, 2.0, ie24RGB}, {6, 5, 3.3, ie8g},    {40, 3, 30.0, ie8g},
               {400, 3, 2.0, ie24RGB}, {1500, 2, 1.0, ie8g}, {3, 250, 40.0, ie24RGB},
               {5, 4, 0.3, ie24RGB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " sigma " << c.sigma);
    EXPECT_EQ(BlurMismatches(c.w, c.h, c.sigma, c.pf, 5), 0);
  }
}

TEST(Blur, EveryWidthFrom1To70) {
  // The inner loops are vectorised; every remainder length must come out right.
  for (int width = 1; width <= 70; ++width) {
    SCOPED_TRACE(width);
    EXPECT_EQ(BlurMismatches(width, 3, 2.0, ie24RGB, static_cast<unsigned>(width)), 0);
    EXPECT_EQ(BlurMismatches(width, 2, 1.2, ie8g, static_cast<unsigned>(width)), 0);
  }
}

TEST(Blur, ProgressCountsRowsThenColumns) {
  TIEBitmap bmp(3, 2, ie24RGB);
  testutil::FillNoise(bmp, 1);
  ZUzizuVaZire proc(&bmp);
  std::vector<int> seen;
  proc.SetOnProgress([&](void*, int percent) { seen.push_back(percent); });
  proc.Blur(1.0);
  // P = 100 / 5: rows 0, 1 give 0, 20; columns 0..2 give (2 + x) * 20.
  EXPECT_EQ(seen, (std::vector<int>{0, 20, 40, 60, 80}));
}

TEST(Blur, AgainstImageMagickGaussianBlur) {
  if (!testutil::HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  const std::string dir = testing::TempDir();
  const std::string in = dir + "/qm_blur_in.ppm", out = dir + "/qm_blur_out.ppm";
  ASSERT_TRUE(testutil::Run("convert -seed 1 -size 301x203 plasma: -depth 8 ppm:" + in));
  ASSERT_TRUE(testutil::Run("convert " + in + " -gaussian-blur 0x2 -depth 8 ppm:" + out));
  TIEBitmap ours, theirs;
  ASSERT_TRUE(testutil::ReadPpm(in, ours));
  ASSERT_TRUE(testutil::ReadPpm(out, theirs));
  ZUzizuVaZire(&ours).Blur(2.0);
  double se = 0;
  for (int y = 0; y < ours.Height(); ++y)
    for (int i = 0; i < ours.Width() * 3; ++i) {
      const double d = ours.ScanLine(y)[i] - theirs.ScanLine(y)[i];
      se += d * d;
    }
  const double mse = se / (static_cast<double>(ours.Width()) * ours.Height() * 3);
  const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  std::printf("Blur(2) against convert -gaussian-blur 0x2: PSNR %.2f dB\n", psnr);
  EXPECT_GT(psnr, 35.0);
}

TEST(Sharpen, WorkedExamples) {
  // 3x3 gray image, corners 10, 20, 30, 40 around a centre of 100, edges 50.
  const std::vector<int> img = {10, 50, 20, 50, 100, 50, 30, 50, 40};
  struct Case {
    const char* name;
    int intensity, neighbourhood;
    std::vector<int> out;
  } cases[] = {
      // Window of one pixel: the mean is 0 and every value doubles (clamped).
      {"doubling", 10, 0, {20, 100, 40, 100, 200, 100, 60, 100, 80}},
      {"doubling, width 1", 10, 1, {20, 100, 40, 100, 200, 100, 60, 100, 80}},
      // Window 3: the centre's mean is the four corners (25): 2 * 100 - 25 = 175. Corner (0,0)
      // sees only the centre outside its row and column: 2 * 10 - 100 < 0. Edge (1,0) sees row 1
      // without column 1: (50 + 50) / 2 = 50, so 2 * 50 - 50 = 50.
      {"window 3", 10, 3, {0, 50, 0, 50, 175, 50, 0, 50, 0}},
      // Factor 1.5 truncates: 100 + 75 * 1.5 = 212.5 -> 212.
      {"factor 1.5", 15, 3, {0, 50, 0, 50, 212, 50, 0, 50, 0}},
      {"neutral", 0, 3, img},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    LoadGray(bmp, 3, 3, img);
    ZUzizuVaZire(&bmp).Sharpen(c.intensity, c.neighbourhood);
    EXPECT_EQ(GrayLevels(bmp), c.out);
  }
}

TEST(Sharpen, LargeWindowMatchesDirectSums) {
  // Compare the running-sum implementation with the direct definition on noise, with windows
  // larger than the image in one direction.
  struct Case {
    int w, h, nb;
  } cases[] = {{9, 4, 2}, {9, 4, 5}, {9, 4, 8}, {9, 4, 40}, {5, 23, 3}, {4, 30, 9}, {3, 12, 22}};
  for (const Case& c : cases) {
    const int w = c.w, h = c.h, nb = c.nb;
    SCOPED_TRACE(testing::Message() << w << "x" << h << " neighbourhood " << nb);
    TIEBitmap bmp(w, h, ie24RGB);
    testutil::FillNoise(bmp, static_cast<unsigned>(nb));
    TIEBitmap src;
    src.Assign(bmp);
    ZUzizuVaZire(&bmp).Sharpen(13, nb);
    const int half = nb / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) {
          const int ry0 = std::max(0, y - half), ry1 = std::min(h - 1, y + half);
          const int cx0 = std::max(0, x - half), cx1 = std::min(w - 1, x + half);
          long sum = 0;
          for (int yy = ry0; yy <= ry1; ++yy)
            for (int xx = cx0; xx <= cx1; ++xx)
              if (yy != y && xx != x) sum += src.ScanLine(yy)[xx * 3 + k];
          const long div = long{cx1 - cx0} * (ry1 - ry0);
          const long mean = div == 0 ? 0 : sum / div;
          const int p = src.ScanLine(y)[x * 3 + k];
          const int want = std::clamp(static_cast<int>((p - mean) * 1.3 + p), 0, 255);
          ASSERT_EQ(bmp.ScanLine(y)[x * 3 + k], want) << x << "," << y << " channel " << k;
        }
  }
}

TEST(FilterPresets, ListNamesAndKernels) {
  const char* names[] = {"None",        "Blur",        "Edges",      "Emboss",    "High Pass 1",
                         "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};
  ASSERT_GE(IEGetFiltersCount(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(IEGetFilterName(i), names[i]);
  EXPECT_EQ(IEGetFilter(8).Divisor, 16);
  EXPECT_EQ(IEGetFilter(3).Values[1][0], -1);
  EXPECT_EQ(IEGetFilterName(-1), "");
  EXPECT_EQ(IEGetFilterName(IEGetFiltersCount()), "");

  const int before = IEGetFiltersCount();
  TGraphFilter f;
  f.Values[1][1] = 2;
  f.Divisor = 3;
  IEAddNewFilter(f, "Mine");
  ASSERT_EQ(IEGetFiltersCount(), before + 1);
  EXPECT_EQ(IEGetFilterName(before), "Mine");
  EXPECT_EQ(IEGetFilter(before).Divisor, 3);
}

TEST(FilterPresets, BrightPixelResponses) {
  // 5x5 black with level 20 in the middle; the result's 3x3 centre block, row by row.
  struct Case {
    int index;
    std::vector<int> block;
  } cases[] = {
      {0, {0, 0, 0, 0, 20, 0, 0, 0, 0}},          {1, {2, 2, 2, 2, 2, 2, 2, 2, 2}},
      {2, {20, 20, 20, 20, 160, 20, 20, 20, 20}}, {3, {20, 0, 20, 20, 20, 20, 20, 0, 20}},
      {4, {0, 20, 0, 20, 100, 20, 0, 20, 0}},     {5, {20, 20, 20, 20, 180, 20, 20, 20, 20}},
      {6, {20, 40, 20, 40, 100, 40, 20, 40, 20}}, {7, {2, 2, 2, 2, 2, 2, 2, 2, 2}},
      {8, {1, 2, 1, 2, 5, 2, 1, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(IEGetFilterName(c.index));
    std::vector<int> img(25, 0);
    img[12] = 20;
    TIEBitmap bmp;
    LoadGray(bmp, 5, 5, img);
    ZUzizuVaZire(&bmp).ApplyFilterPreset(c.index);
    const std::vector<int> all = GrayLevels(bmp);
    std::vector<int> block;
    for (int y = 1; y <= 3; ++y)
      for (int x = 1; x <= 3; ++x) block.push_back(all[static_cast<size_t>(y * 5 + x)]);
    EXPECT_EQ(block, c.block);
    // Outside the block nothing is reached.
    EXPECT_EQ(all[0], 0);
    EXPECT_EQ(all[24], 0);
  }
}

TEST(ApplyFilter, KernelOrientationEdgesAndDivisor) {
  // Distinct entries show which neighbour each one weighs: the top kernel row weighs the row
  // above. A single 1 in the middle of black lands mirrored around the centre.
  TGraphFilter f;
  int v = 1;
  for (auto& row : f.Values)
    for (int32_t& e : row) e = v++;
  f.Divisor = 0;  // acts as 1
  std::vector<int> img(9, 0);
  img[4] = 1;
  TIEBitmap bmp;
  LoadGray(bmp, 3, 3, img);
  ZUzizuVaZire(&bmp).ApplyFilter(f);
  EXPECT_EQ(GrayLevels(bmp), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));

  // Edges repeat the nearest pixel: a kernel summing to 1 keeps a 1x1 image, a uniform image
  // under "Edges" turns black.
  TIEBitmap one;
  LoadGray(one, 1, 1, {77});
  ZUzizuVaZire(&one).ApplyFilterPreset(4);
  EXPECT_EQ(GrayLevels(one), std::vector<int>{77});
  TIEBitmap flat;
  LoadGray(flat, 5, 2, std::vector<int>(10, 90));
  ZUzizuVaZire(&flat).ApplyFilterPreset(2);
  EXPECT_EQ(GrayLevels(flat), std::vector<int>(10, 0));

  // Huge kernel entries do not overflow: the sum is taken in 64 bits, then clamped.
  TGraphFilter big;
  big.Values[1][1] = 2000000000;
  big.Divisor = 1000000000;
  TIEBitmap b2;
  LoadGray(b2, 2, 1, {100, 1});
  ZUzizuVaZire(&b2).ApplyFilter(big);
  EXPECT_EQ(GrayLevels(b2), (std::vector<int>{200, 2}));
}

TEST(EdgeDetect, ResultIsBlackAndWhiteWithWhiteBorders) {
  struct Case {
    int w, h;
  } cases[] = {{1, 1}, {2, 3}, {5, 40}, {64, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    TIEBitmap bmp(c.w, c.h, ie24RGB);
    bmp.Fill(0);
    // A bright rectangle in the middle.
    for (int y = c.h / 4; y < c.h * 3 / 4; ++y)
      for (int x = c.w / 4; x < c.w * 3 / 4; ++x) bmp.SetPixels_ie24RGB(x, y, TRGB{200, 200, 200});
    bmp.AlphaChannel();
    ZUzizuVaZire(&bmp).EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true);
    ASSERT_EQ(bmp.PixelFormat(), ie1g);
    EXPECT_EQ(bmp.Width(), c.w);
    EXPECT_EQ(bmp.Height(), c.h);
    EXPECT_FALSE(bmp.HasAlphaChannel());
    int black = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const bool white = bmp.GetPixels_ie1g(x, y);
        if (x == 0 || y == c.h - 1) {
          EXPECT_TRUE(white) << x << "," << y;
        }
        black += !white;
      }
    if (c.w >= 64) {
      EXPECT_GT(black, 0);
    }
  }
}

TEST(EdgeDetect, OutlinesABrightRectangle) {
  // 40x24 black with a 200-gray rectangle over columns 10..29 and rows 6..17. The zero crossings
  // lie just outside it: rows 5 and 18 over columns 10..29, columns 9 and 30 over rows 6..17.
  auto run = [](int thinning) {
    TIEBitmap bmp(40, 24, ie24RGB);
    bmp.Fill(0);
    for (int y = 6; y < 18; ++y)
      for (int x = 10; x < 30; ++x) bmp.SetPixels_ie24RGB(x, y, TRGB{200, 200, 200});
    ZUzizuVaZire(&bmp).EdgeDetect_ShenCastan(0.99, 0.9, 7, thinning, true);
    std::vector<std::string> rows;
    for (int y = 0; y < 24; ++y) {
      std::string row;
      for (int x = 0; x < 40; ++x) row += bmp.GetPixels_ie1g(x, y) ? '.' : '#';
      rows.push_back(row);
    }
    return rows;
  };
  const std::vector<std::string> plain = run(0);
  for (int y = 0; y < 24; ++y) {
    SCOPED_TRACE(y);
    std::string want(40, '.');
    if (y == 5 || y == 18) want.replace(10, 20, 20, '#');
    if (y >= 6 && y <= 17) want[9] = want[30] = '#';
    EXPECT_EQ(plain[static_cast<size_t>(y)], want);
  }
  // Thinning factor 2: the trace starts at (10, 5) and runs right; pixels at odd depths that
  // handed the trace on are dropped.
  const std::vector<std::string> thin = run(2);
  EXPECT_EQ(thin[5], "..........#.#.#.#.#.#.#.#.#.#...........");
}

TEST(EdgeDetect, LongEdgeChainsNeedNoCallStack) {
  // One white band 6 pixels wide meanders down a 2000x2000 black image (runs on rows 16k+4..16k+9,
  // joined at alternating ends). Its outline is a single contour of about 500000 pixels, traced
  // in chains of about 250000 steps: far deeper than a call stack could go one frame per step.
  const int w = 2000, h = 2000;
  TIEBitmap bmp(w, h, ie24RGB);
  bmp.Fill(0);
  for (int y = 0; y < h - 16; ++y) {
    const int k = y / 16, m = y % 16;
    for (int x = 0; x < w; ++x) {
      const bool run = m >= 4 && m <= 9 && x >= 8 && x < w - 8;
      const bool right = x >= w - 14 && x < w - 8, left = x >= 8 && x < 14;
      bool link = false;
      if (m >= 10) link = k % 2 == 0 ? right : left;
      if (m <= 3 && k > 0) link = (k - 1) % 2 == 0 ? right : left;
      if (run || link) bmp.SetPixels_ie24RGB(x, y, TRGB{255, 255, 255});
    }
  }
  ZUzizuVaZire(&bmp).EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true);
  ASSERT_EQ(bmp.PixelFormat(), ie1g);
  int64_t black = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) black += !bmp.GetPixels_ie1g(x, y);
  EXPECT_GT(black, 450000);
}

TEST(EdgeDetect, InvalidSmoothingChangesNothing) {
  for (double b : {0.0, 1.0, -0.5, std::nan("")}) {
    TIEBitmap bmp(8, 8, ie24RGB);
    testutil::FillNoise(bmp, 9);
    ZUzizuVaZire(&bmp).EdgeDetect_ShenCastan(0.9, b, 7, 0, true);
    EXPECT_EQ(bmp.PixelFormat(), ie24RGB);
  }
}

TEST(ConvolutionFilters, AlphaChannelIsUntouched) {
  TIEBitmap bmp(6, 5, ie24RGB);
  testutil::FillNoise(bmp, 4);
  bmp.AlphaChannel()->SetPixels_ie8(2, 3, 9);
  ZUzizuVaZire proc(&bmp);
  proc.Blur(1.5);
  proc.Sharpen(12, 3);
  proc.ApplyFilterPreset(5);
  ASSERT_TRUE(bmp.HasAlphaChannel());
  EXPECT_EQ(bmp.AlphaChannel()->GetPixels_ie8(2, 3), 9);
  EXPECT_EQ(bmp.AlphaChannel()->GetPixels_ie8(0, 0), 255);
}

TEST(ConvolutionFilters, GrayInputBecomes24BitExceptForBlur) {
  TIEBitmap a(4, 4, ie8g), b(4, 4, ie8g);
  a.Fill(50);
  b.Fill(50);
  ZUzizuVaZire(&a).Blur(1.0);
  EXPECT_EQ(a.PixelFormat(), ie8g);
  EXPECT_EQ(a.GetPixels_ie8(2, 2), 50);
  ZUzizuVaZire(&b).ApplyFilterPreset(1);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
}

}  // namespace

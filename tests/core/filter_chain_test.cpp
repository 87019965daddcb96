/*
 * Tests that ApplyFilterChain maps each filter caption to its image operation, in list order,
 * using values from TFilterSettings. Each check paints the same picture twice. RunChain builds a
 * TFilterList and runs the chain on one view. Expect calls the operation directly on another
 * view's ZUzizuVaZire processor, and SameImage compares the two byte by byte. Further tests cover
 * crop rectangles, gamma channel sets, the resize rule and the catalogue of captions.
 */
#include "core/filter_chain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "core/filter_catalogue.h"
#include "io/ip_dialog_params.h"

namespace {

// A small image with distinct, non-uniform pixels so every operation leaves a visible trace.
void Paint(TIEBitmap& bmp, int w, int h) {
  // Every pixel of the w by h 24-bit image is written, so a reused view, as in the resize test,
  // starts again from the same picture.
  bmp.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bmp.SetPixels_ie24RGB(
          x, y,
          TRGB{static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(200 - x * 5 - y * 7),
               static_cast<uint8_t>((x * y * 13) ^ 0x5A)});
}

bool SameImage(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return false;
  // Only the pixel bytes of each row are compared, rounded up to whole bytes: 23 pixels at 24 bits
  // give (552 + 7) / 8 = 69 bytes, so any row padding is left out.
  const int bytes = (a.Width() * a.BitCount() + 7) / 8;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), bytes) != 0) return false;
  return true;
}

const TMarkTextRenderer kNoText = [](const TMarkTextRequest&, TMarkTextCanvas&) { return false; };

class FilterChainTest : public ::testing::Test {
 protected:
  // Runs the chain with the given entries on a fresh painted view.
  void RunChain(TImageEnView& view, std::initializer_list<std::pair<const char*, bool>> entries,
                int w = 23, int h = 17) {
    Paint(view.Bitmap(), w, h);
    TFilterList list;
    for (const auto& [caption, ticked] : entries) list.Append(caption, ticked);
    // settings and mark are the fixture fields, so a test sets them before calling RunChain to
    // steer the captions ending in "*".
    ApplyFilterChain(view, TFilterChainInputs{list, settings, mark, kNoText});
  }
  // The same painted image with `op` applied directly through a processor.
  void Expect(TIEBitmap& out, const std::function<void(ZUzizuVaZire&)>& op, int w = 23,
              int h = 17) {
    // A separate view keeps the reference image apart from the chain's result; Assign copies its
    // bitmap out before the view is destroyed.
    TImageEnView view;
    Paint(view.Bitmap(), w, h);
    op(view.Proc());
    out.Assign(view.Bitmap());
  }

  TFilterSettings settings;
  TMarkSettings mark;
};

TEST_F(FilterChainTest, EachCaptionReachesItsOperation) {
  // These must match the literals in the table: Brightness* passes 40 to all three channels,
  // Gamma* uses 22 * 0.1 = 2.2 on red and blue only because Gamma2 is false, Blur* uses 15 * 0.1 =
  // 1.5, and Resize* passes the -1 height through.
  settings.rotate = 33;
  settings.brightness = 40;
  settings.contrast = 25;
  settings.Color1 = 10;
  settings.Color2 = -20;
  settings.Color3 = 30;
  settings.Hue1 = 50;
  settings.Hue2 = -10;
  settings.Hue3 = 5;
  settings.Gamma = 22;
  settings.Gamma2 = false;
  settings.blur = 15;
  settings.Sharpen1 = 20;
  settings.Sharpen2 = 3;
  settings.resizeWidth = 11;
  settings.resizeHeight = -1;
  settings.resample = rfLanczos3;
  // Default dialog parameters; the BumpMap, Lens, Wave and Morph cases expect the chain to use
  // these same defaults.
  TIPDialogParams p;
  struct Case {
    const char* caption;
    std::function<void(ZUzizuVaZire&)> op;
  } cases[] = {
      {"Mirror", [](ZUzizuVaZire& z) { z.Flip(fdVertical); }},
      {"Flip", [](ZUzizuVaZire& z) { z.Flip(fdHorizontal); }},
      {"Turn Left", [](ZUzizuVaZire& z) { z.Rotate(90, true, ierFast, -1); }},
      {"Turn Right", [](ZUzizuVaZire& z) { z.Rotate(-90, true, ierFast, -1); }},
      {"Rotate*", [](ZUzizuVaZire& z) { z.Rotate(33, true, ierFast, -1); }},
      {"Gray", [](ZUzizuVaZire& z) { z.ConvertToGray(); }},
      {"Negative", [](ZUzizuVaZire& z) { z.Negative(); }},
      {"EdgeDetect", [](ZUzizuVaZire& z) { z.EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true); }},
      {"Clear Red Eyes", [](ZUzizuVaZire& z) { z.RemoveRedEyes(); }},
      {"Resize*", [](ZUzizuVaZire& z) { z.Resample(11, -1, rfLanczos3); }},
      {"Brightness*", [](ZUzizuVaZire& z) { z.IntensityRGBall(40, 40, 40); }},
      {"Contrast*", [](ZUzizuVaZire& z) { z.Contrast(25.0); }},
      {"Color Balance*", [](ZUzizuVaZire& z) { z.IntensityRGBall(10, -20, 30); }},
      {"Hue/Saturation*", [](ZUzizuVaZire& z) { z.HSLvar(50, -10, 5); }},
      {"Gamma*", [](ZUzizuVaZire& z) { z.GammaCorrect(22 * 0.1, iecRed | iecBlue); }},
      {"Blur*", [](ZUzizuVaZire& z) { z.Blur(15 * 0.1); }},
      {"Sharpen*", [](ZUzizuVaZire& z) { z.Sharpen(20, 3); }},
      {"Equalize*", [](ZUzizuVaZire& z) { z.HistAutoEqualize(); }},
      {"BumpMap*",
       [&](ZUzizuVaZire& z) {
         z.BumpMapping(p.BUMPMAP_LEFT, p.BUMPMAP_TOP, p.BUMPMAP_WIDTH, p.BUMPMAP_HEIGHT,
                       p.BUMPMAP_SRC, p.BUMPMAP_COL);
       }},
      {"Lens*",
       [&](ZUzizuVaZire& z) {
         z.Lens(p.LENS_LEFT, p.LENS_TOP, p.LENS_WIDTH, p.LENS_HEIGHT, p.LENS_REF);
       }},
      {"Wave*",
       [&](ZUzizuVaZire& z) {
         z.Wave(p.WAVE_AMPLITUDE, p.WAVE_WAVELENGTH, p.WAVE_PHASE, p.WAVE_REFLECT);
       }},
      {"Morph*", [&](ZUzizuVaZire& z) { z.MorphFilter(p.MORPH_WINSIZE, p.MORPH_FILTER); }},
      {"FFT*", [](ZUzizuVaZire&) {}},
      {"User Filter*", [](ZUzizuVaZire&) {}},  // the default kernel is the identity
      {"Edges", [](ZUzizuVaZire& z) { z.ApplyFilterPreset(2); }},
      {"Emboss", [](ZUzizuVaZire& z) { z.ApplyFilterPreset(3); }},
      {"Hight Pass1", [](ZUzizuVaZire& z) { z.ApplyFilterPreset(4); }},
      {"Hight Pass2", [](ZUzizuVaZire& z) { z.ApplyFilterPreset(5); }},
      {"Hight Pass3", [](ZUzizuVaZire& z) { z.ApplyFilterPreset(6); }},
      {"Low Pass1", [](ZUzizuVaZire& z) { z.ApplyFilterPreset(7); }},
      {"Low Pass2", [](ZUzizuVaZire& z) { z.ApplyFilterPreset(8); }},
      // Captions are compared exactly: these are not "Gray".
      {"gray", [](ZUzizuVaZire&) {}},
      {"Gray ", [](ZUzizuVaZire&) {}},
      {"Unknown Filter*", [](ZUzizuVaZire&) {}},
  };
  // Each caption runs alone on a fresh view. The last three captions expect the image to be left
  // as painted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    TImageEnView view;
    RunChain(view, {{c.caption, true}});
    TIEBitmap expected;
    Expect(expected, c.op);
    EXPECT_TRUE(SameImage(view.Bitmap(), expected));
  }
}

TEST_F(FilterChainTest, UntickedAndRepeatedEntries) {
  TImageEnView untouched;
  // Unticked entries are skipped, so the image must equal a freshly painted one.
  RunChain(untouched, {{"Negative", false}, {"Turn Left", false}});
  TIEBitmap original;
  Paint(original, 23, 17);
  EXPECT_TRUE(SameImage(untouched.Bitmap(), original));

  TImageEnView twice;
  // Ticked duplicates both run: two 90 degree turns must equal one 180 degree rotation.
  RunChain(twice, {{"Turn Left", true}, {"Turn Left", true}});
  TIEBitmap half;
  Expect(half, [](ZUzizuVaZire& z) { z.Rotate(180, true, ierFast, -1); });
  EXPECT_TRUE(SameImage(twice.Bitmap(), half));
}

TEST_F(FilterChainTest, CropMeasuresTheImageAtItsPlaceInTheList) {
  settings.cropNumber1 = 10;
  settings.cropNumber2 = 20;
  settings.cropNumber3 = 30;
  settings.cropNumber4 = 40;
  TImageEnView view;
  // With cropPixels at its default the four numbers are pixels cut from each side: 200 - 10 - 30 =
  // 160 wide, 100 - 20 - 40 = 40 high.
  RunChain(view, {{"Crop*", true}}, 200, 100);
  EXPECT_EQ(view.Bitmap().Width(), 160);
  EXPECT_EQ(view.Bitmap().Height(), 40);

  settings.resizeWidth = 100;
  settings.resizeHeight = 100;
  TImageEnView before, after;
  // Order matters. Cropping first and then resizing gives 100 wide. Resizing to 100 by 100 first
  // and then cropping gives 100 - 10 - 30 = 60 by 100 - 20 - 40 = 40.
  RunChain(before, {{"Crop*", true}, {"Resize*", true}}, 200, 100);
  RunChain(after, {{"Resize*", true}, {"Crop*", true}}, 200, 100);
  EXPECT_EQ(before.Bitmap().Width(), 100);
  EXPECT_EQ(after.Bitmap().Width(), 60);
  EXPECT_EQ(after.Bitmap().Height(), 40);
}

TEST(CropRectangle, PixelAndPercentModes) {
  struct Case {
    int w, h, left, top, right, bottom, percent;
    TCropRect expected;
  } cases[] = {
      {1001, 50, 10, 0, 0, 0, 1, {100, 0, 1000, 49}},
      {200, 100, 10, 20, 30, 40, 0, {10, 20, 169, 59}},
      {200, 100, 0, 0, 0, 0, 0, {0, 0, 199, 99}},
      {200, 100, 0, 0, 0, 0, 1, {0, 0, 199, 99}},
      {1001, 1001, 10, 10, 10, 10, 1, {100, 100, 900, 900}},
  };
  // The expected rectangles are inclusive. In pixel mode, right = 200 - 1 - 30 = 169 and bottom =
  // 100 - 1 - 40 = 59. With percent set to 1, 10 percent of 1001 truncates to 100, so the last
  // case spans 100 to 1000 - 100 = 900. All zeros give the whole image in either mode.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    TFilterSettings s;
    s.cropNumber1 = c.left;
    s.cropNumber2 = c.top;
    s.cropNumber3 = c.right;
    s.cropNumber4 = c.bottom;
    s.cropPixels = c.percent;
    EXPECT_EQ(CropRectangle(c.w, c.h, s), c.expected);
  }
}

TEST(GammaChannels, EmptySetIsPassedToo) {
  TFilterSettings s;
  // Default settings select all three channels; clearing every flag yields the empty set, 0.
  EXPECT_EQ(GammaChannels(s), iecRed | iecGreen | iecBlue);
  s.Gamma1 = s.Gamma2 = s.Gamma3 = false;
  EXPECT_EQ(GammaChannels(s), 0u);
}

TEST_F(FilterChainTest, ResizeSkippedOnlyWhenBothSidesAuto) {
  TImageEnView view;
  // Default settings leave the size alone. With only the width set to 800, the height follows the
  // 40 by 20 ratio: 800 / 2 = 400.
  RunChain(view, {{"Resize*", true}}, 40, 20);
  EXPECT_EQ(view.Bitmap().Width(), 40);
  settings.resizeWidth = 800;
  RunChain(view, {{"Resize*", true}}, 40, 20);
  EXPECT_EQ(view.Bitmap().Width(), 800);
  EXPECT_EQ(view.Bitmap().Height(), 400);
}

TEST(Catalogue, ThirtyThreeUniqueCaptions) {
  // A set drops duplicates, so a size of 33 means 33 distinct captions; the first and last entries
  // are pinned too.
  std::set<std::string_view> unique(kFilterCatalogue.begin(), kFilterCatalogue.end());
  EXPECT_EQ(unique.size(), 33u);
  EXPECT_EQ(kFilterCatalogue.front(), "Watermark*");
  EXPECT_EQ(kFilterCatalogue.back(), "Low Pass2");
}

}  // namespace

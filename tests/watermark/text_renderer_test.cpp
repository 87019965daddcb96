// The text renderer on QtGui. Glyph shapes differ between font versions, so these tests assert
// on geometry with a tolerance, never on exact glyph pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QGuiApplication>

#include "watermark/compose_watermark.h"
#include "watermark/text_renderer.h"

namespace {

constexpr const char* kFamily = "DejaVu Sans";  // installed by the setup (fonts-dejavu-core)

struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// Bounding box of the mask's ink in canvas coordinates.
Box InkBox(const TMarkTextCanvas& c) {
  Box b;
  if (c.Mask.IsEmpty()) return b;
  for (int y = 0; y < c.Mask.Height(); ++y)
    for (int x = 0; x < c.Mask.Width(); ++x) {
      if (c.Mask.GetPixels_ie24RGB(x, y).b == 0) continue;
      const int cx = c.Left + x, cy = c.Top + y;
      if (b.Empty()) {
        b = {cx, cy, cx, cy};
      } else {
        b.left = std::min(b.left, cx);
        b.top = std::min(b.top, cy);
        b.right = std::max(b.right, cx);
        b.bottom = std::max(b.bottom, cy);
      }
    }
  return b;
}

class TextRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto families = CollectFontFamilies();
    if (std::find(families.begin(), families.end(), kFamily) == families.end())
      GTEST_SKIP() << kFamily << " is not installed (package fonts-dejavu-core)";
  }
  static TMarkTextRequest Request(const std::string& text, int points, int w, int h) {
    TMarkTextRequest r;
    r.Text = text;
    r.Family = kFamily;
    r.PointSize = points;
    r.CanvasWidth = w;
    r.CanvasHeight = h;
    return r;
  }
  static Box Draw(const TMarkTextRequest& r, TMarkTextCanvas* keep = nullptr) {
    TMarkTextCanvas c;
    EXPECT_TRUE(DrawMarkText(r, c));
    const Box b = InkBox(c);
    if (keep != nullptr) {
      c.Colour.SwitchTo(keep->Colour);
      c.Mask.SwitchTo(keep->Mask);
      keep->Left = c.Left;
      keep->Top = c.Top;
    }
    return b;
  }
};

TEST_F(TextRendererTest, FontFamiliesAreSortedOnce) {
  const auto families = CollectFontFamilies();
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end(), [](const auto& a, const auto& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
  }));
}

TEST_F(TextRendererTest, PointsArePixelsAtNinetySixPerInch) {
  // DejaVu Sans capitals are 0.73 em tall: 12 pt = 16 px gives about 11.7 px; a renderer taking
  // points for pixels would give about 8.7 px.
  const Box b = Draw(Request("H", 12, 200, 100));
  ASSERT_FALSE(b.Empty());
  EXPECT_NEAR(b.Height(), 11.7, 1.0);
  const Box big = Draw(Request("H", 48, 400, 200));
  EXPECT_NEAR(big.Height(), 4 * 11.7, 2.5);
}

TEST_F(TextRendererTest, EdgesOfTheMaskAreGrey) {
  TMarkTextCanvas c;
  Draw(Request("O", 30, 200, 100), &c);
  int grey = 0;
  for (int y = 0; y < c.Mask.Height(); ++y)
    for (int x = 0; x < c.Mask.Width(); ++x) {
      const TRGB p = c.Mask.GetPixels_ie24RGB(x, y);
      EXPECT_TRUE(p.r == p.g && p.g == p.b);  // no sub-pixel colour fringes
      if (p.b > 0 && p.b < 255) ++grey;
    }
  EXPECT_GT(grey, 10);
}

TEST_F(TextRendererTest, AlignmentPlacesEachLine) {
  const struct {
    int align;
    double expectedLeft;  // as a fraction of the free width
  } cases[] = {{0, 0}, {1, 0}, {2, 0.5}, {3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.align);
    TMarkTextRequest r = Request("HH", 20, 300, 100);
    r.Align = c.align;
    const Box b = Draw(r);
    ASSERT_FALSE(b.Empty());
    EXPECT_NEAR(b.left, c.expectedLeft * (300 - b.Width()), 4);
  }
}

TEST_F(TextRendererTest, LinesBreakAtLineEndsAndWrapAtWords) {
  const Box one = Draw(Request("HHH", 20, 400, 300));
  ASSERT_FALSE(one.Empty());
  const struct {
    const char* name;
    std::string text;
    int width;
    int lines;
  } cases[] = {
      {"CR LF", "HHH\r\nHHH", 400, 2},
      {"LF", "HHH\nHHH\nHHH", 400, 3},
      {"word wrap", "HHH HHH", one.Width() + 20, 2},
      {"no wrap needed", "HHH HHH", 400, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Box b = Draw(Request(c.text, 20, c.width, 300));
    ASSERT_FALSE(b.Empty());
    // Each further line adds one line height (27 px for DejaVu Sans at 27 px, give or take).
    const double lineHeight = (b.Height() - one.Height()) / std::max(1.0, c.lines - 1.0);
    if (c.lines == 1) {
      EXPECT_EQ(b.Height(), one.Height());
    } else {
      EXPECT_NEAR(lineHeight, 31, 3);
    }
    EXPECT_LE(b.right, c.width - 1);
  }
}

TEST_F(TextRendererTest, ALineThatDoesNotFitIsNotDrawn) {
  // 20 pt lines are about 31 px high: a 20 px canvas takes none, a 40 px canvas takes one.
  EXPECT_TRUE(Draw(Request("HHH", 20, 300, 20)).Empty());
  const Box one = Draw(Request("HHH", 20, 300, 300));
  const Box two = Draw(Request("HHH\r\nHHH", 20, 300, 40));
  EXPECT_EQ(two.Height(), one.Height());
}

TEST_F(TextRendererTest, TextOnlyWatermarkLandsAtTheSteps) {
  // "A" in black at opacity 100 on a white image, anchor 0, steps 15 and 15, single placement.
  TMarkSettings s;
  s.FontFamilies = CollectFontFamilies();
  s.FontIndex = static_cast<int>(std::find(s.FontFamilies.begin(), s.FontFamilies.end(), kFamily) -
                                 s.FontFamilies.begin());
  s.TextEnabled = true;
  s.Text = "A";
  s.FontSize = "40";
  s.FontColor = clBlack;
  s.TextOpacity = 100;
  s.Anchor = 0;
  s.StepX = "15";
  s.StepY = "15";
  s.SinglePlacement = true;
  TIEBitmap image(200, 120, ie24RGB);
  image.Fill(clWhite);
  TIEBitmap target;
  ASSERT_TRUE(ComposeWatermark(s, image, target));
  ASSERT_EQ(target.Width(), 200);
  ASSERT_EQ(target.Height(), 120);
  Box ink;
  for (int y = 0; y < target.Height(); ++y)
    for (int x = 0; x < target.Width(); ++x) {
      const TRGB p = target.GetPixels_ie24RGB(x, y);
      if (p.r == 255 && p.g == 255 && p.b == 255) continue;
      if (ink.Empty()) ink = {x, y, x, y};
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      ink.right = std::max(ink.right, x);
      ink.bottom = std::max(ink.bottom, y);
    }
  ASSERT_FALSE(ink.Empty());
  // The ink box starts at the steps; its faintest corner pixels may not show on white.
  EXPECT_NEAR(ink.left, 15, 1);
  EXPECT_NEAR(ink.top, 15, 1);
  // "A" at 40 pt (53 px) is about 0.73 em tall and 0.68 em wide.
  EXPECT_NEAR(ink.Height(), 0.73 * 53, 3);
  EXPECT_NEAR(ink.Width(), 0.68 * 53, 4);
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs this program without the test environment: never look for a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts need a GUI application, even offscreen
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

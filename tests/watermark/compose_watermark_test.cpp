// Watermark composition with a stand-in text renderer, so geometry and arithmetic are exact.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "watermark/compose_watermark.h"
#include "watermark/image_view.h"
#include "watermark/mark_pictures.h"

namespace {

// Takes red, green and blue, but fills TRGB blue first, since that is the order the braces assign;
// kFace below is grey, so its order does not matter.
TRGB Rgb(int r, int g, int b) {
  return TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}
// Grey that fills the strip added when a single placement makes the target larger than the source.
constexpr TRGB kFace{240, 240, 240};

// Uniform 24-bit bitmap, used as a source, as a pre-filled target whose survival proves a call
// left it untouched, and as the fake renderer's canvases.
struct Solid : TIEBitmap {
  Solid(int w, int h, TRGB c) : TIEBitmap(w, h, ie24RGB) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) SetPixels_ie24RGB(x, y, c);
  }
};

// A source whose pixels all differ, so a shifted or mirrored result shows.
struct Gradient : TIEBitmap {
  Gradient(int w, int h) : TIEBitmap(w, h, ie24RGB) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) SetPixels_ie24RGB(x, y, Rgb(x * 7 % 256, y * 11 % 256, 90));
  }
};

// Compares the size, then every pixel read as 24-bit RGB; pixel format and alpha planes are not
// compared.
bool SameImage(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (!(a.GetPixels_ie24RGB(x, y) == b.GetPixels_ie24RGB(x, y))) return false;
  return true;
}

// Stands in for the font renderer: "ink" is a w x h block at (x, y) of the canvas, in the text
// colour on the colour canvas and with mask level `level`; its top-left pixel gets `corner`
// instead. Blank text leaves no ink.
struct FakeInk {
  int x = 0, y = 0, w = 100, h = 20;
  int level = 255;
  int corner = 255;
  // The lambda captures a copy of the FakeInk, so changing the fields afterwards does not alter a
  // renderer already handed out. Both canvases are padded by 2 on every side, which is why
  // Left/Top are x - 2, y - 2 and the ink goes in at +2; the padding keeps mask 0.
  TMarkTextRenderer Renderer() const {
    return [*this](const TMarkTextRequest& req, TMarkTextCanvas& out) {
      // Text made only of spaces returns true with the canvases untouched; an emptied Text is
      // turned into a single space, so it also takes this path.
      if (req.Text.find_first_not_of(' ') == std::string::npos) return true;
      const TRGB ink = TColor2TRGB(req.Color);
      out.Left = x - 2;
      out.Top = y - 2;
      Solid(w + 4, h + 4, Rgb(255, 255, 255)).SwitchTo(out.Colour);
      Solid(w + 4, h + 4, Rgb(0, 0, 0)).SwitchTo(out.Mask);
      for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
          const int v = i == 0 && j == 0 ? corner : level;
          out.Colour.SetPixels_ie24RGB(i + 2, j + 2, ink);
          out.Mask.SetPixels_ie24RGB(i + 2, j + 2, Rgb(v, v, v));
        }
      return true;
    };
  }
};

// Baseline settings for red text only: anchor 0, zero steps and a single placement, so the
// watermark is just the fake ink block at the image's top-left.
void TextOnly(TMarkSettings& s) {
  s.TextEnabled = true;
  s.Text = "A";
  s.FontSize = "12";
  s.FontColor = 0x000000FF;  // red
  s.TextOpacity = 100;
  s.ImageEnabled = false;
  s.FrameEnabled = false;
  s.Anchor = 0;
  s.StepX = "0";
  s.StepY = "0";
  s.SinglePlacement = true;
}

TEST(WatermarkArithmetic, PercentToOpacity) {
  // The cases fit percent x 255 / 100 truncated: 50 gives 127.5 -> 127, and 1 gives 2.55 -> 2.
  const struct { int percent, opacity; } cases[] = {{100, 255}, {50, 127}, {1, 2}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(PercentToOpacity(c.percent), c.opacity);
  }
}

// From -size upward, an origin is moved back by whole tiles into [-size, 0), so the first tile
// starts at or left of the edge: 20 -> -80, 0 -> -100, 250 -> -50. An origin below -size gives 0.
// With size 1, a two-billion origin still lands on -1.
TEST(WatermarkArithmetic, TileOrigin) {
  const struct {
    int64_t origin, size, expected;
  } cases[] = {
      {20, 100, -80},  {-150, 100, 0},  {-100, 100, -100},   {0, 100, -100},
      {250, 100, -50}, {-99, 100, -99}, {2000000000, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.origin << " / " << c.size);
    EXPECT_EQ(TileOrigin(c.origin, c.size), c.expected);
  }
}

// Anchors 0..8 run row by row over left/centre/right and top/middle/bottom. On an edge, the step
// measures inward from that edge: anchor 2 gives 300 - 100 - (-30) = 230. On a centred axis, the
// step is added to (W - w) / 2: anchor 4 gives 100 + 10 = 110.
TEST(WatermarkArithmetic, AnchorPositions) {
  const struct {
    int anchor;
    int64_t W, H, X, Y, x0, y0;
  } cases[] = {
      {0, 300, 200, 15, 15, 15, 15},
      {2, 300, 200, -30, 0, 230, 0},   // 30 pixels beyond the right edge
      {4, 300, 200, 10, 0, 110, 90},   // 10 right of the centre
      {5, 300, 200, 0, 10, 200, 100},  // 10 below the middle
      {8, 300, 200, 5, 5, 195, 175},   // away from the right and bottom edges
      {7, 301, 201, 0, 0, 100, 181},   // odd halving drops the fraction
      {3, 50, 11, 0, 0, 0, -4},        // (11 - 20) / 2 = -4, towards zero
      {1, 50, 200, 0, 0, -25, 0},      // (50 - 100) / 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anchor);
    int64_t x0 = -1, y0 = -1;
    // The watermark size is 100 x 20 in every case.
    ASSERT_TRUE(AnchorPosition(c.anchor, c.W, c.H, 100, 20, c.X, c.Y, x0, y0));
    EXPECT_EQ(x0, c.x0);
    EXPECT_EQ(y0, c.y0);
  }
  int64_t x0 = 0, y0 = 0;
  // 9 lies outside the anchor grid and is refused.
  EXPECT_FALSE(AnchorPosition(9, 10, 10, 1, 1, 0, 0, x0, y0));
}

// Sides 0..3 put the picture right of, below, left of and above the text, centring the smaller
// part on the other axis. For side 0 that makes 100 + 50 by 50, with the text at (50 - 20) / 2 =
// 15. Side -1 puts both at (0, 0), so each dimension is the larger one, and only the picture's far
// corner is checked.
TEST(WatermarkBuild, TextSideLaysThePictureBesideTheText) {
  const struct {
    int side;
    int width, height;  // merged watermark
    int textX, textY;   // the text's top-left in it
    int picX, picY;     // the picture's top-left in it
  } cases[] = {
      {0, 150, 50, 0, 15, 100, 0}, {1, 100, 70, 0, 0, 25, 20}, {2, 150, 50, 50, 15, 0, 0},
      {3, 100, 70, 0, 50, 25, 0},  {-1, 100, 50, 0, 0, 0, 0},
  };
  const TRGB pictureColour = Rgb(0, 200, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    TMarkSettings s;
    TextOnly(s);
    s.ImageEnabled = true;
    s.ImageSize = 100;
    s.ImageOpacity = 100;
    s.TextSide = c.side;
    Solid picture(50, 50, pictureColour);
    picture.AlphaChannel();
    picture.SwitchTo(s.Picture);
    TIELayer mark;
    ASSERT_TRUE(BuildWatermark(s, 400, 300, FakeInk{}.Renderer(), mark));
    ASSERT_EQ(mark.Bitmap.Width(), c.width);
    ASSERT_EQ(mark.Bitmap.Height(), c.height);
    // Both opacities at 100 leave the merged layer fully opaque.
    EXPECT_EQ(mark.Opacity, 255);
    EXPECT_EQ(mark.Bitmap.GetPixels_ie24RGB(c.picX + 49, c.picY + 49), pictureColour);
    if (c.side >= 0) {
      EXPECT_EQ(mark.Bitmap.GetPixels_ie24RGB(c.textX, c.textY), Rgb(255, 0, 0));
      EXPECT_EQ(mark.Bitmap.GetPixels_ie24RGB(c.textX + 99, c.textY + 19), Rgb(255, 0, 0));
    }
    if (c.side == 0) {
      // The text half is transparent above and below the text.
      ASSERT_TRUE(mark.Bitmap.HasAlphaChannel());
      // Rows 14 and 35 lie just outside the text's rows 15..34 in the 50-high mark, and row 15 is
      // its first inked row.
      EXPECT_EQ(mark.Bitmap.AlphaChannelOrNull()->GetPixels_ie8(50, 14), 0);
      EXPECT_EQ(mark.Bitmap.AlphaChannelOrNull()->GetPixels_ie8(50, 35), 0);
      EXPECT_EQ(mark.Bitmap.AlphaChannelOrNull()->GetPixels_ie8(50, 15), 255);
    }
  }
}

// ImageSize scales the 330 x 50 picture by a percentage: 10 gives 33 x 5, and 300 gives 990 x 150.
TEST(WatermarkBuild, PictureIsScaledToItsSizePercent) {
  const struct {
    int size, width, height;
  } cases[] = {{50, 165, 25}, {100, 330, 50}, {10, 33, 5}, {300, 990, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TMarkSettings s;  // starts with the built-in 330 x 50 picture
    s.ImageEnabled = true;
    s.ImageSize = c.size;
    s.ImageOpacity = 100;
    TIELayer mark;
    ASSERT_TRUE(BuildWatermark(s, 400, 300, FakeInk{}.Renderer(), mark));
    EXPECT_EQ(mark.Bitmap.Width(), c.width);
    EXPECT_EQ(mark.Bitmap.Height(), c.height);
    EXPECT_TRUE(mark.Bitmap.HasAlphaChannel());
    EXPECT_EQ(mark.Opacity, 255);
  }
}

// The logo is 330 x 50 with alpha, clear at the corner and solid in the middle; the sample is
// plain 24-bit, 320 x 240.
TEST(WatermarkPictures, BuiltInPictures) {
  TIEBitmap logo, sample;
  ASSERT_TRUE(MakeLogoPicture(logo));
  ASSERT_TRUE(MakeSamplePicture(sample));
  EXPECT_EQ(logo.Width(), 330);
  EXPECT_EQ(logo.Height(), 50);
  ASSERT_TRUE(logo.HasAlphaChannel());
  EXPECT_EQ(logo.AlphaChannelOrNull()->GetPixels_ie8(0, 0), 0);       // transparent corner
  EXPECT_GT(logo.AlphaChannelOrNull()->GetPixels_ie8(165, 25), 200);  // solid middle
  EXPECT_EQ(sample.Width(), 320);
  EXPECT_EQ(sample.Height(), 240);
  EXPECT_EQ(sample.PixelFormat(), ie24RGB);
  EXPECT_FALSE(sample.HasAlphaChannel());
}

// Each side of the frame adds 5 + border around the 100 x 20 text: border 4 gives 118 x 38 with
// the text at 9. The painted line is thinner than that margin: lineRows is how many outer rows
// take the border colour, and the rest is background fill. A width of zero or less still paints
// one row.
TEST(WatermarkBuild, FrameSurroundsTheWatermark) {
  const struct {
    const char* border;
    int width, height, offset, lineRows;
  } cases[] = {
      {"4", 118, 38, 9, 2}, {"0", 110, 30, 5, 1},  {"1", 112, 32, 6, 1},
      {"3", 116, 36, 8, 2}, {"-7", 110, 30, 5, 1},  // a negative width draws as 0
  };
  const TRGB fill = Rgb(0, 128, 0), line = Rgb(0, 0, 255);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.border);
    TMarkSettings s;
    TextOnly(s);
    s.FrameEnabled = true;
    s.BorderSize = c.border;
    s.BorderColor = TRGB2TColor(line);
    s.Background = TRGB2TColor(fill);
    s.FrameOpacity = 100;
    TIELayer mark;
    ASSERT_TRUE(BuildWatermark(s, 400, 300, FakeInk{}.Renderer(), mark));
    const TIEBitmap& b = mark.Bitmap;
    ASSERT_EQ(b.Width(), c.width);
    ASSERT_EQ(b.Height(), c.height);
    // An opaque background at frame opacity 100 needs no alpha plane.
    EXPECT_FALSE(b.HasAlphaChannel());  // everything opaque
    const int t = c.lineRows;
    EXPECT_EQ(b.GetPixels_ie24RGB(t - 1, t - 1), line);
    EXPECT_EQ(b.GetPixels_ie24RGB(c.width - t, c.height / 2), line);
    EXPECT_EQ(b.GetPixels_ie24RGB(c.width / 2, c.height - t), line);
    EXPECT_EQ(b.GetPixels_ie24RGB(t, t), fill);
    EXPECT_EQ(b.GetPixels_ie24RGB(c.offset - 1, c.offset - 1), fill);
    EXPECT_EQ(b.GetPixels_ie24RGB(c.offset, c.offset), Rgb(255, 0, 0));
    EXPECT_EQ(b.GetPixels_ie24RGB(c.offset + 99, c.offset + 19), Rgb(255, 0, 0));
    // The pixel just past the ink's bottom-right corner is background again.
    EXPECT_EQ(b.GetPixels_ie24RGB(c.offset + 100, c.offset + 20), fill);
  }
}

// An empty Text is rewritten in the caller's settings to one space. The watermark becomes a single
// fully transparent pixel, so composing it leaves the source unchanged.
TEST(WatermarkBuild, EmptyTextBecomesOneTransparentPixel) {
  TMarkSettings s;
  TextOnly(s);
  s.Text = "";
  TIELayer mark;
  ASSERT_TRUE(BuildWatermark(s, 50, 50, FakeInk{}.Renderer(), mark));
  EXPECT_EQ(s.Text, " ");
  ASSERT_EQ(mark.Bitmap.Width(), 1);
  ASSERT_EQ(mark.Bitmap.Height(), 1);
  ASSERT_TRUE(mark.Bitmap.HasAlphaChannel());
  EXPECT_EQ(mark.Bitmap.AlphaChannelOrNull()->GetPixels_ie8(0, 0), 0);

  const Gradient source(20, 10);
  TIEBitmap target;
  ASSERT_TRUE(ComposeWatermark(s, source, target, FakeInk{}.Renderer()));
  EXPECT_TRUE(SameImage(target, source));
}

TEST(WatermarkCompose, OpacityIsACeilingOnTheTextMask) {
  // Text opacity 50 (layer opacity 127): a mask of 255 gives alpha 127, a mask of 60 gives 60.
  TMarkSettings s;
  TextOnly(s);
  // White ink on a black source makes each result channel equal to the blended alpha term alone.
  s.FontColor = clWhite;
  s.TextOpacity = 50;
  FakeInk ink;
  ink.x = 3;
  ink.y = 4;
  ink.w = 2;
  ink.h = 1;
  // The ink's canvas position does not carry into the result; the checks find its two pixels at
  // the target's corner, with the 60 corner first.
  ink.corner = 60;
  const Solid source(10, 8, Rgb(0, 0, 0));
  TIEBitmap target;
  ASSERT_TRUE(ComposeWatermark(s, source, target, ink.Renderer()));
  ASSERT_EQ(target.Width(), 10);
  EXPECT_EQ(target.GetPixels_ie24RGB(0, 0), Rgb(59, 59, 59));     // 60 x 255 / 256
  EXPECT_EQ(target.GetPixels_ie24RGB(1, 0), Rgb(126, 126, 126));  // 127 x 255 / 256
  EXPECT_EQ(target.GetPixels_ie24RGB(2, 0), Rgb(0, 0, 0));
}

TEST(WatermarkCompose, SinglePlacementGrowsBeyondTheSource) {
  TMarkSettings s;
  TextOnly(s);
  // Anchor 2 with step -30 puts the 100-wide mark at x = 200 - 100 + 30 = 130, reaching x = 230.
  // The target widens to 230, while 5 + 20 stays inside the 100 rows.
  s.Anchor = 2;
  s.StepX = "-30";
  s.StepY = "5";
  const Gradient source(200, 100);
  TIEBitmap target;
  ASSERT_TRUE(ComposeWatermark(s, source, target, FakeInk{}.Renderer()));
  ASSERT_EQ(target.Width(), 230);
  ASSERT_EQ(target.Height(), 100);
  EXPECT_FALSE(target.HasAlphaChannel());
  EXPECT_EQ(target.GetPixels_ie24RGB(229, 0), kFace);  // the extra strip
  EXPECT_EQ(target.GetPixels_ie24RGB(215, 99), kFace);
  // The text layer has an alpha plane, so even its opaque pixels blend: 240 + 255 x 15 / 256.
  EXPECT_EQ(target.GetPixels_ie24RGB(229, 5), Rgb(254, 0, 0));  // the watermark reaching into it
  EXPECT_EQ(target.GetPixels_ie24RGB(130, 24), Rgb(254, 0, 0));
  // Pixels left of the mark and below it keep the source colours.
  EXPECT_EQ(target.GetPixels_ie24RGB(129, 5), source.GetPixels_ie24RGB(129, 5));
  EXPECT_EQ(target.GetPixels_ie24RGB(199, 99), source.GetPixels_ie24RGB(199, 99));
}

TEST(WatermarkCompose, TilingEqualsOneLayerPerTile) {
  const struct {
    int anchor;
    const char* stepX;
    const char* stepY;
    int textOpacity, imageOpacity;
  } cases[] = {
      {0, "3", "2", 100, 100},
      {0, "-150", "-9", 10, 80},  // below -w: the columns start at 0
      {4, "0", "0", 100, 37},
      {8, "11", "-4", 0, 100},  // text opacity has no effect when tiled
  };
  const Gradient source(37, 23);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.anchor << " " << c.stepX << " " << c.stepY);
    TMarkSettings s;
    TextOnly(s);
    s.SinglePlacement = false;
    s.Anchor = c.anchor;
    s.StepX = c.stepX;
    s.StepY = c.stepY;
    s.TextOpacity = c.textOpacity;
    s.ImageOpacity = c.imageOpacity;
    FakeInk ink;
    ink.w = 7;
    ink.h = 5;
    ink.level = 200;
    ink.corner = 30;
    TIEBitmap target;
    ASSERT_TRUE(ComposeWatermark(s, source, target, ink.Renderer()));

    // The oracle: a copy of the watermark at every tile position, flattened, then cut back.
    TIELayer mark;
    ASSERT_TRUE(BuildWatermark(s, 37, 23, ink.Renderer(), mark));
    const int w = mark.Bitmap.Width(), h = mark.Bitmap.Height();
    int64_t x0 = 0, y0 = 0;
    // The steps are parsed here with std::stoi, because the settings hold them as text.
    AnchorPosition(c.anchor, 37, 23, w, h, std::stoi(c.stepX), std::stoi(c.stepY), x0, y0);
    const int sx = static_cast<int>(TileOrigin(x0, w)), sy = static_cast<int>(TileOrigin(y0, h));
    TImageEnView view;
    view.Bitmap().Assign(source);
    // Tiles step by the watermark's own size from the tile origin, so neighbouring copies touch
    // without gaps or overlap.
    for (int cx = sx; cx < 37; cx += w)
      for (int cy = sy; cy < 23; cy += h) {
        TIEBitmap copy;
        copy.Assign(mark.Bitmap);
        const int i = view.LayersAdd(std::move(copy));
        view.Layer(i).PosX = cx;
        view.Layer(i).PosY = cy;
        // Every tile takes the image opacity, even though the picture itself is off in these
        // settings.
        view.Layer(i).Opacity = PercentToOpacity(c.imageOpacity);
      }
    ASSERT_TRUE(view.LayersMergeAll());
    TIEBitmap expected(37, 23, ie24RGB);
    // Tiles at negative positions make the merged canvas start left of and above the source, so
    // the source's corner sits at (-sx, -sy); copying 37 x 23 from there cuts the result back.
    view.Bitmap().CopyRectTo(expected, -sx, -sy, 0, 0, 37, 23);
    ASSERT_EQ(target.Width(), 37);
    ASSERT_EQ(target.Height(), 23);
    EXPECT_TRUE(SameImage(target, expected));
  }
}

// A single watermark inside the image is blended straight into it; the result must equal the
// flattened two-layer view, and marking the image in place must equal marking a copy.
TEST(WatermarkCompose, SinglePlacementInsideEqualsTheLayerMerge) {
  const Gradient source(41, 29);
  for (int anchor : {0, 4, 8}) {
    SCOPED_TRACE(anchor);
    TMarkSettings s;
    TextOnly(s);
    s.Anchor = anchor;
    s.StepX = "2";
    s.StepY = "3";
    s.TextOpacity = 60;
    FakeInk ink;
    ink.w = 9;
    ink.h = 6;
    ink.level = 180;
    ink.corner = 40;
    TIEBitmap target;
    ASSERT_TRUE(ComposeWatermark(s, source, target, ink.Renderer()));
    TIEBitmap inPlace;
    inPlace.Assign(source);
    ASSERT_TRUE(ComposeWatermark(s, inPlace, inPlace, ink.Renderer()));
    EXPECT_TRUE(SameImage(inPlace, target));

    TIELayer mark;
    ASSERT_TRUE(BuildWatermark(s, 41, 29, ink.Renderer(), mark));
    int64_t x0 = 0, y0 = 0;
    AnchorPosition(anchor, 41, 29, mark.Bitmap.Width(), mark.Bitmap.Height(), 2, 3, x0, y0);
    TImageEnView view;
    view.Bitmap().Assign(source);
    // The layer takes the opacity the builder chose, so the merge blends exactly as the composer
    // should.
    const int opacity = mark.Opacity;
    const int i = view.LayersAdd(std::move(mark.Bitmap));
    view.Layer(i).PosX = static_cast<int>(x0);
    view.Layer(i).PosY = static_cast<int>(y0);
    view.Layer(i).Opacity = opacity;
    ASSERT_TRUE(view.LayersMergeAll());
    EXPECT_TRUE(SameImage(target, view.Bitmap()));
  }
}

// Text and picture are both off, so the frame alone gives nothing to draw. The target, whatever it
// held, becomes a copy of the source. StepX is not an integer, yet the call succeeds, so the steps
// are not parsed on this path.
TEST(WatermarkCompose, NeitherPartOnCopiesTheSource) {
  TMarkSettings s;
  TextOnly(s);
  s.TextEnabled = false;
  s.FrameEnabled = true;
  s.StepX = "not used";
  const Gradient source(5, 3);
  Solid target(2, 2, Rgb(1, 1, 1));
  ASSERT_TRUE(ComposeWatermark(s, source, target, FakeInk{}.Renderer()));
  EXPECT_TRUE(SameImage(target, source));

  Gradient same(5, 3);
  ASSERT_TRUE(ComposeWatermark(s, same, same, FakeInk{}.Renderer()));
  EXPECT_TRUE(SameImage(same, source));
}

TEST(WatermarkCompose, SourceMayBeTheTargetAndAnyFormat) {
  TMarkSettings s;
  TextOnly(s);
  TIEBitmap image(6, 4, ie8g);
  image.Fill(10);
  FakeInk ink;
  ink.w = 2;
  ink.h = 2;
  ASSERT_TRUE(ComposeWatermark(s, image, image, ink.Renderer()));
  // Marking converts the image to 24-bit RGB, even when it is both source and target.
  EXPECT_EQ(image.PixelFormat(), ie24RGB);
  // 10 + floor(255 x 245 / 256) = 254 and 10 + floor(255 x -10 / 256) = 0.
  EXPECT_EQ(image.GetPixels_ie24RGB(0, 0), Rgb(254, 0, 0));
  // The far corner lies outside the 2 x 2 ink and keeps the grey 10 in every channel.
  EXPECT_EQ(image.GetPixels_ie24RGB(5, 3), Rgb(10, 10, 10));
}

TEST(WatermarkCompose, NumberFieldsThatAreNotIntegersFailAndLeaveTheTarget) {
  const struct {
    const char* name;
    std::string TMarkSettings::*field;
    bool frame;
    const char* bad;
  } cases[] = {
      {"StepX", &TMarkSettings::StepX, false, "12a"},
      {"StepY", &TMarkSettings::StepY, false, ""},
      {"FontSize", &TMarkSettings::FontSize, false, "1 2"},
      {"BorderSize", &TMarkSettings::BorderSize, true, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMarkSettings s;
    TextOnly(s);
    // BorderSize is set with the frame on, the other fields with it off.
    s.FrameEnabled = c.frame;
    s.*c.field = c.bad;
    const Gradient source(30, 30);
    Solid target(2, 2, Rgb(1, 2, 3));
    try {
      ComposeWatermark(s, source, target, FakeInk{}.Renderer());
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(c.bad) + "' is not a valid integer value");
    }
    // The pre-filled 2 x 2 target must survive the failed call unchanged.
    EXPECT_TRUE(SameImage(target, Solid(2, 2, Rgb(1, 2, 3))));
  }
}

}  // namespace

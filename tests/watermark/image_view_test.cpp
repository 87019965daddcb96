// Layer stack of the image view: adding, moving, removing, pair merge and merge-all arithmetic.
#include <gtest/gtest.h>

#include <memory>

#include "watermark/image_view.h"

namespace {

TRGB Rgb(int r, int g, int b) {
  return TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

// A bitmap filled with one colour, with an alpha plane of one value when alpha >= 0.
struct Solid : TIEBitmap {
  Solid(int w, int h, TRGB c, int alpha = -1) : TIEBitmap(w, h, ie24RGB) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) SetPixels_ie24RGB(x, y, c);
    if (alpha >= 0) {
      TIEBitmap* a = AlphaChannel();
      a->Fill(alpha);
      a->SetFull(alpha == 255);
    }
  }
};

TEST(ImageViewLayers, AddMoveRemoveKeepTheCurrentLayer) {
  TImageEnView view;
  view.Bitmap().Allocate(5, 3, ie24RGB);
  ASSERT_EQ(view.LayersAdd(), 1);
  EXPECT_EQ(view.Layer(1).Bitmap.Width(), 5);
  EXPECT_EQ(view.Layer(1).Bitmap.Height(), 3);
  EXPECT_EQ(view.Layer(1).Bitmap.PixelFormat(), ie24RGB);
  EXPECT_FALSE(view.Layer(1).Bitmap.HasAlphaChannel());
  EXPECT_EQ(view.Layer(1).Opacity, 255);
  EXPECT_EQ(view.LayersCurrent(), 1);
  EXPECT_EQ(view.Proc().Bitmap(), &view.Layer(1).Bitmap);

  ASSERT_EQ(view.LayersAdd(Solid(2, 2, Rgb(1, 2, 3))), 2);
  TIELayer* top = &view.Layer(2);
  view.SetLayersCurrent(2);
  view.LayersMove(2, 1);
  EXPECT_EQ(&view.Layer(1), top);
  EXPECT_EQ(view.LayersCurrent(), 1);  // the same layer object stays current

  view.LayersRemove(1);
  EXPECT_EQ(view.LayersCount(), 2);
  EXPECT_EQ(view.Proc().Bitmap(), &view.Bitmap());
  view.LayersRemove(7);  // out of range: nothing
  view.LayersRemove(0);  // the image itself stays
  view.LayersMove(1, 0);
  EXPECT_EQ(view.LayersCount(), 2);
  EXPECT_EQ(&view.IO().Bitmap(), &view.Layer(0).Bitmap);
}

TEST(ImageViewLayers, ReaderWriterStaysOnTheImageThroughMerges) {
  TImageEnView view;
  TIEBitmap* image = &view.Layer(0).Bitmap;
  Solid(3, 3, Rgb(0, 0, 0)).SwitchTo(view.Bitmap());
  view.LayersAdd(Solid(2, 2, Rgb(9, 9, 9)));
  ASSERT_TRUE(view.LayersMerge(0, 1));
  EXPECT_EQ(&view.Layer(0).Bitmap, image);
  view.LayersAdd(Solid(2, 2, Rgb(9, 9, 9)));
  view.Layer(1).PosX = -1;
  ASSERT_TRUE(view.LayersMergeAll());
  EXPECT_EQ(&view.Layer(0).Bitmap, image);
  EXPECT_EQ(&view.IO().Bitmap(), image);
  EXPECT_EQ(view.Bitmap().Width(), 4);
  EXPECT_EQ(view.IPDialogParams().WAVE_AMPLITUDE, 10);  // the record starts at its defaults
}

TEST(ImageViewLayers, MergeAllBlendsWithFloorOfEffectiveAlpha) {
  struct Case {
    const char* name;
    TRGB under, over;
    int opacity, alpha;  // alpha -1: no alpha plane
    TRGB expected;
  };
  const Case cases[] = {
      // Opaque white over black: 0 + floor(255 x 255 / 256) = 254.
      {"white over black", Rgb(0, 0, 0), Rgb(255, 255, 255), 255, 255, Rgb(254, 254, 254)},
      // Black over white: 255 + floor(255 x -255 / 256) = 255 - 255 = 0.
      {"black over white", Rgb(255, 255, 255), Rgb(0, 0, 0), 255, 255, Rgb(0, 0, 0)},
      // Opacity 255 and no alpha plane is an exact copy.
      {"opaque copy", Rgb(0, 0, 0), Rgb(255, 200, 7), 255, -1, Rgb(255, 200, 7)},
      // Opacity is a ceiling on the alpha: min(127, 255) = 127, min(127, 60) = 60.
      {"opacity caps alpha", Rgb(0, 0, 0), Rgb(255, 255, 255), 127, 255, Rgb(126, 126, 126)},
      {"alpha below opacity", Rgb(0, 0, 0), Rgb(255, 255, 255), 127, 60, Rgb(59, 59, 59)},
      // Negative differences floor: 200 + floor(100 x (10 - 200) / 256) = 200 - 75.
      {"floor of negative", Rgb(200, 200, 200), Rgb(10, 10, 10), 100, -1, Rgb(125, 125, 125)},
      {"invisible", Rgb(9, 8, 7), Rgb(255, 255, 255), 0, -1, Rgb(9, 8, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageEnView view;
    Solid(5, 2, c.under).SwitchTo(view.Bitmap());
    const int i = view.LayersAdd(Solid(5, 2, c.over, c.alpha));
    view.Layer(i).Opacity = c.opacity;
    ASSERT_TRUE(view.LayersMergeAll());
    ASSERT_EQ(view.LayersCount(), 1);
    EXPECT_FALSE(view.Bitmap().HasAlphaChannel());
    EXPECT_EQ(view.Bitmap().GetPixels_ie24RGB(4, 1), c.expected);
    EXPECT_EQ(view.Bitmap().GetPixels_ie24RGB(0, 0), c.expected);
  }
}

TEST(ImageViewLayers, MergeAllGrowsToHoldEveryLayer) {
  TImageEnView view;
  view.SetBackground(0x00332211);  // red 0x11, green 0x22, blue 0x33
  Solid base(5, 3, Rgb(10, 10, 10));
  base.SetPixels_ie24RGB(0, 0, Rgb(1, 2, 3));
  base.SwitchTo(view.Bitmap());
  const int i = view.LayersAdd(Solid(2, 2, Rgb(200, 100, 50)));
  view.Layer(i).PosX = -2;
  view.Layer(i).PosY = 2;  // reaches one row below layer 0
  ASSERT_TRUE(view.LayersMergeAll());
  const TIEBitmap& out = view.Bitmap();
  ASSERT_EQ(out.Width(), 7);
  ASSERT_EQ(out.Height(), 4);
  EXPECT_EQ(out.GetPixels_ie24RGB(2, 0), Rgb(1, 2, 3));           // layer 0 at (2, 0)
  EXPECT_EQ(out.GetPixels_ie24RGB(6, 2), Rgb(10, 10, 10));        // layer 0's corner
  EXPECT_EQ(out.GetPixels_ie24RGB(0, 0), Rgb(0x11, 0x22, 0x33));  // background
  EXPECT_EQ(out.GetPixels_ie24RGB(6, 3), Rgb(0x11, 0x22, 0x33));  // background
  EXPECT_EQ(out.GetPixels_ie24RGB(1, 3), Rgb(200, 100, 50));      // the layer
  EXPECT_EQ(out.GetPixels_ie24RGB(0, 2), Rgb(200, 100, 50));
}

TEST(ImageViewLayers, MergeAllRefusesAnAbsurdCanvas) {
  TImageEnView view;
  Solid(2, 2, Rgb(1, 1, 1)).SwitchTo(view.Bitmap());
  const int i = view.LayersAdd(Solid(1, 1, Rgb(9, 9, 9)));
  view.Layer(i).PosX = 2000000000;
  view.Layer(i).PosY = -2000000000;
  EXPECT_FALSE(view.LayersMergeAll());
  EXPECT_EQ(view.LayersCount(), 2);
}

TEST(ImageViewLayers, PairMergeBlendsInFloatingPointAndCoversBothLayers) {
  TImageEnView view;
  view.SetBackground(0x00010203);
  Solid(1, 1, Rgb(0, 0, 0)).SwitchTo(view.Bitmap());
  // Lower: 3 x 2 red at (2, 1), alpha 255 but 100 on its row 1 and at its pixel (2, 0).
  Solid lower(3, 2, Rgb(200, 0, 0), 255);
  for (int x = 0; x < 3; ++x) lower.AlphaChannel()->SetPixels_ie8(x, 1, 100);
  lower.AlphaChannel()->SetPixels_ie8(2, 0, 100);
  lower.AlphaChannel()->SetFull(false);
  const int l1 = view.LayersAdd(std::move(lower));
  view.Layer(l1).PosX = 2;
  view.Layer(l1).PosY = 1;
  // Upper: 2 x 2 blue without alpha, opacity 127, at (3, 0). They overlap at (3, 1) and (4, 1).
  const int l2 = view.LayersAdd(Solid(2, 2, Rgb(0, 0, 255)));
  view.Layer(l2).PosX = 3;
  view.Layer(l2).PosY = 0;
  view.Layer(l2).Opacity = 127;
  ASSERT_TRUE(view.LayersMerge(l2, l1));  // the lower index is the lower layer either way

  ASSERT_EQ(view.LayersCount(), 2);
  EXPECT_EQ(view.LayersCurrent(), 1);
  const TIELayer& m = view.Layer(1);
  EXPECT_EQ(m.PosX, 2);
  EXPECT_EQ(m.PosY, 0);
  EXPECT_EQ(m.Opacity, 255);
  ASSERT_EQ(m.Bitmap.Width(), 3);
  ASSERT_EQ(m.Bitmap.Height(), 3);
  ASSERT_TRUE(m.Bitmap.HasAlphaChannel());
  const TIEBitmap& a = *m.Bitmap.AlphaChannelOrNull();
  // Neither layer: background, alpha 0.
  EXPECT_EQ(m.Bitmap.GetPixels_ie24RGB(0, 0), Rgb(3, 2, 1));
  EXPECT_EQ(a.GetPixels_ie8(0, 0), 0);
  // Upper only: its colour and effective alpha.
  EXPECT_EQ(m.Bitmap.GetPixels_ie24RGB(1, 0), Rgb(0, 0, 255));
  EXPECT_EQ(a.GetPixels_ie8(1, 0), 127);
  // Lower only.
  EXPECT_EQ(m.Bitmap.GetPixels_ie24RGB(0, 2), Rgb(200, 0, 0));
  EXPECT_EQ(a.GetPixels_ie8(0, 2), 100);
  // Both, a1 = 1: ao = 1, red 200 x 128/255 = 100.39 -> 100, blue 255 x 127/255 = 127.
  EXPECT_EQ(m.Bitmap.GetPixels_ie24RGB(1, 1), Rgb(100, 0, 127));
  EXPECT_EQ(a.GetPixels_ie8(1, 1), 255);
  // Both, a1 = 100/255: ao = a2 + a1 (1 - a2) = 0.69489; red = 56.66 -> 57,
  // blue = 127 / ao = 182.76 -> 183, alpha = ao x 255 = 177.2 -> 177.
  EXPECT_EQ(m.Bitmap.GetPixels_ie24RGB(2, 1), Rgb(57, 0, 183));
  EXPECT_EQ(a.GetPixels_ie8(2, 1), 177);
}

TEST(ImageViewLayers, PairMergeDropsAnAllOpaqueAlphaPlane) {
  TImageEnView view;
  Solid(1, 1, Rgb(0, 0, 0)).SwitchTo(view.Bitmap());
  view.LayersAdd(Solid(3, 1, Rgb(10, 20, 30), 255));
  const int top = view.LayersAdd(Solid(3, 1, Rgb(40, 50, 60), 90));
  ASSERT_TRUE(view.LayersMerge(1, top));
  EXPECT_FALSE(view.Layer(1).Bitmap.HasAlphaChannel());
}

}  // namespace

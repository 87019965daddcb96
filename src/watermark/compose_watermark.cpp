#include "watermark/compose_watermark.h"

#include <algorithm>
#include <vector>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "image/processor.h"
#include "io/codec.h"
#include "watermark/image_view.h"

namespace {

bool FitsInt(int64_t v) {
  return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// Colour and alpha of the text layer: the ink box of the mask canvas, with the colour canvas's
// pixels and the mask's grey levels as alpha.
bool MakeTextLayer(const TMarkTextCanvas& canvas, TIEBitmap& layer) {
  const TIEBitmap& mask = canvas.Mask;
  const TIEBitmap& colour = canvas.Colour;
  const bool pieceOk = !mask.IsEmpty() && mask.PixelFormat() == ie24RGB &&
                       colour.PixelFormat() == ie24RGB && colour.Width() == mask.Width() &&
                       colour.Height() == mask.Height();
  // Ink: every mask pixel whose blue component is not 0.
  int x0 = std::numeric_limits<int>::max(), y0 = std::numeric_limits<int>::max();
  int x1 = -1, y1 = -1;
  if (pieceOk) {
    for (int y = 0; y < mask.Height(); ++y) {
      const uint8_t* p = mask.ScanLine(y);
      int first = -1, last = -1;
      for (int x = 0; x < mask.Width(); ++x) {
        if (p[3 * x] != 0) {
          if (first < 0) first = x;
          last = x;
        }
      }
      if (first < 0) continue;
      x0 = std::min(x0, first);
      x1 = std::max(x1, last);
      y0 = std::min(y0, y);
      y1 = y;
    }
  }
  int left = 0, top = 0, width = 1, height = 1;  // no ink: the single pixel (0, 0)
  if (x1 >= 0) {
    left = canvas.Left + x0;
    top = canvas.Top + y0;
    width = x1 - x0 + 1;
    height = y1 - y0 + 1;
  }
  if (!layer.Allocate(width, height, ie24RGB)) return false;
  auto alpha = std::make_unique<TIEBitmap>();
  if (!alpha->Allocate(width, height, ie8g)) return false;
  for (int y = 0; y < height; ++y) {
    TRGB* out = reinterpret_cast<TRGB*>(layer.ScanLine(y));
    uint8_t* outA = alpha->ScanLine(y);
    const int py = top + y - canvas.Top;
    for (int x = 0; x < width; ++x) {
      const int px = left + x - canvas.Left;
      // Outside the drawn piece the canvases are plain white and black.
      if (pieceOk && py >= 0 && py < mask.Height() && px >= 0 && px < mask.Width()) {
        out[x] = reinterpret_cast<const TRGB*>(colour.ScanLine(py))[px];
        outA[x] =
            static_cast<uint8_t>(GrayOf(reinterpret_cast<const TRGB*>(mask.ScanLine(py))[px]));
      } else {
        out[x] = TRGB{255, 255, 255};
        outA[x] = 0;
      }
    }
  }
  alpha->SyncFull();
  return layer.ReplaceAlphaChannel(std::move(alpha));
}

bool MakePictureLayer(const TMarkSettings& settings, TIEBitmap& layer) {
  const TIEBitmap& picture = settings.Picture;
  if (picture.IsEmpty()) {
    // No picture in memory: a single transparent pixel stands in for it.
    if (!layer.Allocate(1, 1, ie24RGB)) return false;
    layer.Fill(clWhite);
    TIEBitmap* a = layer.AlphaChannel();
    if (a == nullptr || a->IsEmpty()) return false;
    a->Fill(0);
    a->SetFull(false);
    return true;
  }
  if (!layer.Assign(picture)) return false;
  if (layer.PixelFormat() != ie24RGB && !layer.ConvertToPixelFormat(ie24RGB)) return false;
  const int64_t newWidth = int64_t{layer.Width()} * settings.ImageSize / 100;
  if (newWidth != layer.Width() && newWidth > 0 && FitsInt(newWidth)) {
    ZUzizuVaZire proc(&layer);
    proc.Resample(static_cast<int>(newWidth), -1, rfFastLinear);
  }
  return !layer.IsEmpty();
}

// Fill with the background, then the outline: the outermost ceil(B / 2) rows and columns (at
// least one) take the border colour, as a pen B pixels wide centred on the edge draws it.
bool MakeFrameLayer(int64_t width, int64_t height, int64_t border, TColor borderColor,
                    TColor background, TIEBitmap& layer) {
  if (!ImageSizeAcceptable(width, height)) return false;
  if (!layer.Allocate(static_cast<int>(width), static_cast<int>(height), ie24RGB)) return false;
  layer.Fill(ResolveColor(background));
  const int64_t t = std::max<int64_t>(1, (border + 1) / 2);
  const TRGB line = TColor2TRGB(borderColor);
  for (int y = 0; y < layer.Height(); ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(layer.ScanLine(y));
    if (y < t || y >= height - t) {
      std::fill(row, row + width, line);
    } else {
      const int64_t edge = std::min(t, width);
      std::fill(row, row + edge, line);
      std::fill(row + std::max<int64_t>(0, width - edge), row + width, line);
    }
  }
  return true;
}

// Every source pixel blended with the watermark pixel at ((x - sx) mod w, (y - sy) mod h): the same
// as laying a copy of the watermark at each tile position and flattening, without the copies.
// `result` already holds the source's pixels (it may be the source itself).
void TileOnto(const TIEBitmap& mark, int opacity, int64_t sx, int64_t sy, TIEBitmap& result) {
  const int width = result.Width(), height = result.Height();
  const int64_t w = mark.Width(), h = mark.Height();
  const TIEBitmap* alpha = mark.AlphaChannelOrNull();
  opacity = std::clamp(opacity, 0, 255);
  if (alpha == nullptr && opacity == 0) return;
  const bool copy = alpha == nullptr && opacity == 255;
  // The effective alpha of every watermark byte, min(alpha, opacity), repeated for the three
  // channels: the watermark is small, the image it is tiled over is not.
  std::vector<uint8_t> weights;
  if (!copy) {
    weights.resize(static_cast<size_t>(w) * h * 3);
    for (int64_t my = 0; my < h; ++my) {
      const uint8_t* arow = alpha != nullptr ? alpha->ScanLine(static_cast<int>(my)) : nullptr;
      uint8_t* e = weights.data() + static_cast<size_t>(my) * w * 3;
      for (int64_t mx = 0; mx < w; ++mx) {
        const auto v =
            static_cast<uint8_t>(arow != nullptr ? std::min<int>(arow[mx], opacity) : opacity);
        e[3 * mx] = e[3 * mx + 1] = e[3 * mx + 2] = v;
      }
    }
  }
  const int startX = static_cast<int>((0 - sx) % w);
  for (int y = 0; y < height; ++y) {
    const int my = static_cast<int>((y - sy) % h);
    const uint8_t* wrow = mark.ScanLine(my);
    uint8_t* d = result.ScanLine(y);
    int x = 0;
    int mx = startX;
    while (x < width) {
      const int run = static_cast<int>(std::min<int64_t>(w - mx, width - x));
      const uint8_t* s = wrow + 3 * mx;
      if (copy) {
        std::memcpy(d, s, static_cast<size_t>(run) * 3);
        d += 3 * run;
      } else {
        // Branch-free over bytes so the compiler can vectorise it; a weight of 0 leaves d as it is.
        const uint8_t* e = weights.data() + (static_cast<size_t>(my) * w + mx) * 3;
        for (int i = 0; i < 3 * run; ++i)
          d[i] = static_cast<uint8_t>(d[i] + ((e[i] * (s[i] - d[i])) >> 8));
        d += 3 * run;
      }
      x += run;
      mx = 0;
    }
  }
}

}  // namespace

int64_t TileOrigin(int64_t origin, int64_t size) {
  if (size <= 0 || origin < -size) return 0;
  // The last of origin, origin - size, origin - 2 size, ... that is still -size or more.
  return origin - (origin + size) / size * size;
}

bool AnchorPosition(int anchor, int64_t W, int64_t H, int64_t w, int64_t h, int64_t X, int64_t Y,
                    int64_t& x0, int64_t& y0) {
  if (anchor < 0 || anchor > 8) return false;
  // X moves away from the left edge in the left and centre columns and away from the right edge
  // in the right column; Y moves down in the top and middle rows, up in the bottom row. Halves
  // drop their fraction towards zero.
  switch (anchor % 3) {
    case 0:
      x0 = X;
      break;
    case 1:
      x0 = (W - w) / 2 + X;
      break;
    default:
      x0 = W - w - X;
      break;
  }
  switch (anchor / 3) {
    case 0:
      y0 = Y;
      break;
    case 1:
      y0 = (H - h) / 2 + Y;
      break;
    default:
      y0 = H - h - Y;
      break;
  }
  return true;
}

bool BuildWatermark(TMarkSettings& settings, int canvasWidth, int canvasHeight,
                    const TMarkTextRenderer& renderer, TIELayer& mark) {
  mark.Bitmap.FreeImage();
  mark.PosX = mark.PosY = 0;
  mark.Opacity = 255;
  const bool textOn = settings.TextEnabled;
  const bool imageOn = settings.ImageEnabled;
  if (!textOn && !imageOn) return true;

  TImageEnView view;
  view.SetBackground(kColorButtonFace);

  int textLayer = -1;
  if (textOn) {
    TMarkTextRequest request;
    request.Family = settings.FontFamily();
    request.PointSize = TMarkSettings::ToInt(settings.FontSize);
    request.Style = settings.FontStyle;
    request.Align = settings.FontAlign;
    request.Color = settings.FontColor;
    request.CanvasWidth = canvasWidth;
    request.CanvasHeight = canvasHeight;
    if (settings.Text.empty()) settings.Text.push_back(' ');  // a blank leaves no ink
    request.Text = settings.Text;
    TMarkTextCanvas canvas;
    if (!renderer || !renderer(request, canvas)) return false;
    TIEBitmap bmp;
    if (!MakeTextLayer(canvas, bmp)) return false;
    textLayer = view.LayersAdd(std::move(bmp));
    view.Layer(textLayer).Opacity = PercentToOpacity(settings.TextOpacity);
  }
  if (imageOn) {
    TIEBitmap bmp;
    if (!MakePictureLayer(settings, bmp)) return false;
    const int pic = view.LayersAdd(std::move(bmp));
    view.Layer(pic).Opacity = PercentToOpacity(settings.ImageOpacity);
    if (textLayer >= 0) {
      const TIELayer& text = view.Layer(textLayer);
      TIELayer& picture = view.Layer(pic);
      const int tx = text.PosX, ty = text.PosY;
      const int tw = text.Bitmap.Width(), th = text.Bitmap.Height();
      const int pw = picture.Bitmap.Width(), ph = picture.Bitmap.Height();
      switch (settings.TextSide) {
        case 0:  // text at the left
          picture.PosX = tx + tw;
          picture.PosY = ty - (ph - th) / 2;
          break;
        case 1:  // text on top
          picture.PosX = tx - (pw - tw) / 2;
          picture.PosY = ty + th;
          break;
        case 2:  // text at the right
          picture.PosX = tx - pw;
          picture.PosY = ty - (ph - th) / 2;
          break;
        case 3:  // text at the bottom
          picture.PosX = tx - (pw - tw) / 2;
          picture.PosY = ty - ph;
          break;
        default:  // no side: the picture lies over the text
          break;
      }
      if (!view.LayersMerge(1, 2)) return false;
      view.Layer(1).PosX = 0;
      view.Layer(1).PosY = 0;
    }
  }

  if (settings.FrameEnabled) {
    // A negative outline width would make the box smaller than its content; it draws as 0.
    const int64_t border = std::max(0, TMarkSettings::ToInt(settings.BorderSize));
    const TIELayer& inner = view.Layer(1);
    TIEBitmap frame;
    if (!MakeFrameLayer(inner.Bitmap.Width() + 2 * border + 10,
                        inner.Bitmap.Height() + 2 * border + 10, border, settings.BorderColor,
                        settings.Background, frame))
      return false;
    const int frameLayer = view.LayersAdd(std::move(frame));
    // Centred in the box.
    view.Layer(1).PosX = static_cast<int>(border + 5);
    view.Layer(1).PosY = static_cast<int>(border + 5);
    view.Layer(frameLayer).Opacity = PercentToOpacity(settings.FrameOpacity);
    // The frame goes under the watermark, then both become one layer.
    view.LayersMove(1, 2);
    if (!view.LayersMerge(2, 1)) return false;
    view.Layer(1).PosX = 0;
    view.Layer(1).PosY = 0;
  }

  TIELayer& finished = view.Layer(1);
  finished.Bitmap.SwitchTo(mark.Bitmap);
  mark.Opacity = finished.Opacity;
  return true;
}

bool ComposeWatermark(TMarkSettings& settings, const TIEBitmap& source, TIEBitmap& target,
                      const TMarkTextRenderer& renderer) {
  // The image to mark, as 24-bit colour.
  const TIEBitmap* src = &source;
  TIEBitmap converted;
  if (!source.IsEmpty() && source.PixelFormat() != ie24RGB) {
    if (!converted.AssignImage(source) || !converted.ConvertToPixelFormat(ie24RGB)) return false;
    src = &converted;
  }
  const int64_t W = src->Width(), H = src->Height();

  TIELayer mark;
  if (!src->IsEmpty() &&
      !BuildWatermark(settings, static_cast<int>(W), static_cast<int>(H), renderer, mark))
    return false;
  if (mark.Bitmap.IsEmpty()) {
    // Nothing to draw (a frame alone draws nothing): the target is a copy of the source.
    if (src == &target) {
      target.RemoveAlphaChannel();
      return true;
    }
    TIEBitmap copy;
    if (!src->IsEmpty() && !copy.AssignImage(*src)) return false;
    copy.SwitchTo(target);
    return true;
  }

  const int64_t X = TMarkSettings::ToInt(settings.StepX);
  const int64_t Y = TMarkSettings::ToInt(settings.StepY);
  const int64_t w = mark.Bitmap.Width(), h = mark.Bitmap.Height();
  int64_t x0 = 0, y0 = 0;
  AnchorPosition(std::clamp(settings.Anchor, 0, 8), W, H, w, h, X, Y, x0, y0);

  // Marks the source's pixels in place when the target is the source and the result keeps its
  // size; otherwise on a copy that replaces the target at the end.
  const bool inside = x0 >= 0 && y0 >= 0 && x0 + w <= W && y0 + h <= H;
  const bool keepsSize = !settings.SinglePlacement || inside;
  TIEBitmap result;
  TIEBitmap* out = &result;
  if (keepsSize) {
    if (src == &target) {
      out = &target;
    } else if (!result.AssignImage(*src)) {
      return false;
    }
    out->RemoveAlphaChannel();
  }
  if (settings.SinglePlacement && inside) {
    DrawLayerOnto(*out, mark, x0, y0);
  } else if (settings.SinglePlacement) {
    // One watermark reaching outside the source: the result grows to hold it.
    if (!FitsInt(x0) || !FitsInt(y0)) return false;
    TImageEnView view;
    view.SetBackground(kColorButtonFace);
    if (!view.Layer(0).Bitmap.AssignImage(*src)) return false;
    view.Layer(0).Bitmap.RemoveAlphaChannel();
    const int index = view.LayersAdd(std::move(mark.Bitmap));
    view.Layer(index).Opacity = mark.Opacity;
    view.Layer(index).PosX = static_cast<int>(x0);
    view.Layer(index).PosY = static_cast<int>(y0);
    if (!view.LayersMergeAll()) return false;
    view.Layer(0).Bitmap.SwitchTo(result);
    result.RemoveAlphaChannel();
  } else {
    // Every tile takes the picture opacity, whichever parts are on.
    TileOnto(mark.Bitmap, PercentToOpacity(settings.ImageOpacity), TileOrigin(x0, w),
             TileOrigin(y0, h), *out);
  }
  if (out != &target) result.SwitchTo(target);
  return true;
}

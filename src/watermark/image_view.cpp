/*
 * Keeps a stack of positioned layers for building and placing watermarks: layer 0 holds the image,
 * higher layers hold bitmaps with a position and an opacity, and one layer is current and attached
 * to the processor. Two layers merge into one RGB bitmap with alpha, or all layers flatten onto a
 * canvas filled with the background, and DrawLayerOnto does the blending there. Loading and saving
 * send layer-file extensions through the layer file reader and writer, and other files through the
 * image I/O bound to layer 0's bitmap. Each change of m_current is followed by AttachCurrent so
 * the processor follows it.
 */
#include "watermark/image_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "io/codec.h"
#include "io/codecs/layers/layer_file.h"
#include "io/format_registry.h"

namespace {

// Takes 64-bit sizes so callers check the extent before narrowing it to int.
bool SizeAcceptable(int64_t width, int64_t height) {
  return ImageSizeAcceptable(width, height);
}

// The layer's bitmap as 24-bit colour; converts in place when it is another format.
bool EnsureRgb(TIELayer& layer) {
  TIEBitmap& bmp = layer.Bitmap;
  // An empty bitmap passes as it is, so merging with an empty layer needs no conversion.
  if (bmp.IsEmpty() || bmp.PixelFormat() == ie24RGB) return true;
  return bmp.ConvertToPixelFormat(ie24RGB);
}

}  // namespace

// The weight of one pixel: its alpha byte, or 255 without an alpha channel, capped by the layer
// opacity; alpha 200 at opacity 128 gives 128. x and y must lie inside the bitmap.
int TIELayer::EffectiveAlpha(int x, int y) const {
  const TIEBitmap* alpha = Bitmap.AlphaChannelOrNull();
  const int a = alpha != nullptr ? alpha->ScanLine(y)[x] : 255;
  return std::min(a, Opacity);
}

namespace {
std::vector<std::unique_ptr<TIELayer>> OneLayer() {
  std::vector<std::unique_ptr<TIELayer>> layers;
  layers.push_back(std::make_unique<TIELayer>());
  return layers;
}
}  // namespace

// m_io is bound to layer 0's bitmap in the initialiser list, which needs m_layers built first.
// Layer 0's object stays in place: Move and Remove refuse index 0, merges keep the lower layer's
// object, and flattening and loading shrink the stack to it.
TImageEnView::TImageEnView() : m_layers(OneLayer()), m_io(m_layers.front()->Bitmap) {
  m_current = m_layers.front().get();
  m_proc.SetBackground(m_background);
  AttachCurrent();
}

// Stored here as well because merges and flattening fill with m_background.
void TImageEnView::SetBackground(TColor color) {
  m_background = color;
  m_proc.SetBackground(color);
}

void TImageEnView::AttachCurrent() {
  m_proc.AttachBitmap(&m_current->Bitmap);
}

// Linear search for m_current; 0 when it is not found.
int TImageEnView::LayersCurrent() const {
  for (size_t i = 0; i < m_layers.size(); ++i)
    if (m_layers[i].get() == m_current) return static_cast<int>(i);
  return 0;
}

// An index out of range is ignored and the current layer stays.
void TImageEnView::SetLayersCurrent(int index) {
  if (index < 0 || index >= LayersCount()) return;
  m_current = m_layers[static_cast<size_t>(index)].get();
  AttachCurrent();
}

// A blank layer with the current layer's size and pixel format, filled with 0, or with an empty
// bitmap when the current one is empty; -1 when allocation fails.
int TImageEnView::LayersAdd() {
  TIEBitmap bmp;
  const TIEBitmap& cur = m_current->Bitmap;
  if (!cur.IsEmpty()) {
    if (!bmp.Allocate(cur.Width(), cur.Height(), cur.PixelFormat())) return -1;
    bmp.Fill(0);
  }
  return LayersAdd(std::move(bmp));
}

// Hands the bitmap's content to a fresh layer through SwitchTo, pushes it on top, makes it current
// and returns its index; position and opacity keep TIELayer's defaults.
int TImageEnView::LayersAdd(TIEBitmap&& bitmap) {
  auto layer = std::make_unique<TIELayer>();
  bitmap.SwitchTo(layer->Bitmap);
  m_layers.push_back(std::move(layer));
  m_current = m_layers.back().get();
  AttachCurrent();
  return LayersCount() - 1;
}

// Reorders only above layer 0; bad or equal indices do nothing. With layers 0, 1, 2 a move from 1
// to 2 gives 0, 2, 1, and m_current follows the object it points to.
void TImageEnView::LayersMove(int from, int to) {
  const int n = LayersCount();
  if (from <= 0 || from >= n || to <= 0 || to >= n || from == to) return;
  auto layer = std::move(m_layers[static_cast<size_t>(from)]);
  m_layers.erase(m_layers.begin() + from);
  m_layers.insert(m_layers.begin() + to, std::move(layer));
}

// When the removed layer was current, the one below it becomes current.
void TImageEnView::LayersRemove(int index) {
  const int n = LayersCount();
  if (index <= 0 || index >= n) return;
  const bool wasCurrent = m_layers[static_cast<size_t>(index)].get() == m_current;
  m_layers.erase(m_layers.begin() + index);
  if (wasCurrent) {
    m_current = m_layers[static_cast<size_t>(std::max(0, index - 1))].get();
    AttachCurrent();
  }
}

// Lays the higher of the two layers over the lower one into a new RGB bitmap that covers both. The
// result goes into the lower layer's object and the higher layer is erased, so the order of the
// arguments does not matter. Both layers are first converted to RGB in place.
bool TImageEnView::LayersMerge(int index1, int index2) {
  const int n = LayersCount();
  if (index1 < 0 || index1 >= n || index2 < 0 || index2 >= n || index1 == index2) return false;
  const int lo = std::min(index1, index2);
  const int hi = std::max(index1, index2);
  TIELayer& l1 = Layer(lo);
  TIELayer& l2 = Layer(hi);
  if (!EnsureRgb(l1) || !EnsureRgb(l2)) return false;

  const int64_t x1 = l1.PosX, y1 = l1.PosY, w1 = l1.Bitmap.Width(), h1 = l1.Bitmap.Height();
  const int64_t x2 = l2.PosX, y2 = l2.PosY, w2 = l2.Bitmap.Width(), h2 = l2.Bitmap.Height();
  // A merge into layer 0 keeps the image's origin: the result starts at (0, 0).
  const int64_t left = lo == 0 ? 0 : std::min(x1, x2);
  const int64_t top = lo == 0 ? 0 : std::min(y1, y2);
  // Otherwise the union of both rectangles: a 10x10 layer at (5, 5) and a 4x4 layer at (12, 0)
  // span (5, 0) to (16, 15), 11x15. With layer 0 involved, anything left of or above 0 falls
  // outside.
  const int64_t right = std::max(x1 + w1, x2 + w2);
  const int64_t bottom = std::max(y1 + h1, y2 + h2);
  const int64_t width = right - left;
  const int64_t height = bottom - top;
  // Checked before the casts to int below.
  if (!SizeAcceptable(width, height)) return false;

  TIEBitmap result;
  if (!result.Allocate(static_cast<int>(width), static_cast<int>(height), ie24RGB)) return false;
  auto alpha = std::make_unique<TIEBitmap>();
  if (!alpha->Allocate(static_cast<int>(width), static_cast<int>(height), ie8g)) return false;

  // Pixels covered by neither layer take the background colour with alpha 0.
  const TRGB bg = TColor2TRGB(m_background);
  bool allOpaque = true;
  for (int64_t ry = 0; ry < height; ++ry) {
    const int64_t y = top + ry;
    const bool inRows1 = y >= y1 && y < y1 + h1;
    const bool inRows2 = y >= y2 && y < y2 + h2;
    const TRGB* row1 =
        inRows1 ? reinterpret_cast<const TRGB*>(l1.Bitmap.ScanLine(static_cast<int>(y - y1)))
                : nullptr;
    const TRGB* row2 =
        inRows2 ? reinterpret_cast<const TRGB*>(l2.Bitmap.ScanLine(static_cast<int>(y - y2)))
                : nullptr;
    TRGB* out = reinterpret_cast<TRGB*>(result.ScanLine(static_cast<int>(ry)));
    uint8_t* outA = alpha->ScanLine(static_cast<int>(ry));
    for (int64_t rx = 0; rx < width; ++rx) {
      const int64_t x = left + rx;
      const bool in1 = inRows1 && x >= x1 && x < x1 + w1;
      const bool in2 = inRows2 && x >= x2 && x < x2 + w2;
      TRGB c = bg;
      int a = 0;
      if (in1 && in2) {
        const TRGB c1 = row1[x - x1];
        const TRGB c2 = row2[x - x2];
        // Source-over: ao = a2 + a1(1 - a2), and each colour is weighted by its share and divided
        // by ao. With a1 = 1 and a2 = 0.5, ao = 1 and both colours count half.
        const double a1 =
            l1.EffectiveAlpha(static_cast<int>(x - x1), static_cast<int>(y - y1)) / 255.0;
        const double a2 =
            l2.EffectiveAlpha(static_cast<int>(x - x2), static_cast<int>(y - y2)) / 255.0;
        const double ao = a2 + a1 * (1 - a2);
        if (ao != 0) {
          auto mix = [&](uint8_t v1, uint8_t v2) {
            return ClampByte(RoundEvenInt((v2 * a2 + v1 * a1 * (1 - a2)) / ao));
          };
          c = TRGB{mix(c1.b, c2.b), mix(c1.g, c2.g), mix(c1.r, c2.r)};
        } else {
          // Both transparent: the upper colour is kept, with alpha 0.
          c = c2;
        }
        a = ClampByte(RoundEvenInt(ao * 255));
      } else if (in1) {
        c = row1[x - x1];
        a = l1.EffectiveAlpha(static_cast<int>(x - x1), static_cast<int>(y - y1));
      } else if (in2) {
        c = row2[x - x2];
        a = l2.EffectiveAlpha(static_cast<int>(x - x2), static_cast<int>(y - y2));
      }
      out[rx] = c;
      outA[rx] = static_cast<uint8_t>(a);
      // The alpha bitmap is attached only when some pixel is less than opaque.
      if (a != 255) allOpaque = false;
    }
  }

  // The lower layer's object takes the result, so layer 0 keeps its bitmap object.
  result.SwitchTo(l1.Bitmap);
  if (!allOpaque) {
    alpha->SetFull(false);
    l1.Bitmap.ReplaceAlphaChannel(std::move(alpha));
  }
  l1.PosX = static_cast<int>(left);
  l1.PosY = static_cast<int>(top);
  // The opacities are already folded into the pixels and alpha, so the merged layer is fully
  // opaque.
  l1.Opacity = 255;
  m_layers.erase(m_layers.begin() + hi);
  m_current = m_layers[static_cast<size_t>(lo)].get();
  AttachCurrent();
  return true;
}

// Blends a 24-bit layer onto a 24-bit canvas at (x, y), clipped to the canvas, with weight e =
// min(alpha, opacity): d += e(s - d) >> 8. If either bitmap has another format, nothing is drawn.
// At e = 255 with d = 0 and s = 255 this gives 254; only the opaque copy path reproduces s
// exactly.
void DrawLayerOnto(TIEBitmap& canvas, const TIELayer& layer, int64_t x, int64_t y) {
  const TIEBitmap& src = layer.Bitmap;
  if (src.IsEmpty() || canvas.IsEmpty()) return;
  if (src.PixelFormat() != ie24RGB || canvas.PixelFormat() != ie24RGB) return;
  const int64_t x0 = std::max<int64_t>(0, x);
  const int64_t y0 = std::max<int64_t>(0, y);
  const int64_t x1 = std::min<int64_t>(canvas.Width(), x + src.Width());
  const int64_t y1 = std::min<int64_t>(canvas.Height(), y + src.Height());
  // The layer does not overlap the canvas.
  if (x0 >= x1 || y0 >= y1) return;
  const TIEBitmap* alpha = src.AlphaChannelOrNull();
  const int opacity = std::clamp(layer.Opacity, 0, 255);
  const size_t count = static_cast<size_t>(x1 - x0);
  for (int64_t cy = y0; cy < y1; ++cy) {
    const int sy = static_cast<int>(cy - y);
    // Where the clipped row starts inside the layer: x = -3 gives x0 = 0 and sx = 3.
    const int sx = static_cast<int>(x0 - x);
    uint8_t* d = canvas.ScanLine(static_cast<int>(cy)) + x0 * 3;
    const uint8_t* s = src.ScanLine(sy) + static_cast<int64_t>(sx) * 3;
    if (alpha == nullptr && opacity == 255) {
      std::memcpy(d, s, count * 3);
      continue;
    }
    const uint8_t* a = alpha != nullptr ? alpha->ScanLine(sy) + sx : nullptr;
    for (size_t i = 0; i < count; ++i, d += 3, s += 3) {
      const int e = a != nullptr ? std::min<int>(a[i], opacity) : opacity;
      // Arithmetic shift: a floor also for a negative difference.
      d[0] = static_cast<uint8_t>(d[0] + ((e * (s[0] - d[0])) >> 8));
      d[1] = static_cast<uint8_t>(d[1] + ((e * (s[1] - d[1])) >> 8));
      d[2] = static_cast<uint8_t>(d[2] + ((e * (s[2] - d[2])) >> 8));
    }
  }
}

// Flattens the whole stack onto a canvas filled with the background and large enough for every
// layer. Layer 0 counts as lying at (0, 0) whatever its position. The result becomes layer 0 with
// opacity 255, and all other layers are dropped.
bool TImageEnView::LayersMergeAll() {
  const TIELayer& base = Layer(0);
  // A lone, opaque layer 0 is already flat; keep its pixel format as it is.
  if (LayersCount() == 1 && base.PosX == 0 && base.PosY == 0 && base.Opacity >= 255 &&
      !base.Bitmap.HasAlphaChannel())
    return true;
  for (auto& layer : m_layers)
    if (!EnsureRgb(*layer)) return false;

  // The bounds start as layer 0's rectangle and grow for each higher layer. A 100x80 base with a
  // 30x30 layer at (-10, 70) gives (-10, 0) to (100, 100), so the canvas is 110x100.
  int64_t left = 0, top = 0;
  int64_t right = base.Bitmap.Width(), bottom = base.Bitmap.Height();
  for (size_t i = 1; i < m_layers.size(); ++i) {
    const TIELayer& l = *m_layers[i];
    left = std::min<int64_t>(left, l.PosX);
    top = std::min<int64_t>(top, l.PosY);
    right = std::max<int64_t>(right, int64_t{l.PosX} + l.Bitmap.Width());
    bottom = std::max<int64_t>(bottom, int64_t{l.PosY} + l.Bitmap.Height());
  }
  const int64_t width = right - left;
  const int64_t height = bottom - top;
  if (!SizeAcceptable(width, height)) return false;

  TIEBitmap canvas;
  if (!canvas.Allocate(static_cast<int>(width), static_cast<int>(height), ie24RGB)) return false;
  canvas.Fill(ResolveColor(m_background));
  // The shift by -left and -top brings negative positions into the canvas; layers are drawn in
  // stack order, so higher ones cover lower ones.
  DrawLayerOnto(canvas, base, -left, -top);
  for (size_t i = 1; i < m_layers.size(); ++i) {
    const TIELayer& l = *m_layers[i];
    DrawLayerOnto(canvas, l, int64_t{l.PosX} - left, int64_t{l.PosY} - top);
  }

  TIELayer& flat = *m_layers.front();
  canvas.SwitchTo(flat.Bitmap);
  flat.PosX = flat.PosY = 0;
  flat.Opacity = 255;
  m_layers.resize(1);
  m_current = &flat;
  AttachCurrent();
  return true;
}

// Compares the extension exactly as IEExtractExtension returns it; 0 means an ordinary image file.
int LayerFileType(std::string_view fileName) {
  const std::string ext = IEExtractExtension(fileName);
  if (ext == ".iev") return ioIEV;
  if (ext == ".lyr") return ioLYR;
  if (ext == ".all") return ioALL;
  return 0;
}

void TImageEnView::LoadFromFile(const std::string& fileName) {
  if (LayerFileType(fileName) == 0) {
    // Loads straight into layer 0's bitmap; the stack itself is not touched here.
    m_io.LoadFromFile(fileName);
    return;
  }
  // Runs once the file's bytes are in memory, so a file that cannot be opened leaves the stack
  // alone; `bmp` is layer 0's bitmap, already emptied by the reader/writer.
  m_io.LoadFromFile(fileName, [this](std::span<const uint8_t> data, TIEBitmap& bmp,
                                     TIOParamsVals& params, const TCodecProgress& progress) {
    std::vector<TLayerFileLayer> layers;
    const CodecStatus st = ReadLayerFile(data, layers, progress);
    // The stack is reset to layer 0 even when reading fails; any layers that were read are still
    // installed and the status is passed back.
    m_layers.resize(1);
    TIELayer& base = *m_layers.front();
    base.PosX = base.PosY = 0;
    base.Opacity = 255;
    m_current = &base;
    AttachCurrent();
    if (layers.empty()) return st;
    // The first layer read fills layer 0 through the bitmap handed in, and its position stays (0,
    // 0).
    layers.front().bitmap->SwitchTo(bmp);
    base.Opacity = layers.front().opacity;
    for (size_t i = 1; i < layers.size(); ++i) {
      TIELayer& added = Layer(LayersAdd(std::move(*layers[i].bitmap)));
      added.PosX = layers[i].posX;
      added.PosY = layers[i].posY;
      added.Opacity = layers[i].opacity;
    }
    // LayersAdd made each added layer current, so layer 0 is selected again.
    SetLayersCurrent(0);
    // The size reported is layer 0's; the image count is the number of layers read.
    params.WIDTH = bmp.Width();
    params.HEIGHT = bmp.Height();
    params.SetImageCount(static_cast<int32_t>(layers.size()));
    return st;
  });
}

void TImageEnView::SaveToFile(const std::string& fileName) {
  const int fileType = LayerFileType(fileName);
  if (fileType == 0) {
    m_io.SaveToFile(fileName);
    return;
  }
  // Layer files get every layer's bitmap, position and opacity in stack order; the bitmap argument
  // is not used.
  m_io.SaveToFile(fileName, [this, fileType](std::vector<uint8_t>& out, const TIEBitmap&,
                                             TIOParamsVals&, const TCodecProgress& progress) {
    std::vector<TLayerFileSource> sources;
    sources.reserve(m_layers.size());
    for (const auto& l : m_layers) sources.push_back({&l->Bitmap, l->PosX, l->PosY, l->Opacity});
    return WriteLayerFile(out, sources, fileType, progress);
  });
}

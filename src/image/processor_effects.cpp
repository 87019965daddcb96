// Distortion and correction effects, and the morphological filter.
//
// All of them work on 24-bit images only and leave the alpha channel alone. The rounding of each
// effect is part of its result (ties to even, truncation toward zero, fixed evaluation order of
// the real-number expressions), so the arithmetic below is written out in exactly that order.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>

#include "image/processor.h"

namespace {

constexpr TIEPixelFormatSet k24Only = PixelFormatBit(ie24RGB);

// A work array that reports failure instead of throwing.
template <class T>
std::unique_ptr<T[]> TryAllocate(int64_t count) {
  if (count < 0 || count > TIEBitmap::kMaxBlockBytes / static_cast<int64_t>(sizeof(T))) {
    return nullptr;
  }
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count > 0 ? count : 1)]);
}

// trunc(v) clamped into 0..hi. NaN and values far beyond the int range land on a bound instead of
// reaching an undefined conversion.
inline int TruncClamp(double v, int hi) {
  if (!(v > 0)) return 0;
  if (v >= hi) return hi;
  return static_cast<int>(v);
}

inline int ClampInt(int64_t v, int lo, int hi) {
  return static_cast<int>(v < lo ? lo : (v > hi ? hi : v));
}

// Percentage after `done` of `total` steps, truncated.
inline int Percent(int64_t done, int64_t total) {
  return total > 0 ? static_cast<int>(done * 100 / total) : 0;
}

// ---------------------------------------------------------------------------------------------
// Bump mapping light table: L(i, j) = trunc(256 * max(0, 1 - sqrt(u^2 + v^2))) with
// u = (i - 128) / 128, v = (j - 128) / 128; the centre takes the mean of its diagonal neighbours
// (253) so that the brightest spot is not a lone 256.
struct TLightTable {
  std::array<uint16_t, 256 * 256> values{};
  TLightTable() {
    for (int i = 0; i < 256; ++i) {
      for (int j = 0; j < 256; ++j) {
        const double u = (i - 128) / 128.0;
        const double v = (j - 128) / 128.0;
        const double l = 256.0 * std::max(0.0, 1.0 - std::sqrt(u * u + v * v));
        values[i * 256 + j] = static_cast<uint16_t>(Trunc(l));
      }
    }
    values[128 * 256 + 128] =
        static_cast<uint16_t>((values[129 * 256 + 129] + values[127 * 256 + 127]) / 2);
  }
};

const TLightTable& LightTable() {
  static const TLightTable table;
  return table;
}

constexpr int kMaxLight = 256;  // table values lie in 0..256 (in fact 0..254)

// Lens refraction of one axis coordinate q at depth z with index n.
inline double Refract(double q, double z, double n) {
  const double t1 = std::numbers::pi / 2 - std::acos(q / std::sqrt(q * q + z * z));
  const double t2 = std::asin(std::sin(t1) / n);
  return q - z * std::tan(t1 - t2);
}

// ---------------------------------------------------------------------------------------------
// Morphological filter: van Herk / Gil-Werman running extremum. A line of `count` elements, each
// `stride` bytes (one pixel for rows, a strip of pixels for columns), already extended by the
// window radius on both sides. For every output element i the extremum of elements i..i+k-1 is
// max(h[i], g[i+k-1]) (or min), where g runs forward and h backward inside blocks of k elements.
// Cost per element is constant whatever the window size.
struct TMaxOp {
  static uint8_t Apply(uint8_t a, uint8_t b) { return a > b ? a : b; }
};
struct TMinOp {
  static uint8_t Apply(uint8_t a, uint8_t b) { return a < b ? a : b; }
};

// Byte-wise combination in fixed chunks: a constant inner trip count lets the compiler use
// vector instructions even at -O2, whose cost model skips loops of unknown length.
constexpr int64_t kChunk = 32;

template <class Op>
void CombineBytes(uint8_t* __restrict dst, const uint8_t* __restrict a, const uint8_t* __restrict b,
                  int64_t n) {
  int64_t i = 0;
  for (; i + kChunk <= n; i += kChunk) {
    for (int64_t j = 0; j < kChunk; ++j) dst[i + j] = Op::Apply(a[i + j], b[i + j]);
  }
  for (; i < n; ++i) dst[i] = Op::Apply(a[i], b[i]);
}

template <class Op>
void CombineInto(uint8_t* __restrict dst, const uint8_t* __restrict b, int64_t n) {
  int64_t i = 0;
  for (; i + kChunk <= n; i += kChunk) {
    for (int64_t j = 0; j < kChunk; ++j) dst[i + j] = Op::Apply(dst[i + j], b[i + j]);
  }
  for (; i < n; ++i) dst[i] = Op::Apply(dst[i], b[i]);
}

// ext holds `padded` elements (a multiple of k, the tail repeats the last real element);
// writes `outCount` elements into out. Windows of up to `directMax` elements are combined
// directly, element by element: k - 1 vectorised passes beat the three passes of the block
// method there.
template <class Op>
void RunningExtremum(const uint8_t* ext, int64_t padded, int64_t k, int stride, uint8_t* g,
                     uint8_t* h, uint8_t* out, int outCount, int64_t directMax) {
  const size_t s = static_cast<size_t>(stride);
  const int64_t outBytes = outCount * static_cast<int64_t>(s);
  if (k <= directMax) {
    std::memcpy(out, ext, static_cast<size_t>(outBytes));
    for (int64_t t = 1; t < k; ++t) CombineInto<Op>(out, ext + t * s, outBytes);
    return;
  }
  // Forward and backward runs inside each block. Wide elements (column strips) combine whole
  // elements with vector instructions; narrow ones (pixels) run byte by byte, byte j depending
  // on byte j - s, the same channel of the previous element.
  const int64_t blockBytes = k * static_cast<int64_t>(s);
  const int64_t st = static_cast<int64_t>(s);
  const bool wide = st >= kChunk;
  for (int64_t block = 0; block < padded * st; block += blockBytes) {
    const int64_t last = block + blockBytes - st;
    std::memcpy(g + block, ext + block, s);
    std::memcpy(h + last, ext + last, s);
    if (wide) {
      for (int64_t j = block + st; j <= last; j += st)
        CombineBytes<Op>(g + j, g + j - st, ext + j, st);
      for (int64_t j = last - st; j >= block; j -= st)
        CombineBytes<Op>(h + j, h + j + st, ext + j, st);
    } else {
      for (int64_t j = block + st; j < block + blockBytes; ++j) g[j] = Op::Apply(g[j - st], ext[j]);
      for (int64_t j = last - 1; j >= block; --j) h[j] = Op::Apply(h[j + st], ext[j]);
    }
  }
  CombineBytes<Op>(out, h, g + (k - 1) * st, outBytes);
}

// Largest windows combined directly rather than by blocks (rows are narrow, so the block method's
// byte recurrences cost more there).
constexpr int64_t kRowDirectMax = 31;
constexpr int64_t kColumnDirectMax = 5;

// Pixels per column strip of the vertical pass: wide enough for vector loads, small enough that
// the strip of a tall image stays in cache.
constexpr int kStripPixels = 64;

struct TMorphWork {
  std::unique_ptr<uint8_t[]> ext, g, h, out;
};

// One pass (horizontal then vertical) of the running maximum or minimum, in place.
template <class Op>
void MorphPass(TIEBitmap& bmp, int r, TMorphWork& work, const std::function<void()>& step) {
  const int w = bmp.Width();
  const int ht = bmp.Height();
  const int64_t k = 2 * int64_t{r} + 1;

  // Rows: elements are pixels.
  {
    const int64_t padded = (w + 2 * int64_t{r} + k - 1) / k * k;
    uint8_t* ext = work.ext.get();
    for (int y = 0; y < ht; ++y) {
      uint8_t* row = bmp.ScanLine(y);
      for (int64_t i = 0; i < r; ++i) std::memcpy(ext + 3 * i, row, 3);
      std::memcpy(ext + 3 * int64_t{r}, row, static_cast<size_t>(w) * 3);
      for (int64_t i = int64_t{r} + w; i < padded; ++i) {
        std::memcpy(ext + 3 * i, row + 3 * (w - 1), 3);
      }
      RunningExtremum<Op>(ext, padded, k, 3, work.g.get(), work.h.get(), row, w, kRowDirectMax);
      step();
    }
  }
  // Columns, in strips of kStripPixels pixels: elements are strip rows.
  {
    const int64_t padded = (ht + 2 * int64_t{r} + k - 1) / k * k;
    for (int x0 = 0; x0 < w; x0 += kStripPixels) {
      const int stripBytes = 3 * std::min(kStripPixels, w - x0);
      const size_t s = static_cast<size_t>(stripBytes);
      uint8_t* ext = work.ext.get();
      for (int64_t i = 0; i < padded; ++i) {
        const int y = ClampInt(i - r, 0, ht - 1);
        std::memcpy(ext + i * s, bmp.ScanLine(y) + 3 * x0, s);
      }
      RunningExtremum<Op>(ext, padded, k, stripBytes, work.g.get(), work.h.get(), work.out.get(),
                          ht, kColumnDirectMax);
      for (int y = 0; y < ht; ++y) std::memcpy(bmp.ScanLine(y) + 3 * x0, work.out.get() + y * s, s);
      step();
    }
  }
}

}  // namespace

void ZUzizuVaZire::BumpMapping(int lightX, int lightY, int width, int height, int mixing,
                               TRGB color) {
  if (width == 0 || height == 0) return;
  if (!Prepare(k24Only)) return;
  TIEBitmap& bmp = *m_bitmap;
  const int w = bmp.Width();
  const int ht = bmp.Height();

  // Three rolling gray rows (above, current, below), the horizontal light offsets, and per
  // channel the result for every (light, input) pair: the channel rule has only these two
  // variables once mixing and the colour are fixed.
  auto grayRows = TryAllocate<uint8_t>(int64_t{3} * w);
  auto offsetX = TryAllocate<int32_t>(w);
  auto mixTable = TryAllocate<uint8_t>(int64_t{3} * (kMaxLight + 1) * 256);
  if (!grayRows || !offsetX || !mixTable) return;

  const double keep = static_cast<double>(mixing);
  const uint8_t colour[3] = {color.b, color.g, color.r};
  for (int ch = 0; ch < 3; ++ch) {
    for (int l = 0; l <= kMaxLight; ++l) {
      const double light = static_cast<double>(l) * (100.0 - keep) / 100.0 * colour[ch] / 255.0;
      uint8_t* t = mixTable.get() + (ch * (kMaxLight + 1) + l) * 256;
      for (int c = 0; c < 256; ++c) {
        const double v = RoundEven(static_cast<double>(c) * keep / 100.0 + light);
        t[c] = v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<uint8_t>(v));
      }
    }
  }

  // The light term of nx: 128 - trunc((x - light x) / width * 128). Kept within +-512: with a
  // gradient of at most +-255 anything beyond clamps to the same 0 or 255.
  auto lightOffset = [](int pos, int light, int extent) {
    const double t = std::trunc((static_cast<double>(pos) - light) / extent * 128.0);
    return static_cast<int32_t>(std::clamp(128.0 - t, -512.0, 512.0));
  };
  for (int x = 0; x < w; ++x) offsetX[x] = lightOffset(x, lightX, width);

  auto grayRow = [&](int y, uint8_t* dst) {
    const uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) dst[x] = static_cast<uint8_t>(GrayOf(p[2], p[1], p[0]));
  };
  uint8_t* above = grayRows.get();
  uint8_t* cur = above + w;
  uint8_t* below = cur + w;
  grayRow(0, cur);
  std::memcpy(above, cur, static_cast<size_t>(w));

  const uint16_t* light = LightTable().values.data();
  const uint8_t* tb = mixTable.get();
  const uint8_t* tg = tb + (kMaxLight + 1) * 256;
  const uint8_t* tr = tg + (kMaxLight + 1) * 256;
  for (int y = 0; y < ht; ++y) {
    // The row below is read before this row is rewritten; the row above was saved earlier.
    if (y + 1 < ht) {
      grayRow(y + 1, below);
    } else {
      std::memcpy(below, cur, static_cast<size_t>(w));
    }
    const int offsetY = lightOffset(y, lightY, height);
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const int gx = cur[x + 1 < w ? x + 1 : x] - cur[x > 0 ? x - 1 : x];
      const int gy = below[x] - above[x];
      const int nx = ClampByte(gx + offsetX[x]);
      const int ny = ClampByte(gy + offsetY);
      const int l = light[nx * 256 + ny];
      p[0] = tb[l * 256 + p[0]];
      p[1] = tg[l * 256 + p[1]];
      p[2] = tr[l * 256 + p[2]];
    }
    std::swap(above, cur);  // old current becomes the row above
    std::swap(cur, below);  // the row below becomes current; its old buffer is reused
    if (HasProgress()) DoProgress(Percent(y, ht));
  }
  Changed();
}

void ZUzizuVaZire::Lens(int centerX, int centerY, int width, int height, double refraction) {
  // NaN is as meaningless an index as one between -1 and 1.
  if (std::isnan(refraction) || (refraction > -1 && refraction < 1)) return;
  if (!Prepare(k24Only)) return;
  TIEBitmap& bmp = *m_bitmap;
  const int imgW = bmp.Width();
  const int imgH = bmp.Height();
  const int x1 = ClampInt(int64_t{centerX} - width / 2, 0, imgW - 1);
  const int x2 = ClampInt(int64_t{centerX} + width / 2, 0, imgW - 1);
  const int y1 = ClampInt(int64_t{centerY} - height / 2, 0, imgH - 1);
  const int y2 = ClampInt(int64_t{centerY} + height / 2, 0, imgH - 1);
  const int w = x2 - x1;
  const int h = y2 - y1;
  if (w <= 0 || h <= 0) return;

  // The result box, first a copy of the box so that points outside the ellipse keep their pixel;
  // the image itself stays unchanged until the box is copied back.
  TIEBitmap result(w, h, ie24RGB);
  auto srcRows = TryAllocate<const uint8_t*>(imgH);
  auto dstRows = TryAllocate<uint8_t*>(h);
  if (result.IsEmpty() || !srcRows || !dstRows) return;
  bmp.CopyRectTo(result, x1, y1, 0, 0, w, h);
  for (int y = 0; y < imgH; ++y) srcRows[y] = bmp.ScanLine(y);
  for (int j = 0; j < h; ++j) dstRows[j] = result.ScanLine(j);

  const double a = w / 2.0;
  const double b = h / 2.0;
  const double r = std::min(a, b);
  const double n = std::fabs(refraction);
  // Column w-1-i has m negated exactly and row h-1-j has o negated exactly (all small multiples
  // of 0.5), so the four mirror points share the ellipse test and the depth z, and each refracted
  // coordinate serves two of them. Computing them together halves the trigonometry and gives the
  // same bytes as evaluating every point on its own.
  auto put = [&](int i, int j, double mr, double orr) {
    const int sx = std::min(x1 + TruncClamp(mr + a, imgW - 1), imgW - 1);
    const int sy = std::min(y1 + TruncClamp(-orr + b, imgH - 1), imgH - 1);
    std::memcpy(dstRows[j] + 3 * i, srcRows[sy] + 3 * sx, 3);
  };
  int columnsDone = 0;
  for (int i = 0; i <= (w - 1) / 2; ++i) {
    const int i2 = w - 1 - i;
    const double m = i - a + 0.5;
    for (int j = 0; j <= (h - 1) / 2; ++j) {
      const int j2 = h - 1 - j;
      const double o = -(j - b) - 0.5;
      // Strictly inside the ellipse: refracted; elsewhere the box keeps its own pixel.
      if (!(b * b - b * b * m * m / (a * a) > o * o)) continue;
      // Rounding may leave the depth term a hair below zero right at the rim.
      const double depth = std::max(0.0, (1 - m * m / (a * a) - o * o / (b * b)) * r * r);
      double z = std::sqrt(depth);
      if (refraction < 0) z = -z;
      const double mr = Refract(m, z, n);
      const double orr = Refract(o, z, n);
      put(i, j, mr, orr);
      const double orr2 = j2 != j ? Refract(-o, z, n) : orr;
      if (j2 != j) put(i, j2, mr, orr2);
      if (i2 != i) {
        const double mr2 = Refract(-m, z, n);
        put(i2, j, mr2, orr);
        if (j2 != j) put(i2, j2, mr2, orr2);
      }
    }
    // Columns i and w-1-i are both done; report them as two processed columns.
    if (HasProgress()) {
      DoProgress(Percent(columnsDone++, w));
      if (i2 != i) DoProgress(Percent(columnsDone++, w));
    }
  }
  result.CopyRectTo(bmp, 0, 0, x1, y1, w, h);
  Changed();
}

void ZUzizuVaZire::Wave(int amplitude, int wavelength, int phase, bool reflective) {
  if (amplitude == 0 || wavelength == 0) return;
  // The 2x2 neighbourhood of the interpolation does not exist on a single row or column.
  if (m_bitmap == nullptr || m_bitmap->Width() < 2 || m_bitmap->Height() < 2) return;
  if (!Prepare(k24Only)) return;
  TIEBitmap& bmp = *m_bitmap;
  const int w = bmp.Width();
  const int ht = bmp.Height();

  TIEBitmap source;
  if (!source.AssignImage(bmp) || source.IsEmpty()) return;

  const double cx = (w - 1) / 2.0;
  const double cy = (ht - 1) / 2.0;
  double fx = 1;
  double fy = 1;
  if (w > ht) fy = static_cast<double>(w) / ht;
  if (ht > w) fx = static_cast<double>(ht) / w;
  const double period = 2.0 * wavelength;
  const double phi = phase * std::numbers::pi / 180;
  const double amp = amplitude;
  // The sine of column w-1-x equals that of column x: its dx is exactly -dx.
  auto sines = TryAllocate<double>(w);
  if (!sines) return;

  // Rows are counted from the bottom here: result row r is image row ht - 1 - r.
  for (int r = 0; r < ht; ++r) {
    uint8_t* dst = bmp.ScanLine(ht - 1 - r);
    const double dy = (r - cy) * fy;
    for (int x = 0; x <= (w - 1) / 2; ++x) {
      const double dx = (x - cx) * fx;
      const double d = std::sqrt(dx * dx + dy * dy);
      sines[x] = sines[w - 1 - x] = std::sin(d / period * 2 * std::numbers::pi + phi);
    }
    for (int x = 0; x < w; ++x, dst += 3) {
      const double dx = (x - cx) * fx;
      const double s = sines[x];
      double sx;
      double sy;
      if (reflective) {
        const double k = std::fabs(s) * amp;
        sx = cx + dx * k / fx;
        sy = cy + dy * k / fy;
      } else {
        const double e = s * amp;
        sx = (e + dx) / fx + cx;
        sy = (e + dy) / fy + cy;
      }
      const int ix = TruncClamp(sx, w - 2);
      const int iy = TruncClamp(sy, ht - 2);
      double fu = sx - std::trunc(sx);
      double fv = sy - std::trunc(sy);
      if (fu < 0) fu += 1;
      if (fv < 0) fv += 1;
      const uint8_t* lower = source.ScanLine(ht - 1 - iy) + 3 * ix;
      const uint8_t* upper = source.ScanLine(ht - 2 - iy) + 3 * ix;
      for (int c = 0; c < 3; ++c) {
        const double v = (1 - fv) * ((1 - fu) * lower[c] + fu * lower[c + 3]) +
                         fv * ((1 - fu) * upper[c] + fu * upper[c + 3]);
        dst[c] = ClampByte(Trunc(v));
      }
    }
    if (HasProgress()) DoProgress(Percent(r, ht));
  }
  Changed();
}

void ZUzizuVaZire::RemoveRedEyes() {
  if (!Prepare(k24Only)) return;
  TIEBitmap& bmp = *m_bitmap;
  const int w = bmp.Width();
  const int ht = bmp.Height();

  // k = sqrt(B / G) (or sqrt(B) for G below 2) limited to 0.5..1.5, for every (G, B) pair.
  auto kTable = TryAllocate<double>(256 * 256);
  if (!kTable) return;
  for (int g = 0; g < 256; ++g) {
    for (int b = 0; b < 256; ++b) {
      const double q = g >= 2 ? static_cast<double>(b) / g : static_cast<double>(b);
      kTable[g * 256 + b] = std::clamp(std::sqrt(q), 0.5, 1.5);
    }
  }

  for (int y = 0; y < ht; ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const int bl = p[0];
      const int gr = p[1];
      const int rd = p[2];
      const int sum = std::max(gr + bl, 1);
      // With k at most 1.5, R / (G + B) must exceed 0.46 to pass 0.7; skip the clear misses.
      if (3 * rd <= sum) continue;
      const double redness = static_cast<double>(rd) / sum * kTable[gr * 256 + bl];
      if (!(redness > 0.7)) continue;
      const double base = std::max(0.0, 1.775 - (0.75 * redness + 0.25));
      const double f = base * base;
      p[2] = ClampByte(RoundEvenInt(rd * f));
      p[0] = ClampByte(RoundEvenInt(bl * (1 - (1 - f) / 2)));
      p[1] = ClampByte(RoundEvenInt(gr * (1 - (1 - f) / 4)));
    }
    if (HasProgress()) DoProgress(Percent(y, ht));
  }
  Changed();
}

void ZUzizuVaZire::MorphFilter(int windowSize, int op) {
  if (op < 0 || op > 3) return;
  int radius = windowSize / 2;
  if (radius <= 0) return;
  if (!Prepare(k24Only)) return;
  TIEBitmap& bmp = *m_bitmap;
  const int w = bmp.Width();
  const int ht = bmp.Height();
  // With edges repeated, a window reaching past the whole image in both directions sees the same
  // pixels as one that just covers it; capping keeps the work buffers proportional to the image.
  radius = std::min(radius, std::max(w, ht));
  const int64_t k = 2 * int64_t{radius} + 1;

  // Work lines long enough for either direction: the longer side plus the window on both ends,
  // rounded up to whole blocks, each element one pixel (rows) or one strip (columns).
  const int64_t rowElems = (int64_t{w} + 2 * radius + k - 1) / k * k;
  const int64_t colElems = (int64_t{ht} + 2 * radius + k - 1) / k * k;
  const int64_t bytes = std::max(rowElems * 3, colElems * 3 * kStripPixels);
  TMorphWork work;
  work.ext = TryAllocate<uint8_t>(bytes);
  work.g = TryAllocate<uint8_t>(bytes);
  work.h = TryAllocate<uint8_t>(bytes);
  work.out = TryAllocate<uint8_t>(int64_t{ht} * 3 * kStripPixels);
  if (!work.ext || !work.g || !work.h || !work.out) return;

  const int passes = op < 2 ? 1 : 2;
  const int64_t stepsPerPass = ht + (int64_t{w} + kStripPixels - 1) / kStripPixels;
  int64_t done = 0;
  const std::function<void()> step = [&] {
    ++done;
    if (HasProgress()) DoProgress(Percent(done, passes * stepsPerPass));
  };
  switch (op) {
    case 0:
      MorphPass<TMaxOp>(bmp, radius, work, step);
      break;
    case 1:
      MorphPass<TMinOp>(bmp, radius, work, step);
      break;
    case 2:
      MorphPass<TMinOp>(bmp, radius, work, step);
      MorphPass<TMaxOp>(bmp, radius, work, step);
      break;
    default:
      MorphPass<TMaxOp>(bmp, radius, work, step);
      MorphPass<TMinOp>(bmp, radius, work, step);
      break;
  }
  Changed();
}

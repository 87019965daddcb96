// Convolution filters: separable Gaussian blur in 16.16 fixed point, unsharp masking against a
// local mean, and 3x3 kernels with the named preset list.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "image/processor.h"

namespace {

struct NamedFilter {
  TGraphFilter filter;
  std::string name;
};

TGraphFilter MakeFilter(std::initializer_list<int32_t> values, int32_t divisor) {
  TGraphFilter f;
  auto it = values.begin();
  for (auto& row : f.Values)
    for (int32_t& v : row) v = *it++;
  f.Divisor = divisor;
  return f;
}

std::vector<NamedFilter>& FilterList() {
  static std::vector<NamedFilter> list = {
      {MakeFilter({0, 0, 0, 0, 1, 0, 0, 0, 0}, 0), "None"},
      {MakeFilter({1, 1, 1, 1, 1, 1, 1, 1, 1}, 9), "Blur"},
      {MakeFilter({1, 1, 1, 1, -8, 1, 1, 1, 1}, 1), "Edges"},
      {MakeFilter({-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1), "Emboss"},
      {MakeFilter({0, -1, 0, -1, 5, -1, 0, -1, 0}, 1), "High Pass 1"},
      {MakeFilter({-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1), "High Pass 2"},
      {MakeFilter({1, -2, 1, -2, 5, -2, 1, -2, 1}, 1), "High Pass 3"},
      {MakeFilter({1, 1, 1, 1, 1, 1, 1, 1, 1}, 10), "Low Pass 1"},
      {MakeFilter({1, 2, 1, 2, 4, 2, 1, 2, 1}, 16), "Low Pass 2"},
  };
  return list;
}

template <typename T>
bool TryResize(std::vector<T>& v, size_t n) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// Copies a row of `width` pixels of `stride` bytes into dst, with `pad` copies of the first pixel
// before it and `pad` copies of the last pixel after it.
void LoadPadded(const uint8_t* src, int width, int stride, int pad, uint8_t* dst) {
  const size_t s = static_cast<size_t>(stride);
  const size_t bytes = static_cast<size_t>(width) * s;
  std::memcpy(dst + static_cast<size_t>(pad) * s, src, bytes);
  for (int k = 0; k < pad; ++k) {
    std::memcpy(dst + static_cast<size_t>(k) * s, src, s);
    std::memcpy(dst + static_cast<size_t>(pad) * s + bytes + static_cast<size_t>(k) * s,
                src + bytes - s, s);
  }
}

// The blur's weights are symmetric (w(-k) == w(k) exactly), so each tap pair shares one multiply:
// acc[i] = W0 * c[i] + sum_k W(k) * (before_k[i] + after_k[i]), out = (acc + 32768) >> 16.
// All weights but W0 are below 32768 and W0 is at most 65535 (a W0 of 65536 leaves no other
// weight and is handled as the identity), so 16-bit operands and 32-bit unsigned sums are exact:
// the sum is at most 255 * 65637. The weights sum to about 65536, so the result never exceeds
// 255. Work goes in blocks that keep the accumulators in the first-level cache.
constexpr int kBlurBlock = 1024;

// Taps of one output row: `centre` and, for k = 1..r, the pair before[k-1] / after[k-1].
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void BlurTaps(const uint8_t* centre, const uint8_t* const* before, const uint8_t* const* after,
              const uint16_t* weight, int r, ptrdiff_t n, uint8_t* out) {
  uint32_t acc[kBlurBlock];
  for (ptrdiff_t start = 0; start < n; start += kBlurBlock) {
    const int len = static_cast<int>(std::min<ptrdiff_t>(kBlurBlock, n - start));
    const uint8_t* c = centre + start;
    const uint32_t w0 = weight[0];
    for (int i = 0; i < len; ++i) acc[i] = w0 * c[i];
    for (int k = 1; k <= r; ++k) {
      const uint16_t wk = weight[k];
      if (wk == 0) continue;
      const uint8_t* a = before[k - 1] + start;
      const uint8_t* b = after[k - 1] + start;
      for (int i = 0; i < len; ++i)
        acc[i] += static_cast<uint32_t>(static_cast<uint16_t>(a[i] + b[i]) * uint32_t{wk});
    }
    uint8_t* o = out + start;
    for (int i = 0; i < len; ++i) o[i] = static_cast<uint8_t>((acc[i] + 32768) >> 16);
  }
}

}  // namespace

int IEGetFiltersCount() {
  return static_cast<int>(FilterList().size());
}

TGraphFilter IEGetFilter(int index) {
  const auto& list = FilterList();
  if (index < 0 || index >= static_cast<int>(list.size())) return TGraphFilter{};
  return list[static_cast<size_t>(index)].filter;
}

std::string IEGetFilterName(int index) {
  const auto& list = FilterList();
  if (index < 0 || index >= static_cast<int>(list.size())) return {};
  return list[static_cast<size_t>(index)].name;
}

void IEAddNewFilter(const TGraphFilter& filter, const std::string& name) {
  FilterList().push_back({filter, name});
}

void ZUzizuVaZire::Blur(double sigma) {
  if (!(sigma > 0) || std::isinf(sigma)) return;
  if (!Prepare(PixelFormatBit(ie8g) | PixelFormatBit(ie24RGB))) return;
  TIEBitmap& bmp = *m_bitmap;
  const int w = bmp.Width(), h = bmp.Height();
  const int stride = bmp.PixelFormat() == ie24RGB ? 3 : 1;

  // Kernel over k = -100..100, normalised to 65536 and rounded half to even.
  constexpr int kMaxRadius = 100;
  double wf[kMaxRadius + 1];
  double total = 0;
  for (int k = -kMaxRadius; k <= kMaxRadius; ++k) {
    const double q = k / sigma;
    const double v = std::exp(-(q * q) / 2);
    if (k >= 0) wf[k] = v;
    total += v;
  }
  int32_t weight[kMaxRadius + 1];
  for (int k = 0; k <= kMaxRadius; ++k)
    weight[k] = static_cast<int32_t>(RoundEvenInt(wf[k] * 65536 / total));
  int r = kMaxRadius;
  while (r > 1 && weight[r] == 0) --r;

  const double step = 100.0 / (static_cast<double>(h) + w);
  auto reportRows = [&](int y) {
    if (HasProgress()) DoProgress(static_cast<int>(y * step));
  };
  auto reportColumns = [&](int from, int to) {
    if (HasProgress())
      for (int x = from; x < to; ++x)
        DoProgress(static_cast<int>((static_cast<double>(h) + x) * step));
  };
  if (weight[0] > 65535) {
    // A single weight of 65536: every output equals its input.
    for (int y = 0; y < h; ++y) reportRows(y);
    reportColumns(0, w);
    return;
  }
  uint16_t weight16[kMaxRadius + 1];
  for (int k = 0; k <= r; ++k) weight16[k] = static_cast<uint16_t>(weight[k]);

  // Rows and columns in one sweep: input row s is filtered along the row into a ring of the last
  // 2r + 1 row results, and output row y is then filtered down the column from the ring. Row
  // s = y + r is read before row y is written, so the input is never overwritten too early.
  const int n = w * stride;
  const int slots = std::min(h, 2 * r + 1);
  std::vector<uint8_t> padRow, ring;
  std::vector<const uint8_t*> before, after;
  if (!TryResize(padRow, static_cast<size_t>(w + 2 * r) * stride) ||
      !TryResize(ring, static_cast<size_t>(n) * static_cast<size_t>(slots)) ||
      !TryResize(before, static_cast<size_t>(r)) || !TryResize(after, static_cast<size_t>(r)))
    return;
  auto slot = [&](int s) { return ring.data() + static_cast<size_t>(s % slots) * n; };
  auto filterRow = [&](int s) {
    LoadPadded(bmp.ScanLine(s), w, stride, r, padRow.data());
    const uint8_t* centre = padRow.data() + static_cast<size_t>(r) * stride;
    for (int k = 1; k <= r; ++k) {
      before[static_cast<size_t>(k - 1)] = centre - static_cast<ptrdiff_t>(k) * stride;
      after[static_cast<size_t>(k - 1)] = centre + static_cast<ptrdiff_t>(k) * stride;
    }
    BlurTaps(centre, before.data(), after.data(), weight16, r, n, slot(s));
    reportRows(s);
  };

  int filtered = 0;  // rows 0..filtered-1 are in the ring
  int columnsReported = 0;
  for (int y = 0; y < h; ++y) {
    const int need = std::min(h, y + r + 1);
    for (; filtered < need; ++filtered) filterRow(filtered);
    for (int k = 1; k <= r; ++k) {
      before[static_cast<size_t>(k - 1)] = slot(std::max(0, y - k));
      after[static_cast<size_t>(k - 1)] = slot(std::min(h - 1, y + k));
    }
    BlurTaps(slot(y), before.data(), after.data(), weight16, r, n, bmp.ScanLine(y));
    if (filtered == h) {
      // Column progress follows the last row report, spread over the remaining output rows.
      const int due = y + 1 == h ? w : static_cast<int>(int64_t{w} * (y + 1) / h);
      reportColumns(columnsReported, std::max(columnsReported, due));
      columnsReported = std::max(columnsReported, due);
    }
  }
  Changed();
}

void ZUzizuVaZire::Sharpen(int intensity, int neighbourhood) {
  if (intensity == 0 || neighbourhood < 0) return;
  if (!Prepare(PixelFormatBit(ie24RGB))) return;
  TIEBitmap& bmp = *m_bitmap;
  const int w = bmp.Width(), h = bmp.Height();
  // A half-window wider than the image reaches the same pixels as one exactly as wide.
  const int64_t half = std::min<int64_t>(neighbourhood / 2, std::max(w, h));
  const double factor = intensity / 10.0;
  const size_t n = static_cast<size_t>(w) * 3;

  // Output row y may replace input row y only once no later window reads that input row: the
  // last read is at step y + half + 1, where the row leaves the running column sums. Until then
  // results wait in a ring of half + 2 rows (the whole image when the window is that tall).
  const int pendingRows = static_cast<int>(std::min<int64_t>(h, half + 2));
  std::vector<uint8_t> pending;
  std::vector<int64_t> colSum, windowPrefix, rowPrefix;
  if (!TryResize(pending, n * static_cast<size_t>(pendingRows)) || !TryResize(colSum, n) ||
      !TryResize(windowPrefix, n + 3) || !TryResize(rowPrefix, n + 3))
    return;
  auto pendingRow = [&](int64_t y) {
    return pending.data() + static_cast<size_t>(y % pendingRows) * n;
  };
  auto commit = [&](int64_t y) {
    std::memcpy(bmp.ScanLine(static_cast<int>(y)), pendingRow(y), n);
  };

  auto addRow = [&](int y, int sign) {
    const uint8_t* p = bmp.ScanLine(y);
    for (size_t i = 0; i < n; ++i) colSum[i] += sign * p[i];
  };
  for (int64_t y = 0; y <= std::min<int64_t>(h - 1, half); ++y) addRow(static_cast<int>(y), 1);

  for (int y = 0; y < h; ++y) {
    if (y > 0) {
      if (y + half < h) addRow(static_cast<int>(y + half), 1);
      if (y - half - 1 >= 0) addRow(static_cast<int>(y - half - 1), -1);
    }
    const uint8_t* p = bmp.ScanLine(y);
    for (size_t i = 0; i < n; ++i) {
      windowPrefix[i + 3] = windowPrefix[i] + colSum[i];
      rowPrefix[i + 3] = rowPrefix[i] + p[i];
    }
    const int64_t rows = std::min<int64_t>(h - 1, y + half) - std::max<int64_t>(0, y - half) + 1;
    uint8_t* o = pendingRow(y);
    for (int x = 0; x < w; ++x) {
      const int64_t x0 = std::max<int64_t>(0, x - half);
      const int64_t x1 = std::min<int64_t>(w - 1, x + half);
      const int64_t divisor = (x1 - x0) * (rows - 1);
      for (int c = 0; c < 3; ++c) {
        const size_t i = static_cast<size_t>(x) * 3 + c;
        const int64_t v = p[i];
        int64_t mean = 0;
        if (divisor != 0) {
          const int64_t window = windowPrefix[(x1 + 1) * 3 + c] - windowPrefix[x0 * 3 + c];
          const int64_t inRow = rowPrefix[(x1 + 1) * 3 + c] - rowPrefix[x0 * 3 + c];
          mean = (window - inRow - colSum[i] + v) / divisor;
        }
        const double sharpened = static_cast<double>(v - mean) * factor + static_cast<double>(v);
        o[i] = ClampByte(Trunc(std::clamp(sharpened, -1.0, 256.0)));
      }
    }
    // Input row y - half - 1 has just left the column sums for the last time.
    if (y - half - 1 >= 0 && pendingRows < h) commit(y - half - 1);
    if (HasProgress()) DoProgress(static_cast<int>(int64_t{y} * 100 / h));
  }
  const int64_t firstPending = pendingRows < h ? std::max<int64_t>(0, h - half - 1) : 0;
  for (int64_t y = firstPending; y < h; ++y) commit(y);
  Changed();
}

namespace {

// One output row of a 3x3 kernel. `rows` are three padded copies of the input rows y-1, y, y+1
// (one repeated pixel at each end); tables[j][v] = kernel entry j * v.
template <typename Acc>
void FilterRow(const uint8_t* const rows[3], const Acc (*tables)[256], int64_t divisor, size_t n,
               uint8_t* out) {
  for (size_t i = 0; i < n; ++i) {
    const size_t left = i, mid = i + 3, right = i + 6;
    const Acc sum = tables[0][rows[0][left]] + tables[1][rows[0][mid]] + tables[2][rows[0][right]] +
                    tables[3][rows[1][left]] + tables[4][rows[1][mid]] + tables[5][rows[1][right]] +
                    tables[6][rows[2][left]] + tables[7][rows[2][mid]] + tables[8][rows[2][right]];
    const int64_t magnitude = sum < 0 ? -static_cast<int64_t>(sum) : static_cast<int64_t>(sum);
    out[i] = ClampByte(magnitude / divisor);
  }
}

}  // namespace

void ZUzizuVaZire::ApplyFilter(const TGraphFilter& filter) {
  if (!Prepare(PixelFormatBit(ie24RGB))) return;
  TIEBitmap& bmp = *m_bitmap;
  const int w = bmp.Width(), h = bmp.Height();
  const int64_t divisor = filter.Divisor == 0 ? 1 : filter.Divisor;
  const size_t n = static_cast<size_t>(w) * 3;

  // 32-bit sums when the kernel cannot overflow them, 64-bit otherwise.
  int64_t reach = 0;
  for (const auto& row : filter.Values)
    for (int32_t v : row) reach += std::abs(int64_t{v}) * 255;
  const bool narrow = reach <= INT32_MAX;
  std::vector<int32_t> t32;
  std::vector<int64_t> t64;
  if (narrow)
    t32.resize(9 * 256);
  else
    t64.resize(9 * 256);
  for (int j = 0; j < 9; ++j) {
    const int64_t entry = filter.Values[j / 3][j % 3];
    for (int v = 0; v < 256; ++v) {
      if (narrow)
        t32[static_cast<size_t>(j) * 256 + v] = static_cast<int32_t>(entry * v);
      else
        t64[static_cast<size_t>(j) * 256 + v] = entry * v;
    }
  }

  const size_t padded = n + 6;
  std::vector<uint8_t> buffer;
  if (!TryResize(buffer, padded * 3)) return;
  uint8_t* slot[3] = {buffer.data(), buffer.data() + padded, buffer.data() + 2 * padded};
  auto load = [&](int y, uint8_t* dst) { LoadPadded(bmp.ScanLine(y), w, 3, 1, dst); };
  load(0, slot[1]);
  std::memcpy(slot[0], slot[1], padded);
  if (h > 1)
    load(1, slot[2]);
  else
    std::memcpy(slot[2], slot[1], padded);

  for (int y = 0; y < h; ++y) {
    const uint8_t* rows[3] = {slot[0], slot[1], slot[2]};
    uint8_t* out = bmp.ScanLine(y);
    if (narrow)
      FilterRow(rows, reinterpret_cast<const int32_t(*)[256]>(t32.data()), divisor, n, out);
    else
      FilterRow(rows, reinterpret_cast<const int64_t(*)[256]>(t64.data()), divisor, n, out);
    std::swap(slot[0], slot[1]);
    std::swap(slot[1], slot[2]);
    if (y + 2 < h)
      load(y + 2, slot[2]);
    else
      std::memcpy(slot[2], slot[1], padded);
    if (HasProgress()) DoProgress(static_cast<int>(int64_t{y} * 100 / h));
  }
  Changed();
}

void ZUzizuVaZire::ApplyFilterPreset(int index) {
  if (index < 0 || index >= IEGetFiltersCount()) return;
  ApplyFilter(IEGetFilter(index));
}

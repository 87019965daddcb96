// Resampling to a new size: nearest pixel (rfNone), the two-pass kernel resampler with integer
// weights, the fast separable linear method, and box projections.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "image/geometry_internal.h"
#include "image/processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define QM_GEOM_SSE2 1
#endif

namespace qm_geom {

namespace {
bool g_simd = true;
}  // namespace

void SetSimdEnabled(bool enabled) {
  g_simd = enabled;
}

namespace {

// ---- Kernels -------------------------------------------------------------------------------

double Sinc(double t) {
  if (t == 0) return 1;
  const double pt = M_PI * t;
  return std::sin(pt) / pt;
}

struct Kernel {
  double support;
  double (*k)(double x);
};

double KTriangle(double x) {
  const double a = std::fabs(x);
  return a < 1 ? 1 - a : 0;
}
double KHermite(double x) {
  const double a = std::fabs(x);
  return a < 1 ? (2 * a - 3) * a * a + 1 : 0;
}
double KBell(double x) {
  const double a = std::fabs(x);
  if (a < 0.5) return 0.75 - a * a;
  if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
  return 0;
}
double KBSpline(double x) {
  const double a = std::fabs(x);
  if (a < 1) return 0.5 * a * a * a - a * a + 2.0 / 3.0;
  if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
  return 0;
}
double KLanczos3(double x) {
  const double a = std::fabs(x);
  return a < 3 ? Sinc(a) * Sinc(a / 3) : 0;
}
double KMitchell(double x) {
  const double a = std::fabs(x);
  if (a < 1) return (7 * a * a * a - 12 * a * a + 16.0 / 3.0) / 6;
  if (a < 2) return (-(7.0 / 3.0) * a * a * a + 12 * a * a - 20 * a + 32.0 / 3.0) / 6;
  return 0;
}
double KNearest(double x) {
  return x > -0.5 && x <= 0.5 ? 1 : 0;
}
// Catmull-Rom cubic, used for the otherwise unused rfBicubic.
double KCatmullRom(double x) {
  const double a = std::fabs(x);
  if (a < 1) return 1.5 * a * a * a - 2.5 * a * a + 1;
  if (a < 2) return -0.5 * a * a * a + 2.5 * a * a - 4 * a + 2;
  return 0;
}

bool KernelOf(TResampleFilter f, Kernel& out) {
  switch (f) {
    case rfTriangle:
    case rfLinear:
    case rfBilinear:
      out = {1.0, KTriangle};
      return true;
    case rfHermite:
      out = {1.0, KHermite};
      return true;
    case rfBell:
      out = {1.5, KBell};
      return true;
    case rfBSpline:
      out = {2.0, KBSpline};
      return true;
    case rfLanczos3:
      out = {3.0, KLanczos3};
      return true;
    case rfMitchell:
      out = {2.0, KMitchell};
      return true;
    case rfNearest:
      out = {1.0, KNearest};
      return true;
    case rfBicubic:
      out = {2.0, KCatmullRom};
      return true;
    default:
      return false;
  }
}

// ---- Contributor tables ------------------------------------------------------------------

// For every target position, the source indices and integer weights (scaled by 256) that make it.
struct Contributors {
  std::vector<int32_t> first;   // per position: offset into index/weight, size m + 1
  std::vector<int32_t> index;   // source index
  std::vector<int32_t> weight;  // weight
  std::vector<int32_t> sum;     // per position: sum of the weights
};

// Upper bound of table entries accepted; beyond it the resize is refused rather than risking
// an enormous allocation for an absurd target size.
constexpr int64_t kMaxContributors = int64_t{1} << 28;

bool BuildContributors(int n, int m, const Kernel& kernel, Contributors& out) {
  const double scale =
      (n == 1 || m == 1) ? static_cast<double>(m) / n : static_cast<double>(m - 1) / (n - 1);
  const bool enlarge = scale >= 1;
  const double width = enlarge ? kernel.support : kernel.support / scale;
  const double fscale = 1 / scale;
  int64_t estimate = 0;
  if (!CheckedMul(m, static_cast<int64_t>(2 * std::ceil(width) + 3), estimate) ||
      estimate > kMaxContributors)
    return false;
  out.first.assign(static_cast<size_t>(m) + 1, 0);
  out.sum.assign(static_cast<size_t>(m), 0);
  out.index.clear();
  out.weight.clear();
  out.index.reserve(static_cast<size_t>(estimate));
  out.weight.reserve(static_cast<size_t>(estimate));
  for (int i = 0; i < m; ++i) {
    out.first[i] = static_cast<int32_t>(out.index.size());
    const double center = i / scale;
    const int64_t lo = static_cast<int64_t>(std::floor(center - width));
    const int64_t hi = static_cast<int64_t>(std::ceil(center + width));
    int32_t sum = 0;
    for (int64_t j = lo; j <= hi; ++j) {
      const double wgt =
          enlarge ? kernel.k(center - j) * 256 : kernel.k((center - j) / fscale) * 256 / fscale;
      const auto weight = static_cast<int32_t>(RoundEvenInt(wgt));
      if (weight == 0) continue;
      // Mirrored at the edge it lies beyond, then clamped.
      int64_t k = j;
      if (k < 0)
        k = -k;
      else if (k >= n)
        k = 2 * int64_t{n} - 1 - k;
      k = std::clamp<int64_t>(k, 0, n - 1);
      out.index.push_back(static_cast<int32_t>(k));
      out.weight.push_back(weight);
      sum += weight;
    }
    if (out.index.size() == static_cast<size_t>(out.first[i])) {
      // A reduction so strong that every weight rounds to zero would give black; take the
      // nearest source pixel instead.
      out.index.push_back(
          static_cast<int32_t>(std::clamp<int64_t>(RoundEvenInt(center), 0, n - 1)));
      out.weight.push_back(1);
      sum = 1;
    }
    out.sum[i] = sum;
  }
  out.first[m] = static_cast<int32_t>(out.index.size());
  return true;
}

// (sum of weight x value) div (sum of weights), truncating toward zero, clamped to 0..255. A zero
// weight sum takes the accumulated value shifted right by 8 bits, read as unsigned.
inline uint8_t Normalize(int32_t acc, int32_t sum, double inv) {
  if (sum > 0) {
    if (acc <= 0) return 0;
    // acc / sum for positive values: the product with the reciprocal is within 1e-12 of the
    // quotient, and a true fraction is at least 1/sum away from the next integer.
    const auto q = static_cast<int32_t>(acc * inv + 1e-9);
    return static_cast<uint8_t>(q > 255 ? 255 : q);
  }
  if (sum == 0) return acc < 0 ? 255 : ClampByte(acc >> 8);
  return ClampByte(acc / sum);
}

class ProgressSteps {
 public:
  explicit ProgressSteps(const Progress& p) : m_progress(p) {}
  void Report(int percent) {
    if (m_progress && percent != m_last) {
      m_last = percent;
      m_progress(percent);
    }
  }

 private:
  const Progress& m_progress;
  int m_last = -1;
};

// Horizontal pass of one row with C channels per pixel.
template <int C>
void ResampleRow(const uint8_t* s, uint8_t* d, const Contributors& cx, const double* inv, int m) {
  for (int i = 0; i < m; ++i) {
    int32_t acc[C] = {};
    const int32_t* idx = cx.index.data() + cx.first[i];
    const int32_t* wgt = cx.weight.data() + cx.first[i];
    const int count = cx.first[i + 1] - cx.first[i];
    for (int t = 0; t < count; ++t) {
      const uint8_t* p = s + static_cast<size_t>(idx[t]) * C;
      const int32_t w = wgt[t];
      for (int c = 0; c < C; ++c) acc[c] += w * p[c];
    }
    for (int c = 0; c < C; ++c) d[i * C + c] = Normalize(acc[c], cx.sum[i], inv[i]);
  }
}

std::vector<double> Reciprocals(const Contributors& c) {
  std::vector<double> inv(c.sum.size());
  for (size_t i = 0; i < inv.size(); ++i) inv[i] = c.sum[i] > 0 ? 1.0 / c.sum[i] : 0;
  return inv;
}

#if QM_GEOM_SSE2
// SSE2 versions of the two passes. They compute the same integer sums as the plain loops (the
// 16-bit multiply-add takes two taps at a time; values and weights fit 16 bits) and divide with a
// float reciprocal, which is exact for weight sums 1..4096: the quotient is at most 256, the
// float error stays below 4e-5, and a true fraction is at least 1/4096 from the next integer.
constexpr int32_t kMaxFloatSum = 4096;

inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Four sums divided by a positive weight sum, truncated, clamped to 0..255, packed to bytes.
inline __m128i Divide4(__m128i acc, __m128 inv) {
  const __m128i positive = _mm_and_si128(acc, _mm_cmpgt_epi32(acc, _mm_setzero_si128()));
  const __m128 q = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(positive), inv), _mm_set1_ps(1e-4f));
  return _mm_cvttps_epi32(q);
}

// Taps of the horizontal pass in pairs: byte offsets of both pixels and both weights packed in
// one 32-bit value (low half the first).
struct PairTable {
  std::vector<int32_t> first, off0, off1, weights;
  bool usable = true;
};

PairTable MakePairs(const Contributors& c, int channels) {
  PairTable t;
  const size_t m = c.sum.size();
  t.first.resize(m + 1);
  for (size_t i = 0; i < m; ++i) {
    t.first[i] = static_cast<int32_t>(t.off0.size());
    if (c.sum[i] <= 0 || c.sum[i] > kMaxFloatSum) t.usable = false;
    for (int k = c.first[i]; k < c.first[i + 1]; k += 2) {
      const bool pair = k + 1 < c.first[i + 1];
      const int32_t w0 = c.weight[k], w1 = pair ? c.weight[k + 1] : 0;
      if (w0 < -32768 || w0 > 32767 || w1 < -32768 || w1 > 32767) t.usable = false;
      t.off0.push_back(c.index[k] * channels);
      t.off1.push_back((pair ? c.index[k + 1] : c.index[k]) * channels);
      t.weights.push_back(static_cast<int32_t>((static_cast<uint32_t>(w1) << 16) |
                                               (static_cast<uint32_t>(w0) & 0xFFFF)));
    }
  }
  t.first[m] = static_cast<int32_t>(t.off0.size());
  return t;
}

// Horizontal pass of a 24-bit row. Reads 4 bytes per pixel: the byte after the last pixel of a
// row is row padding or the spare area after the pixel block.
void ResampleRow3Sse2(const uint8_t* s, uint8_t* d, const PairTable& pt, const float* inv, int m) {
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < m; ++i) {
    __m128i acc = zero;
    for (int t = pt.first[i]; t < pt.first[i + 1]; ++t) {
      const __m128i a = _mm_unpacklo_epi8(Load4(s + pt.off0[t]), zero);
      const __m128i b = _mm_unpacklo_epi8(Load4(s + pt.off1[t]), zero);
      acc = _mm_add_epi32(acc,
                          _mm_madd_epi16(_mm_unpacklo_epi16(a, b), _mm_set1_epi32(pt.weights[t])));
    }
    const __m128i q = Divide4(acc, _mm_set1_ps(inv[i]));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, q), zero);
    const int32_t v = _mm_cvtsi128_si32(bytes);
    std::memcpy(d + 3 * i, &v, 3);
  }
}

// Vertical pass of one target row over `values` bytes, taps taken two rows at a time. Reads 16
// bytes at a time: past the end of a row lies padding, the next row or the spare area.
void ResampleColumnsSse2(const uint8_t* const* rows, const int32_t* index, const int32_t* weight,
                         int taps, int32_t* acc, size_t values, float inv, uint8_t* d) {
  const __m128i zero = _mm_setzero_si128();
  const size_t chunks = (values + 15) / 16;
  std::memset(acc, 0, chunks * 64);
  for (int t = 0; t < taps; t += 2) {
    const bool pair = t + 1 < taps;
    const uint8_t* ra = rows[index[t]];
    const uint8_t* rb = pair ? rows[index[t + 1]] : ra;
    const uint32_t packed = (static_cast<uint32_t>(pair ? weight[t + 1] : 0) << 16) |
                            (static_cast<uint32_t>(weight[t]) & 0xFFFF);
    const __m128i w = _mm_set1_epi32(static_cast<int32_t>(packed));
    for (size_t c = 0; c < chunks; ++c) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ra + 16 * c));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb + 16 * c));
      const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
      const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
      __m128i* out = reinterpret_cast<__m128i*>(acc + 16 * c);
      _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out),
                                          _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), w)));
      _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1),
                                              _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), w)));
      _mm_storeu_si128(out + 2, _mm_add_epi32(_mm_loadu_si128(out + 2),
                                              _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), w)));
      _mm_storeu_si128(out + 3, _mm_add_epi32(_mm_loadu_si128(out + 3),
                                              _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), w)));
    }
  }
  const __m128 vinv = _mm_set1_ps(inv);
  for (size_t c = 0; c < chunks; ++c) {
    const __m128i* in = reinterpret_cast<const __m128i*>(acc + 16 * c);
    const __m128i q0 = Divide4(_mm_loadu_si128(in), vinv);
    const __m128i q1 = Divide4(_mm_loadu_si128(in + 1), vinv);
    const __m128i q2 = Divide4(_mm_loadu_si128(in + 2), vinv);
    const __m128i q3 = Divide4(_mm_loadu_si128(in + 3), vinv);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
    if (16 * c + 16 <= values) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * c), bytes);
    } else {
      alignas(16) uint8_t tail[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(tail), bytes);
      std::memcpy(d + 16 * c, tail, values - 16 * c);
    }
  }
}
#endif

// The two-pass kernel resampler on a 24-bit image (C = 3) or a single 8-bit channel (C = 1).
// A one-bit source is read as 0 and 255 and gives a 24-bit image with equal channels.
bool KernelResample(const TIEBitmap& src, TIEBitmap& dst, int newW, int newH, const Kernel& kernel,
                    const Progress& progress) {
  const TIEPixelFormat pf = src.PixelFormat();
  const bool oneBit = pf == ie1g;
  const int ch = pf == ie24RGB ? 3 : 1;
  const int w = src.Width(), h = src.Height();
  Contributors cx, cy;
  if (!BuildContributors(w, newW, kernel, cx) || !BuildContributors(h, newH, kernel, cy))
    return false;
  const std::vector<double> invX = Reciprocals(cx), invY = Reciprocals(cy);
  TIEBitmap work, result;
  if (!AllocateLike(work, src, newW, h, ch == 3 ? ie24RGB : ie8g)) return false;
  if (!AllocateLike(result, src, newW, newH, oneBit ? ie24RGB : pf)) return false;

#if QM_GEOM_SSE2
  PairTable pairs;
  std::vector<float> invXf(invX.begin(), invX.end());
  const bool simdRows = g_simd && ch == 3 && !oneBit && (pairs = MakePairs(cx, 3)).usable;
  bool simdColumns = g_simd && !oneBit;
  for (size_t i = 0; i < cy.sum.size() && simdColumns; ++i)
    simdColumns = cy.sum[i] > 0 && cy.sum[i] <= kMaxFloatSum;
  for (size_t i = 0; i < cy.weight.size() && simdColumns; ++i)
    simdColumns = cy.weight[i] >= -32768 && cy.weight[i] <= 32767;
#endif

  ProgressSteps steps(progress);
  const double p = 100.0 / (h + newH + 0.5);
  std::vector<uint8_t> bits(oneBit ? static_cast<size_t>(w) : 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.ScanLine(y);
    if (oneBit) {
      for (int x = 0; x < w; ++x) bits[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      s = bits.data();
    }
#if QM_GEOM_SSE2
    if (simdRows)
      ResampleRow3Sse2(s, work.ScanLine(y), pairs, invXf.data(), newW);
    else
#endif
        if (ch == 3)
      ResampleRow<3>(s, work.ScanLine(y), cx, invX.data(), newW);
    else
      ResampleRow<1>(s, work.ScanLine(y), cx, invX.data(), newW);
    steps.Report(static_cast<int>(Trunc((y + 1) * p)));
  }

  // Vertical pass, target row by target row: the same sums as column by column.
  const size_t rowValues = static_cast<size_t>(newW) * ch;
  std::vector<int32_t> acc((rowValues + 15) / 16 * 16);
  const std::vector<const uint8_t*> workRows = RowPointers(static_cast<const TIEBitmap&>(work));
  for (int y = 0; y < newH; ++y) {
#if QM_GEOM_SSE2
    if (simdColumns) {
      ResampleColumnsSse2(workRows.data(), cy.index.data() + cy.first[y],
                          cy.weight.data() + cy.first[y], cy.first[y + 1] - cy.first[y], acc.data(),
                          rowValues, static_cast<float>(1.0 / cy.sum[y]), result.ScanLine(y));
      steps.Report(static_cast<int>(Trunc((y + h + 1) * p)));
      continue;
    }
#endif
    std::fill(acc.begin(), acc.end(), 0);
    for (int t = cy.first[y]; t < cy.first[y + 1]; ++t) {
      const uint8_t* s = workRows[cy.index[t]];
      const int32_t wgt = cy.weight[t];
      int32_t* a = acc.data();
      for (size_t x = 0; x < rowValues; ++x) a[x] += wgt * s[x];
    }
    uint8_t* d = result.ScanLine(y);
    const int32_t sum = cy.sum[y];
    const double inv = invY[y];
    if (oneBit) {
      for (int x = 0; x < newW; ++x)
        d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = Normalize(acc[x], sum, inv);
    } else {
      for (size_t x = 0; x < rowValues; ++x) d[x] = Normalize(acc[x], sum, inv);
    }
    steps.Report(static_cast<int>(Trunc((y + h + 1) * p)));
  }
  result.SwitchTo(dst);
  return true;
}

// ---- Nearest pixel -------------------------------------------------------------------------

bool NearestResample(const TIEBitmap& src, TIEBitmap& dst, int newW, int newH,
                     const Progress& progress) {
  const int w = src.Width(), h = src.Height();
  const TIEPixelFormat pf = src.PixelFormat();
  TIEBitmap result;
  if (!AllocateLike(result, src, newW, newH, pf)) return false;
  if (src.Palette()) std::memcpy(result.Palette(), src.Palette(), 256 * sizeof(TRGB));
  const double rx = static_cast<double>(w) / newW, ry = static_cast<double>(h) / newH;
  std::vector<int32_t> cols(static_cast<size_t>(newW));
  for (int x = 0; x < newW; ++x)
    cols[x] = static_cast<int32_t>(std::min<int64_t>(Trunc(rx * x), w - 1));
  const int bytes = src.BitCount() / 8;
  ProgressSteps steps(progress);
  for (int y = 0; y < newH; ++y) {
    const uint8_t* s = src.ScanLine(static_cast<int>(std::min<int64_t>(Trunc(ry * y), h - 1)));
    uint8_t* d = result.ScanLine(y);
    if (pf == ie1g) {
      std::memset(d, 0, static_cast<size_t>(result.RowLen()));
      for (int x = 0; x < newW; ++x) {
        if (s[cols[x] >> 3] & (0x80 >> (cols[x] & 7)))
          d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    } else if (bytes == 3) {
      for (int x = 0; x < newW; ++x)
        std::memcpy(d + x * 3, s + static_cast<size_t>(cols[x]) * 3, 3);
    } else if (bytes == 1) {
      for (int x = 0; x < newW; ++x) d[x] = s[cols[x]];
    } else {
      for (int x = 0; x < newW; ++x)
        std::memcpy(d + static_cast<size_t>(x) * bytes, s + static_cast<size_t>(cols[x]) * bytes,
                    bytes);
    }
    steps.Report(static_cast<int>(int64_t{y + 1} * 100 / newH));
  }
  result.SwitchTo(dst);
  return true;
}

// ---- Fast linear ----------------------------------------------------------------------------

constexpr int64_t kFrac = 131072;  // 2^17

template <int C>
bool FastLinear(const TIEBitmap& src, TIEBitmap& dst, int newW, int newH,
                const Progress& progress) {
  const int w = src.Width(), h = src.Height();
  const double rx = static_cast<double>(newW) / w, ry = static_cast<double>(newH) / h;
  TIEBitmap result;
  if (rx == 1 && ry == 1) {
    if (!result.Assign(src)) return false;
    result.RemoveAlphaChannel();
    result.SwitchTo(dst);
    return true;
  }
  const TIEPixelFormat pf = C == 3 ? ie24RGB : ie8g;
  TIEBitmap work;
  if (!AllocateLike(work, src, newW, h, pf) || !AllocateLike(result, src, newW, newH, pf))
    return false;
  std::vector<int32_t> a(static_cast<size_t>(newW)), e(a.size()), b(a.size());
  std::vector<int64_t> f(a.size());
  for (int i = 0; i < newW; ++i) {
    const double pos = i / rx;
    a[i] = static_cast<int32_t>(std::min<int64_t>(Trunc(pos), w - 1));
    f[i] = Trunc((pos - Trunc(pos)) * kFrac);
    e[i] = static_cast<int32_t>(
        std::clamp<int64_t>(Trunc(std::min(i + 1, newW - 1) / rx + 0.0000000001), a[i], w - 1));
    b[i] = std::min(a[i] + 1, w - 1);
  }
  const double p = 100.0 / (h + newH + 0.5);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.ScanLine(y);
    uint8_t* d = work.ScanLine(y);
    if (rx > 1) {
      for (int i = 0; i < newW; ++i) {
        const uint8_t* pa = s + static_cast<size_t>(a[i]) * C;
        const uint8_t* pb = s + static_cast<size_t>(b[i]) * C;
        for (int c = 0; c < C; ++c)
          d[i * C + c] = static_cast<uint8_t>(pa[c] + (int64_t{pb[c]} - pa[c]) * f[i] / kFrac);
      }
    } else {
      for (int i = 0; i < newW; ++i) {
        int32_t acc[C] = {};
        for (int j = a[i]; j <= e[i]; ++j)
          for (int c = 0; c < C; ++c) acc[c] += s[static_cast<size_t>(j) * C + c];
        const int n = e[i] - a[i] + 1;
        for (int c = 0; c < C; ++c) d[i * C + c] = static_cast<uint8_t>(acc[c] / n);
      }
    }
    if (progress) progress(static_cast<int>(Trunc(y * p)));
  }
  const size_t values = static_cast<size_t>(newW) * C;
  std::vector<int32_t> acc(values);
  for (int y = 0; y < newH; ++y) {
    uint8_t* d = result.ScanLine(y);
    const double pos = y / ry;
    const auto ya = static_cast<int>(std::min<int64_t>(Trunc(pos), h - 1));
    if (ry > 1) {
      const int64_t fy = Trunc((pos - Trunc(pos)) * kFrac);
      const uint8_t* r0 = work.ScanLine(ya);
      const uint8_t* r1 = work.ScanLine(ya + 1 < h ? ya + 1 : ya);
      for (size_t x = 0; x < values; ++x)
        d[x] = static_cast<uint8_t>(r0[x] + (int64_t{r1[x]} - r0[x]) * fy / kFrac);
    } else {
      const auto yb =
          static_cast<int>(std::clamp<int64_t>(Trunc(std::min(y + 1, newH - 1) / ry), ya, h - 1));
      std::fill(acc.begin(), acc.end(), 0);
      for (int r = ya; r <= yb; ++r) {
        const uint8_t* s = work.ScanLine(r);
        for (size_t x = 0; x < values; ++x) acc[x] += s[x];
      }
      const int n = yb - ya + 1;
      for (size_t x = 0; x < values; ++x) d[x] = static_cast<uint8_t>(acc[x] / n);
    }
    if (progress) progress(static_cast<int>(Trunc((h + y) * p)));
  }
  result.SwitchTo(dst);
  return true;
}

// ---- Projections ---------------------------------------------------------------------------

// Each target pixel is the darkest (black wins) or lightest (white wins) source pixel of its box,
// so thin lines survive a reduction. Channels are taken one by one.
template <int C>
bool Project(const TIEBitmap& src, TIEBitmap& dst, int newW, int newH, bool blackWins) {
  const int w = src.Width(), h = src.Height();
  TIEBitmap result;
  if (!AllocateLike(result, src, newW, newH, src.PixelFormat())) return false;
  auto span = [](int i, int n, int m, int& lo, int& hi) {
    lo = static_cast<int>(int64_t{i} * n / m);
    hi = std::max(lo, static_cast<int>(int64_t{i + 1} * n / m) - 1);
  };
  for (int y = 0; y < newH; ++y) {
    int y0, y1;
    span(y, h, newH, y0, y1);
    uint8_t* d = result.ScanLine(y);
    for (int x = 0; x < newW; ++x) {
      int x0, x1;
      span(x, w, newW, x0, x1);
      for (int c = 0; c < C; ++c) {
        int v = blackWins ? 255 : 0;
        for (int sy = y0; sy <= y1; ++sy) {
          const uint8_t* s = src.ScanLine(sy);
          for (int sx = x0; sx <= x1; ++sx)
            v = blackWins ? std::min<int>(v, s[sx * C + c]) : std::max<int>(v, s[sx * C + c]);
        }
        d[x * C + c] = static_cast<uint8_t>(v);
      }
    }
  }
  result.SwitchTo(dst);
  return true;
}

bool ResampleWith(TResampleFilter filter, const TIEBitmap& src, TIEBitmap& dst, int newW, int newH,
                  const Progress& progress) {
  const TIEPixelFormat pf = src.PixelFormat();
  if (filter == rfNone) return NearestResample(src, dst, newW, newH, progress);
  if (filter == rfFastLinear) {
    if (pf == ie24RGB) return FastLinear<3>(src, dst, newW, newH, progress);
    if (pf == ie8g) return FastLinear<1>(src, dst, newW, newH, progress);
    return false;
  }
  if (filter == rfProjectBW || filter == rfProjectWB) {
    if (pf == ie24RGB) return Project<3>(src, dst, newW, newH, filter == rfProjectBW);
    if (pf == ie8g) return Project<1>(src, dst, newW, newH, filter == rfProjectBW);
    return false;
  }
  Kernel kernel{};
  if (!KernelOf(filter, kernel)) return false;
  if (pf != ie24RGB && pf != ie8g && pf != ie1g) return false;
  return KernelResample(src, dst, newW, newH, kernel, progress);
}

// Fully transparent pixels of a 24-bit image turn mid-gray so that they do not darken their
// neighbours. True when the image has an alpha channel to look at.
bool GrayTransparentPixels(TIEBitmap& img) {
  const TIEBitmap* alpha = img.AlphaChannelOrNull();
  if (alpha == nullptr || img.PixelFormat() != ie24RGB) return false;
  for (int y = 0; y < img.Height(); ++y) {
    uint8_t* p = img.ScanLine(y);
    const uint8_t* a = alpha->ScanLine(y);
    for (int x = 0; x < img.Width(); ++x)
      if (a[x] == 0) p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = 128;
  }
  return true;
}

int TargetSize(int64_t requested, int64_t proportional) {
  int64_t v = requested;
  if (v == -1) v = proportional;
  if (v < 0) v = -v;
  if (v < 1) v = 1;
  return static_cast<int>(std::min<int64_t>(v, std::numeric_limits<int>::max()));
}

}  // namespace
}  // namespace qm_geom

using namespace qm_geom;

void ZUzizuVaZire::Resample(int newWidth, int newHeight, TResampleFilter filter) {
  if (m_bitmap == nullptr || m_bitmap->IsEmpty()) return;
  if (newWidth < 0 && newHeight < 0) return;
  if (filter < rfNone || filter > rfProjectWB) return;
  TIEBitmap& img = *m_bitmap;
  const int64_t w = img.Width(), h = img.Height();
  const int64_t nwRaw = newWidth == 0 ? w : newWidth;
  const int newW = TargetSize(nwRaw, int64_t{newHeight} * w / h);
  const int64_t nhRaw = newHeight == 0 ? h : newHeight;
  const int newH = TargetSize(nhRaw, int64_t{newW} * h / w);

  // The fast linear method copies a same-size image; only the transparent pixels turn gray.
  if (filter == rfFastLinear && newW == w && newH == h) {
    if (GrayTransparentPixels(img)) Changed();
    return;
  }

  // Formats without a path of their own go through 24-bit, and stay there.
  const TIEPixelFormat pf = img.PixelFormat();
  bool to24 = false;
  if (filter == rfFastLinear || filter == rfProjectBW || filter == rfProjectWB)
    to24 = pf != ie24RGB && pf != ie8g;
  else if (filter != rfNone)
    to24 = pf != ie24RGB && pf != ie8g && pf != ie1g;
  if (to24 && !img.ConvertToPixelFormat(ie24RGB)) return;

  Progress progress;
  if (HasProgress()) progress = [this](int percent) { DoProgress(percent); };
  try {
    TIEBitmap* srcAlpha = img.AlphaChannelOrNull();
    GrayTransparentPixels(img);
    TIEBitmap out;
    if (!ResampleWith(filter, img, out, newW, newH, progress)) return;
    std::unique_ptr<TIEBitmap> alpha;
    if (srcAlpha) {
      alpha = std::make_unique<TIEBitmap>();
      if (!ResampleWith(filter, *srcAlpha, *alpha, newW, newH, Progress{})) return;
      alpha->SetFull(srcAlpha->Full());
    }
    Commit(img, out, std::move(alpha));
  } catch (const std::bad_alloc&) {
    return;  // a work table could not be had: the image stays as it was
  }
  Changed();
}

// Shen-Castan edge detection: infinite symmetric exponential smoothing (ISEF), a band-limited
// Laplacian, zero crossings weighted by an adaptive gradient, and hysteresis tracing. The result
// is a black-on-white `ie1g` image.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "image/processor.h"

namespace {

// Width of the wrapped border around the gray image, and of the margin inside it that the
// detector leaves alone.
constexpr int kBorder = 27;
constexpr int kMargin = 25;

template <typename T>
bool TryAssign(std::vector<T>& v, size_t n, T value) {
  try {
    v.assign(n, value);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// Non-negative remainder, so the wrap-around also works for images smaller than the border.
int WrapIndex(int64_t i, int n) {
  const int64_t m = i % n;
  return static_cast<int>(m < 0 ? m + n : m);
}

}  // namespace

void ZUzizuVaZire::EdgeDetect_ShenCastan(double ratio, double smoothingFactor, int windowSize,
                                         int thinningFactor, bool hysteresis) {
  // The smoothing factor must lie strictly between 0 and 1 for the filter to be stable.
  if (!std::isfinite(ratio) || !(smoothingFactor > 0 && smoothingFactor < 1)) return;
  if (!Prepare(PixelFormatBit(ie24RGB))) return;
  TIEBitmap& bmp = *m_bitmap;
  const int width = bmp.Width(), height = bmp.Height();
  const int64_t rowsN = int64_t{height} + 2 * kBorder;
  const int64_t colsM = int64_t{width} + 2 * kBorder;
  int64_t cells = 0, floatBytes = 0;
  if (!CheckedMul(rowsN, colsM, cells) || !CheckedMul(cells, 4, floatBytes) ||
      floatBytes > TIEBitmap::kMaxBlockBytes)
    return;
  const int N = static_cast<int>(rowsN), M = static_cast<int>(colsM);
  const size_t count = static_cast<size_t>(cells);
  auto at = [M](int r, int c) { return static_cast<size_t>(r) * static_cast<size_t>(M) + c; };

  // Work buffers: `gray` holds the input I (whole numbers, exact in float), then the Laplacian
  // sign L, then the edge map E; `smooth` holds S, then the gradient G.
  std::vector<uint8_t> gray;
  std::vector<float> smooth, line;
  TIEBitmap out;
  if (!TryAssign(gray, count, uint8_t{0}) || !TryAssign(smooth, count, 0.0f) ||
      !TryAssign(line, static_cast<size_t>(std::max(N, M)), 0.0f) ||
      !out.Allocate(width, height, ie1g))
    return;

  // 1. Gray levels, with the border filled by wrapping around the image.
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = bmp.ScanLine(y);
    uint8_t* g = &gray[at(y + kBorder, 0)];
    for (int j = 0; j < M; ++j) {
      const uint8_t* q = p + static_cast<size_t>(WrapIndex(int64_t{j} - kBorder, width)) * 3;
      g[j] = static_cast<uint8_t>(GrayOf(q[2], q[1], q[0]));
    }
  }
  for (int i = 0; i < N; ++i) {
    if (i >= kBorder && i < kBorder + height) continue;
    const int src = WrapIndex(int64_t{i} - kBorder, height) + kBorder;
    std::memcpy(&gray[at(i, 0)], &gray[at(src, 0)], static_cast<size_t>(M));
  }
  if (HasProgress()) DoProgress(1 * 100 / 6);

  // 2. ISEF smoothing. Products are formed in double and stored as 32-bit floats.
  const double b = smoothingFactor;
  const double b1 = (1 - b) / (1 + b);
  const double b2 = b * b1;
  // Vertical: the causal part A is built top-down in `smooth`; the anti-causal part B bottom-up
  // in `line`, adding B(r+1) to A(r) as it goes.
  for (int c = 0; c < M; ++c) smooth[at(0, c)] = static_cast<float>(b1 * gray[at(0, c)]);
  for (int r = 1; r < N; ++r) {
    const uint8_t* in = &gray[at(r, 0)];
    const float* prev = &smooth[at(r - 1, 0)];
    float* cur = &smooth[at(r, 0)];
    for (int c = 0; c < M; ++c) cur[c] = static_cast<float>(b1 * in[c] + b * prev[c]);
  }
  {
    float* next = line.data();
    const uint8_t* in = &gray[at(N - 1, 0)];
    for (int c = 0; c < M; ++c) next[c] = static_cast<float>(b2 * in[c]);
    for (int r = N - 2; r >= 0; --r) {
      in = &gray[at(r, 0)];
      float* s = &smooth[at(r, 0)];
      for (int c = 0; c < M; ++c) {
        const float bNext = next[c];
        next[c] = static_cast<float>(b2 * in[c] + b * bNext);
        s[c] = s[c] + bNext;
      }
    }
  }
  // Horizontal, in place along each row.
  for (int r = 0; r < N; ++r) {
    float* s = &smooth[at(r, 0)];
    float* a = line.data();
    a[0] = static_cast<float>(b1 * s[0]);
    for (int c = 1; c < M; ++c) a[c] = static_cast<float>(b1 * s[c] + b * a[c - 1]);
    float bNext = static_cast<float>(b2 * s[M - 1]);
    s[M - 1] = a[M - 1];
    for (int c = M - 2; c >= 0; --c) {
      const float bCur = static_cast<float>(b2 * s[c] + b * bNext);
      s[c] = a[c] + bNext;
      bNext = bCur;
    }
  }
  if (HasProgress()) DoProgress(2 * 100 / 6);

  // 3. Band-limited Laplacian: 1 where the smoothed value exceeds the input, in the interior.
  // Each L value needs only its own I, so L replaces I in the same buffer.
  const int r0 = kMargin, r1 = N - kMargin - 1, c0 = kMargin, c1 = M - kMargin - 1;
  std::vector<uint8_t>& mark = gray;
  for (int r = 0; r < N; ++r) {
    uint8_t* l = &mark[at(r, 0)];
    const float* sm = &smooth[at(r, 0)];
    const bool interiorRow = r >= r0 && r <= r1;
    for (int c = 0; c < M; ++c)
      l[c] = interiorRow && c >= c0 && c <= c1 && sm[c] - static_cast<float>(l[c]) > 0 ? 1 : 0;
  }
  if (HasProgress()) DoProgress(3 * 100 / 6);

  // 4. Zero crossings, and at each the adaptive gradient: mean of S where L = 0 minus mean of S
  // where L = 1 over the window (clipped to the buffer). G replaces S row by row in the same
  // buffer; the S rows above the current one that windows still reach are kept in a ring.
  const int half = std::max(windowSize / 2, -1);
  const int ringRows = static_cast<int>(std::clamp<int64_t>(half, 1, N));
  std::vector<float> ring, gRow;
  if (!TryAssign(ring, static_cast<size_t>(ringRows) * static_cast<size_t>(M), 0.0f) ||
      !TryAssign(gRow, static_cast<size_t>(M), 0.0f))
    return;
  for (int r = 0; r < N; ++r) {
    // Row q of S: from the ring when it has already been replaced by G.
    auto sRow = [&](int q) -> const float* {
      return q < r ? &ring[static_cast<size_t>(q % ringRows) * static_cast<size_t>(M)]
                   : &smooth[at(q, 0)];
    };
    std::fill(gRow.begin(), gRow.end(), 0.0f);
    if (r >= r0 && r <= r1) {
      const uint8_t* lUp = &mark[at(r - 1, 0)];
      const uint8_t* lHere = &mark[at(r, 0)];
      const uint8_t* lDown = &mark[at(r + 1, 0)];
      const float* sUp = sRow(r - 1);
      const float* sHere = sRow(r);
      const float* sDown = sRow(r + 1);
      const int wr0 = static_cast<int>(std::max<int64_t>(0, int64_t{r} - half));
      const int wr1 = static_cast<int>(std::min<int64_t>(N - 1, int64_t{r} + half));
      for (int c = c0; c <= c1; ++c) {
        if (lHere[c] != 1) continue;
        bool candidate;
        if (lDown[c] == 0)
          candidate = sDown[c] - sUp[c] > 0;
        else if (lHere[c + 1] == 0)
          candidate = sHere[c + 1] - sHere[c - 1] > 0;
        else if (lUp[c] == 0)
          candidate = sDown[c] - sUp[c] < 0;
        else if (lHere[c - 1] == 0)
          candidate = sHere[c + 1] - sHere[c - 1] < 0;
        else
          candidate = false;
        if (!candidate) continue;
        double sum0 = 0, sum1 = 0;
        int64_t n0 = 0, n1 = 0;
        const int wc0 = static_cast<int>(std::max<int64_t>(0, int64_t{c} - half));
        const int wc1 = static_cast<int>(std::min<int64_t>(M - 1, int64_t{c} + half));
        for (int i = wr0; i <= wr1; ++i) {
          const uint8_t* l = &mark[at(i, 0)];
          const float* sm = sRow(i);
          for (int j = wc0; j <= wc1; ++j) {
            if (l[j] == 0) {
              sum0 += sm[j];
              ++n0;
            } else {
              sum1 += sm[j];
              ++n1;
            }
          }
        }
        const double mean0 = sum0 == 0 ? 0 : sum0 / static_cast<double>(n0);
        const double mean1 = sum1 == 0 ? 0 : sum1 / static_cast<double>(n1);
        gRow[static_cast<size_t>(c)] = static_cast<float>(mean0 - mean1);
      }
    }
    float* dst = &smooth[at(r, 0)];
    std::memcpy(&ring[static_cast<size_t>(r % ringRows) * static_cast<size_t>(M)], dst,
                static_cast<size_t>(M) * sizeof(float));
    std::memcpy(dst, gRow.data(), static_cast<size_t>(M) * sizeof(float));
  }
  std::vector<float>().swap(ring);
  std::vector<float>& gradient = smooth;
  if (HasProgress()) DoProgress(4 * 100 / 6);

  // 5. Thresholds from the histogram of the interior gradient.
  double gMin = 0, gMax = 0;
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) {
      const double g = gradient[at(r, c)];
      gMin = std::min(gMin, g);
      gMax = std::max(gMax, g);
    }
  const double scale = 256 / (gMax - gMin + 1);
  std::array<int64_t, 256> hist{};
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) {
      const double pos = scale * (gradient[at(r, c)] - gMin);
      ++hist[static_cast<size_t>(std::clamp(std::trunc(pos), 0.0, 255.0))];
    }
  // Compared in double so a ratio far outside 0..1 cannot overflow an integer.
  const double target = std::trunc(static_cast<double>(N) * ratio * static_cast<double>(M));
  int k = 255;
  double running = static_cast<double>(hist[255]);
  while (running < target) {
    --k;
    if (k < 0) break;
    running += static_cast<double>(hist[static_cast<size_t>(k)]);
  }
  const double high = k / scale + gMin;
  const double low = hysteresis ? high / 2 : high;
  if (HasProgress()) DoProgress(5 * 100 / 6);

  // 6. Tracing. A trace step visits a pixel and then moves to the first neighbour that accepts a
  // visit; a visit once accepted always succeeds, so a trace is a single chain and needs no call
  // stack. A pixel that handed the trace on (depth d > 0) is thinned out when d is not a multiple
  // of the thinning factor.
  std::vector<uint8_t>& edge = mark;
  std::fill(edge.begin(), edge.end(), uint8_t{0});
  static constexpr int kStep[8][2] = {{0, 1},  {0, -1},  {1, 1},  {1, 0},
                                      {1, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
  auto accepts = [&](int r, int c) {
    if (r < 0 || r >= N || c < 0 || c >= M) return false;
    const size_t i = at(r, c);
    return edge[i] == 0 && gradient[i] != 0;
  };
  auto visit = [&](int r, int c) {
    const size_t i = at(r, c);
    edge[i] = gradient[i] > low ? 1 : 255;
  };
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      if (!(gradient[at(r, c)] > high) || !accepts(r, c)) continue;
      int cr = r, cc = c;
      int64_t depth = 0;
      visit(cr, cc);
      for (;;) {
        int nr = 0, nc = 0;
        bool found = false;
        for (const auto& s : kStep) {
          nr = cr + s[0];
          nc = cc + s[1];
          if (accepts(nr, nc)) {
            found = true;
            break;
          }
        }
        if (!found) break;
        if (depth > 0 && thinningFactor > 0 && depth % thinningFactor != 0) edge[at(cr, cc)] = 255;
        visit(nr, nc);
        cr = nr;
        cc = nc;
        ++depth;
      }
    }
  }

  // 7. Output: edges (E = 1) black, everything else white. Column 0 and the last row stay white.
  out.Fill(1);
  for (int y = 0; y + 1 < height; ++y) {
    const uint8_t* e = &edge[at(y + kBorder, kBorder)];
    uint8_t* row = out.ScanLine(y);
    for (int x = 1; x < width; ++x)
      if (e[x] == 1) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] & ~(0x80 >> (x & 7)));
  }
  out.SwitchTo(bmp);
  if (HasProgress()) DoProgress(6 * 100 / 6);
  Changed();
}

// Rotation by three shears (exact quarter turns first) and the interpolating rotation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "image/geometry_internal.h"

namespace qm_geom {

namespace {

// Round(v / 4096) with ties to the even neighbour, in integers.
inline int RoundDiv4096(int v) {
  const int a = v + 2048;
  int q = a >> 12;  // floor, also for negative values
  if ((a & 4095) == 0) q -= q & 1;
  return q;
}

// One blended output channel: Round((prev*L + cur*R + 2048) / 4096), clamped.
inline uint8_t Blend(int prev, int cur, int l, int r) {
  return ClampByte(RoundDiv4096(prev * l + cur * r + 2048));
}

// Writes one shifted line: source pixels src[0..n) go to dst positions start.. of a line of m
// pixels. Each pixel is blended with its predecessor (the background before the first written
// one); positions outside the line are skipped. With l > 0 one more pixel mixing the last source
// pixel into the background follows, when it falls inside.
template <int C>
void ShearLine(const uint8_t* src, int n, uint8_t* dst, int m, int64_t start, int l,
               const uint8_t* bg) {
  const int r = 4096 - l;
  const int64_t i0 = std::max<int64_t>(0, -start);
  const int64_t i1 = std::min<int64_t>(n, m - start);
  if (i0 < i1) {
    uint8_t* d = dst + (start + i0) * C;
    const uint8_t* s = src + i0 * C;
    for (int c = 0; c < C; ++c) d[c] = Blend(bg[c], s[c], l, r);
    // Channel by channel each value blends with the same channel one pixel back: one flat loop
    // over the bytes, which the compiler vectorises.
    const int64_t bytes = (i1 - i0) * C;
    for (int64_t j = C; j < bytes; ++j) d[j] = Blend(s[j - C], s[j], l, r);
  }
  const int64_t tail = start + n;
  if (l > 0 && tail >= 0 && tail < m) {
    for (int c = 0; c < C; ++c) dst[tail * C + c] = Blend(src[(n - 1) * C + c], bg[c], l, r);
  }
}

template <int C>
void FillLine(uint8_t* dst, int m, const uint8_t* bg) {
  for (int x = 0; x < m; ++x)
    for (int c = 0; c < C; ++c) dst[x * C + c] = bg[c];
}

// Source rows of the image as it stands after `turns` counter-clockwise quarter turns (0..3),
// gathered a block at a time so that the turn needs no full-size buffer.
template <int C>
class TurnedRows {
 public:
  TurnedRows(const TIEBitmap& src, int turns) : m_rows(RowPointers(src)), m_turns(turns) {
    m_srcW = src.Width();
    m_srcH = src.Height();
    m_width = turns % 2 ? m_srcH : m_srcW;
    if (turns != 0) m_block.resize(static_cast<size_t>(kBlock) * m_width * C);
  }
  int Width() const { return m_width; }
  int Height() const { return m_turns % 2 ? m_srcW : m_srcH; }
  // Row y of the turned image; valid until the next call outside the current block.
  const uint8_t* Row(int y) {
    if (m_turns == 0) return m_rows[y];
    const int b0 = y - y % kBlock;
    if (b0 != m_blockStart) Gather(b0);
    return m_block.data() + static_cast<size_t>(y - b0) * m_width * C;
  }

 private:
  static constexpr int kBlock = 16;
  void Gather(int b0) {
    m_blockStart = b0;
    const int b1 = std::min(b0 + kBlock, Height());
    if (m_turns == 2) {
      for (int y = b0; y < b1; ++y) {
        const uint8_t* s = m_rows[m_srcH - 1 - y];
        uint8_t* d = m_block.data() + static_cast<size_t>(y - b0) * m_width * C;
        for (int x = 0; x < m_width; ++x) std::memcpy(d + x * C, s + (m_srcW - 1 - x) * C, C);
      }
      return;
    }
    // Turned row y, column x: counter-clockwise source (W-1-y, x); clockwise (y, H-1-x).
    for (int x = 0; x < m_width; ++x) {
      const uint8_t* s = m_rows[m_turns == 1 ? x : m_srcH - 1 - x];
      for (int y = b0; y < b1; ++y) {
        const int sx = m_turns == 1 ? m_srcW - 1 - y : y;
        std::memcpy(m_block.data() + (static_cast<size_t>(y - b0) * m_width + x) * C, s + sx * C,
                    C);
      }
    }
  }
  std::vector<const uint8_t*> m_rows;
  int m_turns;
  int m_srcW = 0, m_srcH = 0, m_width = 0;
  int m_blockStart = -1;
  std::vector<uint8_t> m_block;
};

template <int C>
bool ThreeShear(const TIEBitmap& src, TIEBitmap& dst, double angle, TRGB background,
                const Progress& progress) {
  // Whole quarter turns first, so that the shears only ever see -45..45 degrees.
  double c = std::fmod(std::trunc(angle * 1000.0), 360000.0) / 1000.0;
  int turns = 0;
  while (c > 45) {
    ++turns;
    c -= 90;
  }
  while (c < -45) {
    --turns;
    c += 90;
  }
  turns = ((turns % 4) + 4) % 4;
  if (c == 0) {
    if (turns == 0) return dst.Assign(src);
    if (turns == 2) {
      if (!dst.Assign(src)) return false;
      HalfTurnInPlace(dst);
      return true;
    }
    return QuarterTurn(src, dst, turns == 1);
  }

  TurnedRows<C> turned(src, turns);
  const int w = turned.Width(), h = turned.Height();
  const double theta = c * M_PI / 180.0;
  const double t = std::fabs(std::sin(theta / 2) / std::cos(theta / 2));
  const double s = std::fabs(std::sin(theta));
  const bool positive = theta > 0;
  const double w1d = RoundEven(h * t + w + 1);
  const double y = RoundEven((w1d - w) * s);
  double h2d = RoundEven(w1d * s + h + 1);
  const double x = RoundEven((h2d - h - y) * t);
  h2d = RoundEven(h2d - 2 * y);
  const double w3d = RoundEven(h2d * t + w1d + 1 - 2 * x);
  constexpr double kMax = std::numeric_limits<int>::max();
  if (w1d > kMax || h2d > kMax || w3d > kMax || h2d < 1 || w3d < 1) return false;
  const int w1 = static_cast<int>(w1d), h2 = static_cast<int>(h2d), w3 = static_cast<int>(w3d);
  const int yOff = static_cast<int>(y), xOff = static_cast<int>(x);
  const TIEPixelFormat pf = C == 3 ? ie24RGB : ie8g;
  const uint8_t bg3[3] = {background.b, background.g, background.r};
  const uint8_t bgGray[1] = {static_cast<uint8_t>(GrayOf(background))};
  const uint8_t* bg = C == 3 ? bg3 : bgGray;
  const double p = 100.0 / (static_cast<double>(h) + w1 + h2);

  // Pass 1: horizontal shear of every row into a W1 x H buffer.
  TIEBitmap pass1;
  if (!AllocateLike(pass1, src, w1, h, pf)) return false;
  for (int row = 0; row < h; ++row) {
    const double shift = (positive ? row : h - row) * t;
    const double k = RoundEven(shift);
    const int l = static_cast<int>(Trunc((shift - k) * 4096));
    uint8_t* d = pass1.ScanLine(row);
    FillLine<C>(d, w1, bg);
    ShearLine<C>(turned.Row(row), w, d, w1, static_cast<int64_t>(k), l, bg);
    if (progress) progress(static_cast<int>(Trunc(row * p)));
  }

  // Pass 2: vertical shear of every column into a W1 x H2 buffer; column x starts at row
  // k(x) - Y. Strips of columns are gathered into contiguous lines, sheared like rows, and put
  // back, which keeps the memory access sequential; the column progress follows each strip.
  TIEBitmap pass2;
  if (!AllocateLike(pass2, src, w1, h2, pf)) return false;
  {
    constexpr int kStrip = 32;
    const std::vector<const uint8_t*> in = RowPointers(std::as_const(pass1));
    const std::vector<uint8_t*> out = RowPointers(pass2);
    const size_t inLen = static_cast<size_t>(h) * C, outLen = static_cast<size_t>(h2) * C;
    std::vector<uint8_t> lines(kStrip * inLen), sheared(kStrip * outLen);
    for (int x0 = 0; x0 < w1; x0 += kStrip) {
      const int n = std::min(kStrip, w1 - x0);
      for (int i = 0; i < h; ++i) {
        const uint8_t* srow = in[i] + static_cast<size_t>(x0) * C;
        for (int j = 0; j < n; ++j) std::memcpy(&lines[j * inLen + i * C], srow + j * C, C);
      }
      for (int j = 0; j < n; ++j) {
        const int col = x0 + j;
        const double shift = (positive ? w1 - col : col) * s;
        const double k = RoundEven(shift);
        const int l = static_cast<int>(RoundEvenInt((shift - k) * 4096));
        uint8_t* line = &sheared[j * outLen];
        FillLine<C>(line, h2, bg);
        ShearLine<C>(&lines[j * inLen], h, line, h2, static_cast<int64_t>(k) - yOff, l, bg);
      }
      for (int row = 0; row < h2; ++row) {
        uint8_t* drow = out[row] + static_cast<size_t>(x0) * C;
        for (int j = 0; j < n; ++j) std::memcpy(drow + j * C, &sheared[j * outLen + row * C], C);
      }
      if (progress) {
        for (int col = x0; col < x0 + n; ++col) progress(static_cast<int>(Trunc((h + col) * p)));
      }
    }
  }
  pass1.FreeImage();

  // Pass 3: second horizontal shear into the W3 x H2 result.
  TIEBitmap result;
  if (!AllocateLike(result, src, w3, h2, pf)) return false;
  for (int row = 0; row < h2; ++row) {
    const double shift = (positive ? row : h2 - row) * t;
    const double k = RoundEven(shift);
    const int l = static_cast<int>(RoundEvenInt((shift - k) * 4096));
    uint8_t* d = result.ScanLine(row);
    FillLine<C>(d, w3, bg);
    ShearLine<C>(pass2.ScanLine(row), w1, d, w3, static_cast<int64_t>(k) - xOff, l, bg);
    if (progress) progress(static_cast<int>(Trunc((static_cast<double>(h) + w1 + row) * p)));
  }
  pass2.FreeImage();
  result.SwitchTo(dst);
  return true;
}

// Catmull-Rom weights for the fractional position f (0..1) of the four taps -1, 0, 1, 2.
void CubicWeights(double f, double w[4]) {
  const double f2 = f * f, f3 = f2 * f;
  w[0] = -0.5 * f3 + f2 - 0.5 * f;
  w[1] = 1.5 * f3 - 2.5 * f2 + 1;
  w[2] = -1.5 * f3 + 2 * f2 + 0.5 * f;
  w[3] = 0.5 * f3 - 0.5 * f2;
}

template <int C>
bool Interpolated(const TIEBitmap& src, TIEBitmap& dst, double angle, bool bicubic, TRGB background,
                  const Progress& progress) {
  const double theta = angle * M_PI / 180.0;
  const double sn = std::sin(theta), cs = std::cos(theta);
  const int w = src.Width(), h = src.Height();
  const double outW = std::max(1.0, RoundEven(std::fabs(cs) * w + std::fabs(sn) * h));
  const double outH = std::max(1.0, RoundEven(std::fabs(sn) * w + std::fabs(cs) * h));
  if (outW > std::numeric_limits<int>::max() || outH > std::numeric_limits<int>::max())
    return false;
  TIEBitmap result;
  if (!AllocateLike(result, src, static_cast<int>(outW), static_cast<int>(outH),
                    C == 3 ? ie24RGB : ie8g))
    return false;
  const uint8_t bg3[3] = {background.b, background.g, background.r};
  const uint8_t bgGray[1] = {static_cast<uint8_t>(GrayOf(background))};
  const uint8_t* bg = C == 3 ? bg3 : bgGray;
  const std::vector<const uint8_t*> rows = RowPointers(src);
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  const double cxo = (outW - 1) / 2, cyo = (outH - 1) / 2;
  // Samples outside the source read as the background, so the edges blend into it.
  auto sample = [&](int64_t sx, int64_t sy, int ch) -> double {
    if (sx < 0 || sy < 0 || sx >= w || sy >= h) return bg[ch];
    return rows[sy][sx * C + ch];
  };
  const int taps = bicubic ? 4 : 2;
  const int ow = result.Width(), oh = result.Height();
  for (int yo = 0; yo < oh; ++yo) {
    uint8_t* d = result.ScanLine(yo);
    for (int xo = 0; xo < ow; ++xo) {
      const double fx = (xo - cxo) * cs - (yo - cyo) * sn + cx;
      const double fy = (xo - cxo) * sn + (yo - cyo) * cs + cy;
      if (!(fx > -2 && fx < w + 1 && fy > -2 && fy < h + 1)) {
        for (int ch = 0; ch < C; ++ch) d[xo * C + ch] = bg[ch];
        continue;
      }
      const double x0 = std::floor(fx), y0 = std::floor(fy);
      double wx[4], wy[4];
      if (bicubic) {
        CubicWeights(fx - x0, wx);
        CubicWeights(fy - y0, wy);
      } else {
        wx[0] = 1 - (fx - x0), wx[1] = fx - x0;
        wy[0] = 1 - (fy - y0), wy[1] = fy - y0;
      }
      const int64_t bx = static_cast<int64_t>(x0) - (bicubic ? 1 : 0);
      const int64_t by = static_cast<int64_t>(y0) - (bicubic ? 1 : 0);
      for (int ch = 0; ch < C; ++ch) {
        double acc = 0;
        for (int j = 0; j < taps; ++j) {
          double racc = 0;
          for (int i = 0; i < taps; ++i) racc += wx[i] * sample(bx + i, by + j, ch);
          acc += wy[j] * racc;
        }
        d[xo * C + ch] = ClampByte(static_cast<int>(RoundEvenInt(acc)));
      }
    }
    if (progress) progress(static_cast<int>(int64_t{yo + 1} * 100 / oh));
  }
  result.SwitchTo(dst);
  return true;
}

}  // namespace

bool RotateThreeShear(const TIEBitmap& src, TIEBitmap& dst, double angle, TRGB background,
                      const Progress& progress) {
  if (src.PixelFormat() == ie24RGB) return ThreeShear<3>(src, dst, angle, background, progress);
  if (src.PixelFormat() == ie8g) return ThreeShear<1>(src, dst, angle, background, progress);
  return false;
}

bool RotateInterpolated(const TIEBitmap& src, TIEBitmap& dst, double angle, bool bicubic,
                        TRGB background, const Progress& progress) {
  if (src.PixelFormat() == ie24RGB)
    return Interpolated<3>(src, dst, angle, bicubic, background, progress);
  if (src.PixelFormat() == ie8g)
    return Interpolated<1>(src, dst, angle, bicubic, background, progress);
  return false;
}

}  // namespace qm_geom

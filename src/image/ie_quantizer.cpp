/*
 * Builds a palette of at most the requested colour count for a 24-bit image and maps colours onto
 * it. Learn first gathers distinct colours; when they fit, they become the palette in ascending
 * 0xRRGGBB order, otherwise a TNeuQuant network is trained on sampled pixels and its neurons are
 * read back as the palette. The constructor then guarantees at least one entry and builds the
 * green-sorted index that ColorIndex searches with early pruning. TNeuQuant keeps a reference to
 * the source bitmap and is used only inside Learn, while that bitmap lives.
 */
#include "image/ie_quantizer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <unordered_set>

namespace {

// NeuQuant (Kohonen self-organising map over the colour cube). The network holds colorCount
// neurons in fixed point; each sampled pixel pulls the best-matching neuron and its neighbours
// toward itself, with learning rate and radius shrinking over the cycles.
class TNeuQuant {
 public:
  // Neurons hold b, g, r scaled by 16 and start as a gray ramp: neuron i gets i*4096/netSize, so
  // with 256 neurons neuron 128 starts at 2048, gray 128. Every neuron starts with frequency
  // 65536/netSize and zero bias.
  TNeuQuant(const TIEBitmap& source, int netSize, int sampleFactor)
      : m_src(source), m_netSize(netSize), m_sampleFactor(sampleFactor) {
    m_network.resize(static_cast<size_t>(netSize));
    m_bias.assign(static_cast<size_t>(netSize), 0);
    m_freq.assign(static_cast<size_t>(netSize), kIntBias / netSize);
    // Sized for the starting neighbourhood radius netSize/8 plus one; SetRadPower grows it if a
    // larger radius is ever passed.
    m_radPower.assign(static_cast<size_t>(std::max(netSize >> 3, 1)) + 1, 0);
    for (int i = 0; i < netSize; ++i) {
      const int v = (i << (kNetBiasShift + 8)) / netSize;
      m_network[i] = {v, v, v};
    }
  }

  // Worked numbers for 256 colours and sampleFactor 10 on 120000 pixels: alphaDec is 33, the
  // radius starts at 32*64 = 2048 (rad 32), samples is 12000 and delta 120, so alpha and radius
  // decay once per 120 samples, 100 times in all.
  void Learn() {
    const int64_t pixels = int64_t{m_src.Width()} * m_src.Height();
    const int64_t samples = std::max<int64_t>(pixels / m_sampleFactor, 1);
    const int alphaDec = 30 + (m_sampleFactor - 1) / 3;
    int64_t delta = samples / kCycles;
    if (delta == 0) delta = 1;
    int alpha = kInitAlpha;
    int radius = (m_netSize >> 3) * kRadiusBias;
    int rad = radius >> kRadiusBiasShift;
    if (rad <= 1) rad = 0;
    SetRadPower(rad, alpha);

    // Visit pixels with a stride prime to the pixel count so the samples spread over the image.
    int64_t step = 503;
    // Takes the first of 499, 491, 487 that does not divide the pixel count, falling back to 503.
    for (int64_t prime : {499, 491, 487}) {
      if (pixels % prime != 0) {
        step = prime;
        break;
      }
    }
    const int width = m_src.Width();
    int64_t pos = 0;
    for (int64_t i = 0; i < samples;) {
      // pos is a row-major pixel index, kept inside the image by the wrap below.
      const int y = static_cast<int>(pos / width), x = static_cast<int>(pos % width);
      const uint8_t* p = m_src.ScanLine(y) + 3 * static_cast<size_t>(x);
      // Bytes are in b, g, r memory order and are scaled to the network's fixed point before
      // matching.
      const int b = p[0] << kNetBiasShift, g = p[1] << kNetBiasShift, r = p[2] << kNetBiasShift;
      // The biased winner is pulled by the full alpha; while rad is non-zero its neighbours get a
      // share that falls with index distance.
      const int j = Contest(b, g, r);
      AlterSingle(alpha, j, b, g, r);
      if (rad != 0) AlterNeighbours(rad, j, b, g, r);
      pos += step;
      pos %= pixels;
      ++i;
      // Example: alpha 1024 with alphaDec 33 becomes 1024 - 31 = 993; once rad drops to 1 or less,
      // neighbour updates stop.
      if (i % delta == 0) {
        alpha -= alpha / alphaDec;
        radius -= radius / kRadiusDec;
        rad = radius >> kRadiusBiasShift;
        if (rad <= 1) rad = 0;
        SetRadPower(rad, alpha);
      }
    }
  }

  // Each channel is rounded back to a byte as (v + 8) >> 4 and clamped, so 2055 gives 128. The
  // result has one entry per neuron, in neuron order.
  std::vector<TRGB> Palette() const {
    std::vector<TRGB> out;
    out.reserve(m_network.size());
    for (const auto& n : m_network) {
      auto unbias = [](int v) {
        return ClampByte((v + (1 << (kNetBiasShift - 1))) >> kNetBiasShift);
      };
      out.push_back(TRGB{unbias(n[0]), unbias(n[1]), unbias(n[2])});
    }
    return out;
  }

 private:
  static constexpr int kCycles = 100;
  static constexpr int kNetBiasShift = 4;
  static constexpr int kIntBiasShift = 16;
  static constexpr int kIntBias = 1 << kIntBiasShift;
  static constexpr int kGammaShift = 10;
  static constexpr int kBetaShift = 10;
  // kBeta is 64 and kBetaGamma 65536: the frequency credit and bias penalty Contest gives the
  // closest neuron.
  static constexpr int kBeta = kIntBias >> kBetaShift;
  static constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
  static constexpr int kRadiusBiasShift = 6;
  static constexpr int kRadiusBias = 1 << kRadiusBiasShift;
  static constexpr int kRadiusDec = 30;
  static constexpr int kAlphaBiasShift = 10;
  static constexpr int kInitAlpha = 1 << kAlphaBiasShift;
  static constexpr int kRadBiasShift = 8;
  static constexpr int kRadBias = 1 << kRadBiasShift;
  // 1 << 18 undoes both the alpha scale (1024) and the radius-power scale (256) in
  // AlterNeighbours.
  static constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);

  // Entry i is alpha times 256*(rad² - i²)/rad², truncated before the multiply; with rad 32, alpha
  // 1024 and i 16 it is 192*1024 = 196608, three quarters of a full pull after dividing by
  // kAlphaRadBias. Only indices below rad are written.
  void SetRadPower(int rad, int alpha) {
    if (static_cast<size_t>(rad) >= m_radPower.size()) m_radPower.resize(rad + 1, 0);
    for (int i = 0; i < rad; ++i)
      m_radPower[i] =
          static_cast<int>(int64_t{alpha} * (((rad * rad - i * i) * kRadBias) / (rad * rad)));
  }

  // Finds the closest neuron (Manhattan distance) and the one with the best biased distance,
  // updating the frequency and bias terms that keep rarely chosen neurons in play.
  int Contest(int b, int g, int r) {
    // Strict comparisons below give ties to the lower neuron index.
    int bestD = std::numeric_limits<int>::max(), bestBiasD = bestD;
    int bestPos = 0, bestBiasPos = 0;
    for (int i = 0; i < m_netSize; ++i) {
      const auto& n = m_network[i];
      const int dist = std::abs(n[0] - b) + std::abs(n[1] - g) + std::abs(n[2] - r);
      if (dist < bestD) {
        bestD = dist;
        bestPos = i;
      }
      // The bias, held with 16 fractional bits, is shifted to the 4-bit scale of the distances
      // before being subtracted.
      const int biasDist = dist - (m_bias[i] >> (kIntBiasShift - kNetBiasShift));
      if (biasDist < bestBiasD) {
        bestBiasD = biasDist;
        bestBiasPos = i;
      }
      // Every neuron's frequency decays by 1/1024 and its bias grows by that amount times 1024, so
      // neurons that seldom win become easier to choose.
      const int betaFreq = m_freq[i] >> kBetaShift;
      m_freq[i] -= betaFreq;
      m_bias[i] += betaFreq << kGammaShift;
    }
    // The unbiased closest neuron, not the returned biased winner, gets the credit and penalty.
    m_freq[bestPos] += kBeta;
    m_bias[bestPos] -= kBetaGamma;
    return bestBiasPos;
  }

  void AlterSingle(int alpha, int i, int b, int g, int r) {
    auto& n = m_network[i];
    // Moves alpha/1024 of the difference; at the initial alpha of 1024 the neuron lands exactly on
    // the sample.
    n[0] -= (alpha * (n[0] - b)) / kInitAlpha;
    n[1] -= (alpha * (n[1] - g)) / kInitAlpha;
    n[2] -= (alpha * (n[2] - r)) / kInitAlpha;
  }

  void AlterNeighbours(int rad, int i, int b, int g, int r) {
    // lo and hi are exclusive bounds clipped to the network, so the walk covers at most rad - 1
    // neurons on each side.
    const int lo = std::max(i - rad, -1), hi = std::min(i + rad, m_netSize);
    int j = i + 1, k = i - 1, m = 1;
    auto pull = [&](std::array<int, 3>& n, int a) {
      // 64-bit products because a radius power can reach 1024*256 = 262144.
      n[0] -= static_cast<int>(int64_t{a} * (n[0] - b) / kAlphaRadBias);
      n[1] -= static_cast<int>(int64_t{a} * (n[1] - g) / kAlphaRadBias);
      n[2] -= static_cast<int>(int64_t{a} * (n[2] - r) / kAlphaRadBias);
    };
    while (j < hi || k > lo) {
      // m is the distance from the winner; index 0 is never read, and m stays below rad, which
      // SetRadPower has filled for this rad.
      const int a = m_radPower[m++];
      if (j < hi) pull(m_network[j++], a);
      if (k > lo) pull(m_network[k--], a);
    }
  }

  const TIEBitmap& m_src;
  int m_netSize;
  int m_sampleFactor;
  std::vector<std::array<int, 3>> m_network;  // b, g, r
  // Per-neuron bias and frequency in 16-bit fixed point, updated by every Contest call.
  std::vector<int> m_bias, m_freq, m_radPower;
};

}  // namespace

TIEQuantizer::TIEQuantizer(const TIEBitmap& source, int colorCount) {
  // Out-of-range counts are pulled in: 1 becomes 2, 1000 becomes 256.
  colorCount = std::clamp(colorCount, 2, 256);
  Learn(source, colorCount);
  // Learn leaves the palette empty for a non-24-bit or empty source; one default entry of all-zero
  // bytes keeps the index and ColorIndex working.
  if (m_palette.empty()) m_palette.push_back(TRGB{});
  BuildIndex();
}

void TIEQuantizer::Learn(const TIEBitmap& source, int colorCount) {
  if (source.PixelFormat() != ie24RGB || source.IsEmpty()) return;
  // Distinct colours first: an image with few colours keeps them exactly.
  std::unordered_set<uint32_t> seen;
  // Scanning stops once colorCount + 1 distinct colours are seen, which already proves the image
  // needs learning.
  for (int y = 0; y < source.Height(); ++y) {
    const uint8_t* p = source.ScanLine(y);
    for (int x = 0; x < source.Width(); ++x, p += 3) {
      // Packs b | g << 8 | r << 16, i.e. 0xRRGGBB, so sorting orders the exact palette by that
      // value.
      seen.insert(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16);
      if (static_cast<int>(seen.size()) > colorCount) break;
    }
    if (static_cast<int>(seen.size()) > colorCount) break;
  }
  if (static_cast<int>(seen.size()) <= colorCount) {
    std::vector<uint32_t> sorted(seen.begin(), seen.end());
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t v : sorted)
      m_palette.push_back(TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                               static_cast<uint8_t>(v >> 16)});
    return;
  }
  // Small images are learnt from every pixel; large ones from every tenth, which keeps the
  // learning time near 0.1 s for a 12-megapixel photo at no visible cost.
  const int64_t pixels = int64_t{source.Width()} * source.Height();
  // Example: 400x300 is 120000 pixels, so sampleFactor is 10 and the network learns from 12000
  // samples.
  const int sampleFactor = pixels < 100000 ? 1 : 10;
  TNeuQuant net(source, colorCount, sampleFactor);
  net.Learn();
  m_palette = net.Palette();
}

void TIEQuantizer::BuildIndex() {
  m_byGreen.resize(m_palette.size());
  for (size_t i = 0; i < m_palette.size(); ++i) m_byGreen[i] = static_cast<int>(i);
  // stable_sort keeps entries with equal green in ascending palette index order.
  std::stable_sort(m_byGreen.begin(), m_byGreen.end(),
                   [this](int a, int b) { return m_palette[a].g < m_palette[b].g; });
}

// Also true for the single fallback entry.
bool TIEQuantizer::GrayOnly() const {
  return std::all_of(m_palette.begin(), m_palette.end(),
                     [](const TRGB& c) { return c.r == c.g && c.g == c.b; });
}

int TIEQuantizer::ColorIndex(const TRGB& c) const {
  // Exact nearest entry by squared distance. Entries are sorted by green; the search starts at
  // the first entry with green >= c.g and walks outward until the green gap alone exceeds the
  // best distance found. Ties go to the lower palette index.
  const int n = static_cast<int>(m_byGreen.size());
  // Leaves lo at the first sorted position whose green is at least c.g, or at n when every green
  // is lower.
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (m_palette[m_byGreen[mid]].g < c.g)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The first considered entry always replaces this, because bestDist starts at the int maximum.
  int best = m_byGreen.empty() ? 0 : m_byGreen[std::min(lo, n - 1)];
  int bestDist = std::numeric_limits<int>::max();
  auto consider = [&](int idx) {
    const TRGB& p = m_palette[idx];
    const int dr = p.r - c.r, dg = p.g - c.g, db = p.b - c.b;
    const int d = dr * dr + dg * dg + db * db;
    // Entries arrive in green order, not index order, so equal distances are resolved here.
    if (d < bestDist || (d == bestDist && idx < best)) {
      bestDist = d;
      best = idx;
    }
  };
  // Each pass takes at most one step upward and one downward from the start position.
  int up = lo, down = lo - 1;
  while (up < n || down >= 0) {
    bool progressed = false;
    if (up < n) {
      const int dg = m_palette[m_byGreen[up]].g - c.g;
      // Greens only grow upward, so once the squared green gap exceeds the best distance no later
      // entry can win; <= still admits a possible tie with a lower index. Example: c.g 100, best
      // 25, next green 106 gives 36 and ends the upward walk.
      if (dg * dg <= bestDist) {
        consider(m_byGreen[up++]);
        progressed = true;
      } else {
        up = n;
      }
    }
    if (down >= 0) {
      const int dg = c.g - m_palette[m_byGreen[down]].g;
      if (dg * dg <= bestDist) {
        consider(m_byGreen[down--]);
        progressed = true;
      } else {
        down = -1;
      }
    }
    if (!progressed && up >= n && down < 0) break;
  }
  return best;
}

#include "image/ie_quantizer.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

TIEQuantizer::TIEQuantizer(const TIEBitmap& source, int colorCount) {
  colorCount = std::clamp(colorCount, 2, 256);
  Learn(source, colorCount);
  if (m_palette.empty()) m_palette.push_back(TRGB{});
}

void TIEQuantizer::Learn(const TIEBitmap& source, int colorCount) {
  if (source.PixelFormat() != ie24RGB || source.IsEmpty()) return;
  // Distinct colours first: an image with few colours keeps them exactly.
  std::unordered_set<uint32_t> seen;
  for (int y = 0; y < source.Height(); ++y) {
    const uint8_t* p = source.ScanLine(y);
    for (int x = 0; x < source.Width(); ++x, p += 3) {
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
  // TODO: replace this uniform cube with the NeuQuant network.
  for (int i = 0; i < colorCount; ++i) {
    const int r = (i * 7) % 8, g = (i / 8) % 8, b = (i / 64) % 4;
    m_palette.push_back(TRGB{static_cast<uint8_t>(b * 85), static_cast<uint8_t>(g * 255 / 7),
                             static_cast<uint8_t>(r * 255 / 7)});
  }
}

bool TIEQuantizer::GrayOnly() const {
  return std::all_of(m_palette.begin(), m_palette.end(),
                     [](const TRGB& c) { return c.r == c.g && c.g == c.b; });
}

int TIEQuantizer::ColorIndex(const TRGB& c) const {
  int best = 0;
  int bestDist = std::numeric_limits<int>::max();
  for (int i = 0; i < static_cast<int>(m_palette.size()); ++i) {
    const TRGB& p = m_palette[i];
    const int dr = p.r - c.r, dg = p.g - c.g, db = p.b - c.b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

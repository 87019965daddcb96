// Small fixtures shared by the geometry tests: deterministic images and pixel dumps.
#pragma once

#include <cstdint>
#include <vector>

#include "image/ie_bitmap.h"

namespace geomtest {

/// Fills every pixel byte (padding excluded) with a deterministic pseudo-random value.
inline void FillNoise(TIEBitmap& bmp, uint32_t seed = 1) {
  uint32_t s = seed * 2654435761u + 12345u;
  const int64_t bytes = (int64_t{bmp.Width()} * bmp.BitCount() + 7) / 8;
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int64_t x = 0; x < bytes; ++x) {
      s = s * 1664525u + 1013904223u;
      row[x] = static_cast<uint8_t>(s >> 24);
    }
  }
}

/// A 24-bit image with smooth content (gradients and a few waves), like a photograph.
inline void FillSmooth(TIEBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      const int r = (x * 255) / (bmp.Width() > 1 ? bmp.Width() - 1 : 1);
      const int g = (y * 255) / (bmp.Height() > 1 ? bmp.Height() - 1 : 1);
      const int b = ((x * 7 + y * 3) % 64) * 4;
      bmp.SetPixels_ie24RGB(
          x, y, TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)});
    }
  }
}

/// The meaningful bytes of every row, top to bottom (padding dropped; a partial last byte of a
/// one-bit row keeps only its used bits).
inline std::vector<uint8_t> Dump(const TIEBitmap& bmp) {
  std::vector<uint8_t> out;
  const int64_t bits = int64_t{bmp.Width()} * bmp.BitCount();
  const int64_t full = bits / 8;
  const int rest = static_cast<int>(bits % 8);
  for (int y = 0; y < bmp.Height(); ++y) {
    const uint8_t* row = bmp.ScanLine(y);
    out.insert(out.end(), row, row + full);
    if (rest) out.push_back(static_cast<uint8_t>(row[full] & (0xFF00 >> rest)));
  }
  return out;
}

}  // namespace geomtest

// Small helpers shared by the pixel operation tests: building fixtures, reading and writing binary
// PPM files, and running the ImageMagick command-line tools when they are installed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/ie_bitmap.h"

namespace testutil {

/// A 24-bit image filled with reproducible noise.
inline void FillNoise(TIEBitmap& bmp, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int i = 0; i < bmp.RowLen(); ++i) p[i] = static_cast<uint8_t>(rng() & 0xFF);
  }
}

/// Same size, pixel format and visible pixels (row padding ignored).
inline bool SamePixels(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return false;
  const size_t bytes = (static_cast<size_t>(a.Width()) * a.BitCount() + 7) / 8;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), bytes) != 0) return false;
  return true;
}

/// Writes a 24-bit image as binary PPM (P6).
inline bool WritePpm(const TIEBitmap& bmp, const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << bmp.Width() << ' ' << bmp.Height() << "\n255\n";
  for (int y = 0; y < bmp.Height(); ++y) {
    const uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x) {
      const char rgb[3] = {static_cast<char>(p[x * 3 + 2]), static_cast<char>(p[x * 3 + 1]),
                           static_cast<char>(p[x * 3])};
      f.write(rgb, 3);
    }
  }
  return static_cast<bool>(f);
}

/// Reads a binary PPM (P6, maxval 255) into a 24-bit image. False on anything else.
inline bool ReadPpm(const std::string& path, TIEBitmap& bmp) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  if (!(f >> magic >> w >> h >> maxval) || magic != "P6" || maxval != 255 || w <= 0 || h <= 0 ||
      w > 100000 || h > 100000)
    return false;
  f.get();
  if (!bmp.Allocate(w, h, ie24RGB)) return false;
  std::vector<char> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    if (!f.read(row.data(), static_cast<std::streamsize>(row.size()))) return false;
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      p[x * 3 + 2] = static_cast<uint8_t>(row[x * 3]);
      p[x * 3 + 1] = static_cast<uint8_t>(row[x * 3 + 1]);
      p[x * 3] = static_cast<uint8_t>(row[x * 3 + 2]);
    }
  }
  return true;
}

inline bool HaveConvert() {
  return std::system("convert -version >/dev/null 2>&1") == 0;
}

/// Runs a shell command built only from fixed texts and test temporary paths.
inline bool Run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

}  // namespace testutil

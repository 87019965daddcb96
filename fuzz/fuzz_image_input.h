// The image the writer fuzz targets encode: its size from the first two input bytes (1 to
// maxSide pixels per side), its pixels from the bytes that follow, and, when the first option
// byte has its top bit set, an alpha channel patterned by the second option byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/ie_bitmap.h"

/// Builds the image from `data` (at least optionBytes + 2 bytes); `opt` points at the last
/// `optionBytes` bytes, which the caller turns into writer options.
inline void ImageFromFuzzInput(const uint8_t* data, size_t size, size_t optionBytes, int maxSide,
                               TIEBitmap& bmp) {
  const uint8_t* opt = data + size - optionBytes;
  const int width = 1 + data[0] % maxSide, height = 1 + data[1] % maxSide;
  bmp.Allocate(width, height, ie24RGB);
  const uint8_t* pixels = data + 2;
  const size_t available = size - optionBytes - 2;
  size_t at = 0;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int i = 0; i < width * 3; ++i, ++at) row[i] = available ? pixels[at % available] : 0;
  }
  if (opt[0] & 0x80) {
    TIEBitmap* alpha = bmp.AlphaChannel();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) alpha->SetPixels_ie8(x, y, uint8_t(x * 37 + y * opt[1]));
  }
}

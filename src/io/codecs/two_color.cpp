/*
 * Produces a 1-bit copy for writers: a 1-bit source is copied as is, an image of exactly two
 * colours puts the darker at bit 0 and the lighter at bit 1, and every other image goes through
 * the bitmap's own 1-bit conversion.
 */
#include "io/codecs/two_color.h"

#include <cmath>
#include <cstring>

int MapToTwoColors(const TIEBitmap& source, TIEBitmap& out, std::array<TRGB, 2>& colors) {
  colors = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  out.FreeImage();
  if (source.IsEmpty()) return -1;
  if (source.PixelFormat() == ie1g) return out.AssignImage(source) ? 0 : -1;
  TIEBitmap rgb;
  if (!rgb.AssignImage(source) || !rgb.ConvertToPixelFormat(ie24RGB)) return -1;
  const int w = rgb.Width(), h = rgb.Height();
  TRGB found[2];
  int count = 0;
  // The scan stops at a third distinct colour, leaving count at 3 for "more than two".
  for (int y = 0; y < h && count <= 2; ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
    for (int x = 0; x < w; ++x) {
      if ((count > 0 && p[x] == found[0]) || (count > 1 && p[x] == found[1])) continue;
      if (count == 2) {
        count = 3;
        break;
      }
      found[count++] = p[x];
    }
  }
  if (count != 2) {
    if (!out.AssignImage(rgb) || !out.ConvertToPixelFormat(ie1g)) return -1;
    return 0;
  }
  // The darker by gray value (compared after dividing by 100 and rounding) becomes black.
  auto level = [](TRGB c) { return std::nearbyint((21.0 * c.r + 71.0 * c.g + 8.0 * c.b) / 100.0); };
  const TRGB dark = level(found[1]) < level(found[0]) ? found[1] : found[0];
  const TRGB light = dark == found[0] ? found[1] : found[0];
  colors = {dark, light};
  if (!out.Allocate(w, h, ie1g)) return -1;
  for (int y = 0; y < h; ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
    uint8_t* d = out.ScanLine(y);
    std::memset(d, 0, static_cast<size_t>((w + 7) / 8));
    for (int x = 0; x < w; ++x)
      if (p[x] == light) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  return 2;
}

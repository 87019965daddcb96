/*
 * Converts images into the forms that palette-based writers store: it checks for a black-and-white
 * palette, makes a 24-bit RGB working copy, builds a 1-bit image from an image's two colours, and
 * builds an 8-bit indexed image with the quantiser. The two builders scan a 24-bit copy made by
 * MakeRgbCopy unless the source already fits, so the caller's bitmap is only read.
 */
#include "io/palette_tools.h"

#include <algorithm>

#include "image/ie_quantizer.h"

bool IsBlackWhitePalette(std::span<const TRGB> palette, bool& inverted) {
  // A palette with fewer than two entries cannot be black and white, and `inverted` is written
  // only when true is returned.
  if (palette.size() < 2) return false;
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  if (palette[0] == black && palette[1] == white) {
    inverted = false;
    return true;
  }
  if (palette[0] == white && palette[1] == black) {
    inverted = true;
    return true;
  }
  return false;
}

bool MakeRgbCopy(const TIEBitmap& source, TIEBitmap& work) {
  if (source.IsEmpty()) return false;
  if (!work.AssignImage(source)) return false;
  work.RemoveAlphaChannel();
  return work.PixelFormat() == ie24RGB || work.ConvertToPixelFormat(ie24RGB);
}

namespace {

int RoundedGray(const TRGB& c) {
  // The weights sum to 100, so gray stays in 0..255; white gives 25500 / 100 = 255.
  return static_cast<int>(RoundEvenInt((21.0 * c.r + 71.0 * c.g + 8.0 * c.b) / 100.0));
}

}  // namespace

bool MapToTwoColors(const TIEBitmap& source, TIEBitmap& out, TRGB colors[2]) {
  colors[0] = TRGB{0, 0, 0};
  colors[1] = TRGB{255, 255, 255};
  if (source.IsEmpty()) return false;
  if (source.PixelFormat() == ie1g) {
    if (!out.AssignImage(source)) return false;
    out.RemoveAlphaChannel();
    return true;
  }
  TIEBitmap rgb;
  if (!MakeRgbCopy(source, rgb)) return false;
  // Find the distinct colours, stopping at the third.
  TRGB found[2];
  int count = 0;
  // The outer test ends the scan once a third colour has set count to 3; a one-colour image ends
  // with count 1.
  for (int y = 0; y < rgb.Height() && count <= 2; ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
    for (int x = 0; x < rgb.Width(); ++x) {
      if (count > 0 && p[x] == found[0]) continue;
      if (count > 1 && p[x] == found[1]) continue;
      if (count == 2) {
        count = 3;
        break;
      }
      found[count++] = p[x];
    }
  }
  // For one colour, or three and more, the buffer's own conversion decides the bits and colors
  // stays black, white.
  if (count != 2) {
    if (!rgb.ConvertToPixelFormat(ie1g)) return false;
    rgb.SwitchTo(out);
    return true;
  }
  // The comparison is <=, so when the grays are equal the first colour met is taken as dark.
  const bool firstDarker = RoundedGray(found[0]) <= RoundedGray(found[1]);
  const TRGB dark = firstDarker ? found[0] : found[1];
  colors[0] = dark;
  colors[1] = firstDarker ? found[1] : found[0];
  if (!out.Allocate(rgb.Width(), rgb.Height(), ie1g)) return false;
  for (int y = 0; y < rgb.Height(); ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
    uint8_t* d = out.ScanLine(y);
    // Rows are cleared first, padding bytes included, because below only bit 1 is ever set; pixel
    // x lands in byte x / 8 at mask 0x80 >> (x % 8), so x = 10 sets 0x20 in byte 1.
    std::fill(d, d + out.RowLen(), 0);
    for (int x = 0; x < rgb.Width(); ++x)
      if (!(p[x] == dark)) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  return true;
}

bool QuantizeImage(const TIEBitmap& source, int colorCount, TIEBitmap& indices,
                   std::vector<TRGB>& palette, bool* grayOnly) {
  palette.clear();
  TIEBitmap rgb;
  const TIEBitmap* src = &source;
  if (source.PixelFormat() != ie24RGB) {
    if (!MakeRgbCopy(source, rgb)) return false;
    src = &rgb;
  }
  if (src->IsEmpty()) return false;
  TIEQuantizer quantizer(*src, colorCount);
  palette = quantizer.Palette();
  if (grayOnly) *grayOnly = quantizer.GrayOnly();
  if (!indices.Allocate(src->Width(), src->Height(), ie8p)) return false;
  indices.RemoveAlphaChannel();
  TRGB* pal = indices.Palette();
  // All 256 entries are zeroed before the quantiser's colours fill the first ones, so unused
  // indices read as black.
  std::fill(pal, pal + 256, TRGB{});
  std::copy(palette.begin(), palette.end(), pal);
  for (int y = 0; y < src->Height(); ++y) {
    const TRGB* s = reinterpret_cast<const TRGB*>(src->ScanLine(y));
    uint8_t* d = indices.ScanLine(y);
    for (int x = 0; x < src->Width(); ++x) d[x] = static_cast<uint8_t>(quantizer.ColorIndex(s[x]));
  }
  return true;
}

#include "io/codecs/common/byte_io.h"

#include <cstring>

#include "io/codec.h"

namespace qmcodec {

bool AllocateOutput(TIEBitmap& bmp, int64_t width, int64_t height, TIEPixelFormat pf) {
  if (!ImageSizeAcceptable(width, height)) return false;
  if (!bmp.Allocate(static_cast<int>(width), static_cast<int>(height), pf)) return false;
  std::memset(bmp.Bits(), 0, static_cast<size_t>(bmp.RowLen()) * bmp.Height());
  return true;
}

bool CopyAsRgb(const TIEBitmap& src, TIEBitmap& out) {
  if (!out.Assign(src)) return false;
  if (out.PixelFormat() != ie24RGB && !out.ConvertToPixelFormat(ie24RGB)) return false;
  return true;
}

namespace {
int RoundedGray(const TRGB& c) {
  // Gray compared after dividing by 100 and rounding half up.
  return (gRedToGrayCoef * c.r + gGreenToGrayCoef * c.g + gBlueToGrayCoef * c.b + 50) / 100;
}
}  // namespace

bool MapToBlackWhite(const TIEBitmap& src, TIEBitmap& out, TRGB colors[2]) {
  colors[0] = TRGB{0, 0, 0};
  colors[1] = TRGB{255, 255, 255};
  if (src.PixelFormat() == ie1g) return out.Assign(src);
  TIEBitmap rgb;
  if (!CopyAsRgb(src, rgb)) return false;
  TRGB found[2];
  int count = 0;
  for (int y = 0; y < rgb.Height() && count <= 2; ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
    for (int x = 0; x < rgb.Width(); ++x) {
      const TRGB c = p[x];
      if ((count > 0 && c == found[0]) || (count > 1 && c == found[1])) continue;
      if (count == 2) {
        count = 3;
        break;
      }
      found[count++] = c;
    }
  }
  if (count != 2) {
    if (!out.Assign(rgb)) return false;
    return out.ConvertToPixelFormat(ie1g);
  }
  const bool firstDark = RoundedGray(found[0]) <= RoundedGray(found[1]);
  const TRGB dark = firstDark ? found[0] : found[1];
  colors[0] = dark;
  colors[1] = firstDark ? found[1] : found[0];
  if (!out.Allocate(rgb.Width(), rgb.Height(), ie1g)) return false;
  for (int y = 0; y < rgb.Height(); ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
    uint8_t* d = out.ScanLine(y);
    std::memset(d, 0, out.RowLen());
    for (int x = 0; x < rgb.Width(); ++x)
      if (!(p[x] == dark)) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  return true;
}

bool HasUsefulAlpha(const TIEBitmap& bmp) {
  const TIEBitmap* a = bmp.AlphaChannelOrNull();
  if (a == nullptr) return false;
  for (int y = 0; y < a->Height(); ++y) {
    const uint8_t* p = a->ScanLine(y);
    for (int x = 0; x < a->Width(); ++x)
      if (p[x] != 255) return true;
  }
  return false;
}

}  // namespace qmcodec

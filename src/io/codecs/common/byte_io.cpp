/*
 * Helpers shared by the codecs: a size-checked allocation of a zero-filled output bitmap, a
 * conversion of a copy to 24-bit RGB, and a scan for any alpha value below fully opaque.
 */
#include "io/codecs/common/byte_io.h"

#include <cstring>

#include "io/codec.h"

namespace qmcodec {

bool AllocateOutput(TIEBitmap& bmp, int64_t width, int64_t height, TIEPixelFormat pf) {
  if (!ImageSizeAcceptable(width, height)) return false;
  if (!bmp.Allocate(static_cast<int>(width), static_cast<int>(height), pf)) return false;
  // Clearing RowLen times Height also covers any row padding, so rows a damaged file never reaches
  // read as zero.
  std::memset(bmp.Bits(), 0, static_cast<size_t>(bmp.RowLen()) * bmp.Height());
  return true;
}

bool CopyAsRgb(const TIEBitmap& src, TIEBitmap& out) {
  if (!out.Assign(src)) return false;
  if (out.PixelFormat() != ie24RGB && !out.ConvertToPixelFormat(ie24RGB)) return false;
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

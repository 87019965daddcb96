// Geometric operations: crop, flip and the choice of rotation method, with the exact pixel moves
// (quarter and half turns) and the inverse-mapping rotations that copy whole pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "image/geometry_internal.h"
#include "image/processor.h"

namespace qm_geom {

// One pointer per scan line, so the pixel loops below index rows directly instead of calling
// ScanLine for every pixel.
std::vector<uint8_t*> RowPointers(TIEBitmap& bmp) {
  std::vector<uint8_t*> rows(static_cast<size_t>(bmp.Height()));
  for (int y = 0; y < bmp.Height(); ++y) rows[y] = bmp.ScanLine(y);
  return rows;
}

std::vector<const uint8_t*> RowPointers(const TIEBitmap& bmp) {
  std::vector<const uint8_t*> rows(static_cast<size_t>(bmp.Height()));
  for (int y = 0; y < bmp.Height(); ++y) rows[y] = bmp.ScanLine(y);
  return rows;
}

// The bit alignment is copied before Allocate so the new buffer lays out its rows like `like`;
// false when allocation fails or leaves an empty buffer, for example at zero width or height.
bool AllocateLike(TIEBitmap& out, const TIEBitmap& like, int width, int height, TIEPixelFormat pf) {
  out.SetBitAlignment(like.BitAlignment());
  return out.Allocate(width, height, pf) && !out.IsEmpty();
}

// Puts `result` in place of `target`: the first SwitchTo moves the current contents into `old`,
// whose black and white values, dither method and palette-used flag are then carried over to the
// result before it is switched into the target.
void Commit(TIEBitmap& target, TIEBitmap& result, std::unique_ptr<TIEBitmap> alpha) {
  TIEBitmap old;
  target.SwitchTo(old);
  result.SetBlackValue(old.BlackValue());
  result.SetWhiteValue(old.WhiteValue());
  result.SetDitherMethod(old.DitherMethod());
  result.SetPaletteUsed(old.PaletteUsed());
  // The result's own alpha is dropped first, so the target ends with only the channel passed in,
  // if any.
  result.RemoveAlphaChannel();
  result.SwitchTo(target);
  if (alpha) target.ReplaceAlphaChannel(std::move(alpha));
}

namespace {

// Bits are most significant first: pixel x is in byte x >> 3 under mask 0x80 >> (x & 7). For
// example, x = 10 is byte 1, mask 0x20.
inline bool GetBit(const uint8_t* row, int64_t x) {
  return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}
// Sets or clears only that bit; the other seven pixels sharing the byte keep their values.
inline void PutBit(uint8_t* row, int64_t x, bool v) {
  const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
  row[x >> 3] =
      v ? static_cast<uint8_t>(row[x >> 3] | mask) : static_cast<uint8_t>(row[x >> 3] & ~mask);
}

// Calls f with the pixel size in bytes as a compile-time constant (1, 2, 3, 4 or 6).
template <typename F>
void WithPixelBytes(int bytes, F&& f) {
  switch (bytes) {
    case 1:
      f(std::integral_constant<int, 1>{});
      break;
    case 2:
      f(std::integral_constant<int, 2>{});
      break;
    case 3:
      f(std::integral_constant<int, 3>{});
      break;
    case 4:
      f(std::integral_constant<int, 4>{});
      break;
    case 6:
      f(std::integral_constant<int, 6>{});
      break;
    // Any other size calls nothing, so the operation leaves the buffer as it was.
    default:
      break;
  }
}

// Writes dst(x, y), with dst being h wide and w tall. Counter-clockwise takes source row x, column
// w-1-y; clockwise takes source row h-1-x, column y. So each destination row reads one source
// column, fixed as sx below.
template <int B>
void TurnBytes(const TIEBitmap& src, TIEBitmap& dst, bool ccw) {
  const int w = src.Width(), h = src.Height();  // dst is h x w
  const std::vector<const uint8_t*> srcRows = RowPointers(src);
  const std::vector<uint8_t*> dstRows = RowPointers(dst);
  constexpr int kTile = 64;  // square tiles keep both the reads and the writes in cache
  for (int ty = 0; ty < w; ty += kTile) {
    const int yEnd = std::min(ty + kTile, w);
    for (int tx = 0; tx < h; tx += kTile) {
      const int xEnd = std::min(tx + kTile, h);
      for (int y = ty; y < yEnd; ++y) {
        uint8_t* d = dstRows[y] + static_cast<size_t>(tx) * B;
        const size_t sx = static_cast<size_t>(ccw ? w - 1 - y : y) * B;
        if (ccw) {
          for (int x = tx; x < xEnd; ++x, d += B) std::memcpy(d, srcRows[x] + sx, B);
        } else {
          for (int x = tx; x < xEnd; ++x, d += B) std::memcpy(d, srcRows[h - 1 - x] + sx, B);
        }
      }
    }
  }
}

// Swaps pixels pairwise from both ends inward; with an odd width the middle pixel stays, and with
// width 1 the loop does not run.
template <int B>
void ReverseRowPixels(uint8_t* row, int width) {
  uint8_t* a = row;
  uint8_t* b = row + static_cast<size_t>(width - 1) * B;
  for (; a < b; a += B, b -= B) {
    uint8_t t[B];
    std::memcpy(t, a, B);
    std::memcpy(a, b, B);
    std::memcpy(b, t, B);
  }
}

void FlipHorizontalInPlace(TIEBitmap& bmp) {
  const int w = bmp.Width();
  if (bmp.PixelFormat() == ie1g) {
    // The row is copied first because writing bits into the row being read would overwrite pixels
    // not yet mirrored.
    std::vector<uint8_t> tmp(static_cast<size_t>(bmp.RowLen()));
    for (int y = 0; y < bmp.Height(); ++y) {
      uint8_t* row = bmp.ScanLine(y);
      std::memcpy(tmp.data(), row, tmp.size());
      for (int x = 0; x < w; ++x) PutBit(row, x, GetBit(tmp.data(), w - 1 - x));
    }
    return;
  }
  // BitCount / 8 gives the pixel size, for example 24 bits gives 3 and 48 gives 6.
  WithPixelBytes(bmp.BitCount() / 8, [&](auto b) {
    for (int y = 0; y < bmp.Height(); ++y) ReverseRowPixels<decltype(b)::value>(bmp.ScanLine(y), w);
  });
}

// Swaps row y with row z from both ends, padding included (RowLen bytes); the middle row of an odd
// height stays put.
void FlipVerticalInPlace(TIEBitmap& bmp) {
  const size_t len = static_cast<size_t>(bmp.RowLen());
  for (int y = 0, z = bmp.Height() - 1; y < z; ++y, --z)
    std::swap_ranges(bmp.ScanLine(y), bmp.ScanLine(y) + len, bmp.ScanLine(z));
}

// The background in the buffer's own format: gray formats take the gray level of the colour, a
// palette image the nearest palette entry.
void FillBackground(TIEBitmap& bmp, TRGB bg) {
  // A 1-bit image is always filled with 0 whatever the colour. The 16-bit gray scales by 257, so
  // 255 becomes 65535, and float gray lies in 0..1.
  const int gray = GrayOf(bg);
  switch (bmp.PixelFormat()) {
    case ie1g:
      bmp.Fill(0);
      break;
    case ie8g:
      bmp.Fill(gray);
      break;
    case ie16g:
      bmp.Fill(gray * 257);
      break;
    case ie32f:
      bmp.Fill(gray / 255.0);
      break;
    case ie8p: {
      const TRGB* pal = bmp.Palette();
      // Picks the entry with the least squared RGB distance; with strict < the first of equal
      // entries wins, and without a palette entry 0 is used.
      int best = 0, bestDist = std::numeric_limits<int>::max();
      for (int i = 0; i < 256 && pal; ++i) {
        const int dr = pal[i].r - bg.r, dg = pal[i].g - bg.g, db = pal[i].b - bg.b;
        const int dist = dr * dr + dg * dg + db * db;
        if (dist < bestDist) bestDist = dist, best = i;
      }
      bmp.Fill(best);
      break;
    }
    default:
      bmp.Fill(TRGB2TColor(bg));
      break;
  }
}

// Inverse mapping of every output pixel to a source pixel, copying whole pixels. `oneBit`
// selects the variant with sine and cosine truncated to four decimals and positions truncated;
// otherwise positions are rounded to nearest, ties to even.
bool RotateMapped(const TIEBitmap& src, TIEBitmap& dst, double angle, bool oneBit, TRGB bg,
                  const qm_geom::Progress& progress) {
  const double theta = angle * M_PI / 180.0;
  double sn = std::sin(theta), cs = std::cos(theta);
  const double w = src.Width(), h = src.Height();
  double outW, outH;
  // Truncating to four decimals turns, for example, 0.70710678 into 0.7071. At 90 degrees the
  // cosine's tiny residue becomes 0, so a 100 x 50 image gets exactly 50 x 100.
  if (oneBit) {
    sn = std::trunc(sn * 10000.0) / 10000.0;
    cs = std::trunc(cs * 10000.0) / 10000.0;
    outW = std::trunc(std::fabs(w * cs) + std::fabs(h * sn));
    outH = std::trunc(std::fabs(h * cs) + std::fabs(w * sn));
  } else {
    outW = RoundEven(std::fabs(cs) * w + std::fabs(sn) * h);
    outH = RoundEven(std::fabs(sn) * w + std::fabs(cs) * h);
  }
  // A tiny image turned by a small angle can truncate to nothing; keep at least one pixel.
  outW = std::max(outW, 1.0);
  outH = std::max(outH, 1.0);
  if (outW > std::numeric_limits<int>::max() || outH > std::numeric_limits<int>::max())
    return false;
  const TIEPixelFormat pf = src.PixelFormat();
  if (!AllocateLike(dst, src, static_cast<int>(outW), static_cast<int>(outH), pf)) return false;
  if (src.Palette()) std::memcpy(dst.Palette(), src.Palette(), 256 * sizeof(TRGB));
  if (pf == ie1g) {
    // A 1-bit target becomes 1 only in the one-bit variant with all three background channels
    // nonzero; otherwise it becomes 0.
    dst.Fill(oneBit && bg.r != 0 && bg.g != 0 && bg.b != 0 ? 1 : 0);
  } else {
    FillBackground(dst, bg);
  }

  // Centres lie between pixels for even sizes: w = 4 gives cx = 1.5.
  const double cx = (w - 1) / 2, cy = (h - 1) / 2;
  const double cxo = (outW - 1) / 2, cyo = (outH - 1) / 2;
  const int ow = dst.Width(), oh = dst.Height();
  const int sw = src.Width(), shh = src.Height();
  // The column terms do not depend on y, so they are computed once. Source x is (x-cxo)*cs -
  // (y-cyo)*sn + cx, and source y is (x-cxo)*sn + (y-cyo)*cs + cy.
  std::vector<double> colCos(static_cast<size_t>(ow)), colSin(static_cast<size_t>(ow));
  for (int x = 0; x < ow; ++x) {
    colCos[x] = (x - cxo) * cs;
    colSin[x] = (x - cxo) * sn;
  }
  const std::vector<const uint8_t*> srcRows = RowPointers(src);
  auto toIndex = [oneBit](double v) -> int64_t {
    // Values far outside any image are rejected before the integer conversion.
    if (!(v > -1e9 && v < 1e9)) return -1;
    return oneBit ? Trunc(v) : RoundEvenInt(v);
  };
  auto rowLoop = [&](auto copy) {
    for (int y = 0; y < oh; ++y) {
      uint8_t* d = dst.ScanLine(y);
      const double rowSin = (y - cyo) * sn, rowCos = (y - cyo) * cs;
      for (int x = 0; x < ow; ++x) {
        const int64_t sx = toIndex(colCos[x] - rowSin + cx);
        const int64_t sy = toIndex(colSin[x] + rowCos + cy);
        // Output pixels whose source falls outside keep the background fill.
        if (sx >= 0 && sx < sw && sy >= 0 && sy < shh) copy(d, x, srcRows[sy], sx);
      }
      // Reported after each finished row, so the last row reports 100.
      if (progress) progress(static_cast<int>(int64_t{y + 1} * 100 / oh));
    }
  };
  if (pf == ie1g) {
    rowLoop([](uint8_t* d, int x, const uint8_t* s, int64_t sx) { PutBit(d, x, GetBit(s, sx)); });
  } else {
    // For a pixel size WithPixelBytes does not handle, rowLoop never runs: dst stays background
    // and the function still returns true.
    WithPixelBytes(src.BitCount() / 8, [&](auto b) {
      constexpr int B = decltype(b)::value;
      rowLoop([](uint8_t* d, int x, const uint8_t* s, int64_t sx) {
        std::memcpy(d + static_cast<size_t>(x) * B, s + sx * B, B);
      });
    });
  }
  return true;
}

enum class RotateMethod { ThreeShear, OneBit, Interpolated, Nearest };

// Turns `src` into `dst` by the method; false on allocation failure. For exact multiples of 90
// degrees in the nearest-pixel method the pixel moves are exact.
bool RotateWith(RotateMethod method, const TIEBitmap& src, TIEBitmap& dst, double angle,
                TIEAntialiasMode mode, TRGB bg, const qm_geom::Progress& progress) {
  switch (method) {
    case RotateMethod::ThreeShear:
      return RotateThreeShear(src, dst, angle, bg, progress);
    case RotateMethod::OneBit:
      return RotateMapped(src, dst, angle, true, bg, progress);
    case RotateMethod::Interpolated:
      return RotateInterpolated(src, dst, angle, mode == ierBicubic, bg, progress);
    case RotateMethod::Nearest: {
      // fmod keeps the sign of the angle, so 450 gives 90 and -90 stays -90. Thus 90 and -270 are
      // counter-clockwise, while 270 and -90 are clockwise.
      const double turn = std::fmod(angle, 360.0);
      if (std::fmod(angle, 90.0) == 0) {
        const bool ccw = turn == 90 || turn == -270;
        if (ccw || turn == 270 || turn == -90) return QuarterTurn(src, dst, ccw);
      }
      return RotateMapped(src, dst, angle, false, bg, progress);
    }
  }
  return false;
}

}  // namespace

// Uses the same mapping as TurnBytes, with a bitwise path for 1-bit images. Returns true even when
// the pixel size is unsupported and nothing was copied.
bool QuarterTurn(const TIEBitmap& src, TIEBitmap& dst, bool counterClockwise) {
  const int w = src.Width(), h = src.Height();
  if (!AllocateLike(dst, src, h, w, src.PixelFormat())) return false;
  if (src.Palette()) std::memcpy(dst.Palette(), src.Palette(), 256 * sizeof(TRGB));
  if (src.PixelFormat() == ie1g) {
    const std::vector<const uint8_t*> srcRows = RowPointers(src);
    for (int y = 0; y < w; ++y) {
      uint8_t* d = dst.ScanLine(y);
      for (int x = 0; x < h; ++x) {
        const bool v =
            counterClockwise ? GetBit(srcRows[x], w - 1 - y) : GetBit(srcRows[h - 1 - x], y);
        PutBit(d, x, v);
      }
    }
    return true;
  }
  WithPixelBytes(src.BitCount() / 8,
                 [&](auto b) { TurnBytes<decltype(b)::value>(src, dst, counterClockwise); });
  return true;
}

// The two flips commute; together they move pixel (x, y) to (w-1-x, h-1-y).
void HalfTurnInPlace(TIEBitmap& bmp) {
  FlipVerticalInPlace(bmp);
  FlipHorizontalInPlace(bmp);
}

}  // namespace qm_geom

using namespace qm_geom;

void ZUzizuVaZire::Crop(int x1, int y1, int x2, int y2) {
  if (m_bitmap == nullptr || m_bitmap->IsEmpty()) return;
  TIEBitmap& src = *m_bitmap;
  // A rectangle equal to the whole image returns without calling Changed.
  if (x1 == 0 && y1 == 0 && x2 == src.Width() - 1 && y2 == src.Height() - 1) return;
  if (x2 < x1 || y2 < y1) return;
  // Sizes are computed in 64 bits so that extreme coordinates cannot overflow; for example x1 = -5
  // and x2 = 4 give w = 10.
  const int64_t w = int64_t{x2} - x1 + 1, h = int64_t{y2} - y1 + 1;
  if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) return;
  const bool inside = x1 >= 0 && y1 >= 0 && x2 < src.Width() && y2 < src.Height();

  TIEBitmap out;
  if (!AllocateLike(out, src, static_cast<int>(w), static_cast<int>(h), src.PixelFormat())) return;
  if (src.Palette()) std::memcpy(out.Palette(), src.Palette(), 256 * sizeof(TRGB));
  // The part of the rectangle outside the source is black.
  if (!inside) FillBackground(out, TRGB{});
  src.CopyRectTo(out, x1, y1, 0, 0, static_cast<int>(w), static_cast<int>(h));

  std::unique_ptr<TIEBitmap> alpha;
  if (const TIEBitmap* srcAlpha = src.AlphaChannelOrNull()) {
    alpha = std::make_unique<TIEBitmap>();
    // If the alpha buffer cannot be had, the whole crop is abandoned and `out` is discarded,
    // leaving the image unchanged.
    if (!AllocateLike(*alpha, *srcAlpha, static_cast<int>(w), static_cast<int>(h), ie8g)) return;
    if (!inside) alpha->Fill(0);  // outside the source is transparent
    srcAlpha->CopyRectTo(*alpha, x1, y1, 0, 0, static_cast<int>(w), static_cast<int>(h));
    // The cropped alpha is full only if the rectangle lies inside the source and the source alpha
    // was full, because filled parts are transparent.
    alpha->SetFull(inside && srcAlpha->Full());
  }
  Commit(src, out, std::move(alpha));
  Changed();
}

void ZUzizuVaZire::Flip(TFlipDir dir) {
  if (m_bitmap == nullptr || m_bitmap->IsEmpty()) return;
  if (dir != fdHorizontal && dir != fdVertical) return;
  auto flip = dir == fdHorizontal ? FlipHorizontalInPlace : FlipVerticalInPlace;
  flip(*m_bitmap);
  // The alpha channel is flipped with the same function so it stays aligned with the pixels.
  if (TIEBitmap* alpha = m_bitmap->AlphaChannelOrNull()) flip(*alpha);
  Changed();
}

void ZUzizuVaZire::Rotate(double angle, bool antialias, TIEAntialiasMode mode, TColor background) {
  if (m_bitmap == nullptr || m_bitmap->IsEmpty()) return;
  // Non-finite and zero angles are ignored.
  if (!std::isfinite(angle) || angle == 0) return;
  // -1 selects the stored background colour.
  if (background == -1) background = m_background;
  const TRGB bg = TColor2TRGB(background);
  TIEBitmap& src = *m_bitmap;
  const TIEPixelFormat pf = src.PixelFormat();
  const bool quarterMultiple = std::fmod(angle, 90.0) == 0;

  RotateMethod method = RotateMethod::Nearest;
  // Three-shear is used for 24-bit antialiasing in fast mode or at multiples of 90 degrees.
  // One-bit is used for antialiased 1-bit images, and interpolation for 24-bit bilinear or
  // bicubic. Every other case uses the nearest-pixel mapping.
  if (antialias && pf == ie24RGB && (mode == ierFast || quarterMultiple)) {
    method = RotateMethod::ThreeShear;
  } else if (antialias && pf == ie1g) {
    method = RotateMethod::OneBit;
  } else if (antialias && pf == ie24RGB && (mode == ierBilinear || mode == ierBicubic)) {
    method = RotateMethod::Interpolated;
  }

  // Turns that come back to the start leave the image as it is; a half turn is done in place.
  if (method == RotateMethod::ThreeShear || method == RotateMethod::Nearest) {
    // Three-shear reduces the angle truncated to thousandths of a degree: 360.0004 gives
    // trunc(360000.4) = 360000, which reduces to 0, so the image is left alone. Nearest reduces
    // the angle as given; the one-bit and interpolated methods never take these shortcuts.
    const double reduced = method == RotateMethod::ThreeShear
                               ? std::fmod(std::trunc(angle * 1000.0), 360000.0) / 1000.0
                               : std::fmod(angle, 360.0);
    if (reduced == 0) return;
    if (std::fabs(reduced) == 180) {
      HalfTurnInPlace(src);
      if (TIEBitmap* alpha = src.AlphaChannelOrNull()) HalfTurnInPlace(*alpha);
      Changed();
      return;
    }
  }

  Progress progress;
  // Without a handler the progress stays empty, and RotateMapped skips reporting.
  if (HasProgress()) progress = [this](int percent) { DoProgress(percent); };
  TIEBitmap out;
  try {
    // On failure `out` is discarded, so the image keeps its pixels.
    if (!RotateWith(method, src, out, angle, mode, bg, progress)) return;
    std::unique_ptr<TIEBitmap> alpha;
    if (const TIEBitmap* srcAlpha = src.AlphaChannelOrNull()) {
      // The alpha channel turns with the same method; uncovered corners become transparent.
      alpha = std::make_unique<TIEBitmap>();
      // A black background fills the alpha buffer with 0; no progress is reported, so the
      // percentage runs once.
      if (!RotateWith(method, *srcAlpha, *alpha, angle, mode, TRGB{}, Progress{})) return;
      // If the sizes differ, the rotation is abandoned rather than committing a mismatched mask.
      if (alpha->Width() != out.Width() || alpha->Height() != out.Height()) return;
      alpha->SyncFull();
    }
    Commit(src, out, std::move(alpha));
  } catch (const std::bad_alloc&) {
    return;  // a work table could not be had: the image stays as it was
  }
  Changed();
}

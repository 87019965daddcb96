// Shared helpers of the geometric operations (crop, flip, rotate, resample). Internal to
// image_lib: every function builds into a fresh buffer and reports failure by returning false,
// leaving its source untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "image/ie_bitmap.h"
#include "image/ie_types.h"

namespace qm_geom {

/// Progress sink of the internal passes; empty means "no report".
using Progress = std::function<void(int percent)>;

/// Row addresses of a buffer, taken once through `ScanLine`.
std::vector<uint8_t*> RowPointers(TIEBitmap& bmp);
std::vector<const uint8_t*> RowPointers(const TIEBitmap& bmp);

/// Allocates `out` with the size and format, copying the row alignment of `like`. False when the
/// allocation fails.
bool AllocateLike(TIEBitmap& out, const TIEBitmap& like, int width, int height, TIEPixelFormat pf);

/// Replaces the content of `target` by `result` (moved, no pixel copy), keeping the target's own
/// settings (gray range, dither method, palette size). The alpha channel becomes `alpha` (none
/// when null).
void Commit(TIEBitmap& target, TIEBitmap& result, std::unique_ptr<TIEBitmap> alpha);

/// Exact quarter turn of any pixel format: counter-clockwise puts source (x, y) at (y, W-1-x),
/// clockwise at (H-1-y, x).
bool QuarterTurn(const TIEBitmap& src, TIEBitmap& dst, bool counterClockwise);
/// Half turn in place.
void HalfTurnInPlace(TIEBitmap& bmp);

/// Rotation by three shears of an `ie24RGB` or `ie8g` buffer (the latter for alpha channels).
bool RotateThreeShear(const TIEBitmap& src, TIEBitmap& dst, double angle, TRGB background,
                      const Progress& progress);
/// Inverse-mapping rotation with bilinear (bicubic when `bicubic`) sampling, `ie24RGB` or `ie8g`.
bool RotateInterpolated(const TIEBitmap& src, TIEBitmap& dst, double angle, bool bicubic,
                        TRGB background, const Progress& progress);

/// Turns the SIMD variants of the resampler on or off (on by default); both give the same bytes.
/// For tests that compare the two.
void SetSimdEnabled(bool enabled);

}  // namespace qm_geom

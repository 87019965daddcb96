// Black and white for writers: an image of exactly two colours maps the darker to black (bit 0)
// and the other to white (bit 1); any other image goes through the buffer's 1-bit conversion.
#pragma once

#include <array>

#include "image/ie_bitmap.h"

/// Fills `out` with an `ie1g` copy of `source`. When the source has exactly two colours they are
/// returned in `colors` (black entry first) and the function returns 2; otherwise `colors` holds
/// black and white and it returns 0. Returns -1 when memory runs out.
int MapToTwoColors(const TIEBitmap& source, TIEBitmap& out, std::array<TRGB, 2>& colors);

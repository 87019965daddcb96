// Palette helpers shared by every writer that stores black and white or a colour map.
#pragma once

#include <span>
#include <vector>

#include "image/ie_bitmap.h"
#include "image/ie_types.h"

/// True when the first two entries of a 1-bit palette are black and white, in either order: such
/// a source is read as a 1-bit black-and-white image. `inverted` is set when white comes first
/// (index 0 then means white).
bool IsBlackWhitePalette(std::span<const TRGB> palette, bool& inverted);

/// Copies `source` into `work` as `ie24RGB` (no alpha channel). The source is not changed.
/// False when the source is empty or memory runs out.
bool MakeRgbCopy(const TIEBitmap& source, TIEBitmap& work);

/// The black-and-white form of an image. An image of exactly two colours maps the darker one
/// (gray = round((21 R + 71 G + 8 B) / 100), ties to the first colour met in row order) to bit 0
/// and the other to bit 1, and `colors` holds those two; any other image goes through the
/// buffer's conversion to `ie1g` and `colors` is black, white. An `ie1g` source is copied as it
/// is. `out` becomes `ie1g`. False when the source is empty or memory runs out.
bool MapToTwoColors(const TIEBitmap& source, TIEBitmap& out, TRGB colors[2]);

/// Builds a palette of at most `colorCount` colours with the quantiser and maps the image onto it.
/// `indices` becomes `ie8p` with that palette in its first entries (the rest black); `palette`
/// receives the quantiser's colours; `grayOnly` whether every palette colour is a gray.
bool QuantizeImage(const TIEBitmap& source, int colorCount, TIEBitmap& indices,
                   std::vector<TRGB>& palette, bool* grayOnly = nullptr);

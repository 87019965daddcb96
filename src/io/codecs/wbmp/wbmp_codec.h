// Wireless bitmap (WBMP type 0: 1 bit, no compression), reading and writing in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/ie_bitmap.h"
#include "io/codec.h"
#include "io/io_params_vals.h"

/// Largest side the writer keeps; a larger image is cut down to it (see `WriteWbmp`).
inline constexpr int kWbmpMaxSide = 255;

/// Decodes a type-0 WBMP into `ie1g` (bit 1 white, as the file stores it).
CodecStatus ReadWbmp(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);

/// Writes a type-0 WBMP of the black-and-white form of the image. When a side exceeds 255 the
/// canvas is cut to 255 on the longer side and trunc(shorter x 255 / longer) on the other,
/// keeping the top-left part. Sizes are multi-byte integers (7 bits per byte, high bit = more).
CodecStatus WriteWbmp(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                      const TCodecProgress& progress);

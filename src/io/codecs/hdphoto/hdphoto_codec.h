// HD Photo (JPEG XR) through jxrlib, on memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/codec.h"

/// Reads an HD Photo file into a 24-bit image (jxrlib converts any pixel format it knows).
CodecStatus ReadHdPhoto(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                        const TCodecProgress& progress);
/// Writes the 24-bit image with `HDP_IMAGEQUALITY` (0..1) or, with `HDP_LOSSLESS`, losslessly.
CodecStatus WriteHdPhoto(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                         const TCodecProgress& progress);

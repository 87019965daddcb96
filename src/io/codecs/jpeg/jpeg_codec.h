// JPEG/JFIF through libjpeg: decoding and encoding on memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/ie_bitmap.h"
#include "io/codec.h"
#include "io/io_params_vals.h"

/// Decodes a JPEG file into a 24-bit image (gray, YCbCr, RGB, CMYK and YCCK files alike) and
/// describes it in `params`: size, samples, resolution, colour space, progressive mode and the
/// stored APPn and COM markers. A file that ends early keeps the rows decoded and gives
/// `Truncated`.
CodecStatus ReadJpeg(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);

/// Encodes a 24-bit copy of `bmp` with the JPEG options of `params`. An empty image writes
/// nothing and gives `Unsupported`.
CodecStatus WriteJpeg(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                      const TCodecProgress& progress);

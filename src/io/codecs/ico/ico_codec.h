// Windows icons (reading and writing) and cursors (reading), in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/ie_bitmap.h"
#include "io/codec.h"
#include "io/io_params_vals.h"

/// Most images an icon directory may list; more is taken as a damaged file.
inline constexpr int kIcoMaxImages = 256;

/// Reads image IMAGEINDEX of an icon: a DIB of 1, 4, 8, 16, 24 or 32 bits with its AND mask, or
/// an embedded PNG. The result is `ie24RGB` with the transparency in the alpha channel. Sets
/// IMAGECOUNT, the size and the depth.
CodecStatus ReadIco(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress);
/// The same for cursors; also sets CUR_XHOTSPOT and CUR_YHOTSPOT.
CodecStatus ReadCur(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress);

/// Writes one icon image per leading entry of ICO_SIZES with a width above 0, each the image
/// resampled to that size at the bit count of the same ICO_BITCOUNT entry (1, 4, 8, 24 or 32; any
/// other value writes 24), with the AND mask from the alpha channel.
CodecStatus WriteIco(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);

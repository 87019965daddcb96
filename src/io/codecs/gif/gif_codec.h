// GIF: the first image of a file read through giflib; files written with our own LZW coder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/codec.h"

/// Reads the first image of a GIF file, placed on its logical screen (transparent outside the
/// image and where the transparent index is used; the alpha channel carries it).
CodecStatus ReadGif(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress);

/// Writes one image with a global colour table of 2^`BITSPERSAMPLE` entries, a graphic control
/// extension, and a comment extension (empty when there are no comments) before the trailer.
CodecStatus WriteGif(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);

/// GIF's variable-length LZW over indices of `minCodeSize` bits, as data sub-blocks ending with
/// the zero block (the minimum code size byte is not included).
void GifLzwEncode(const std::vector<uint8_t>& indices, int minCodeSize, std::vector<uint8_t>& out);

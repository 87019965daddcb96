// PNG through libpng: decoding and encoding on memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/ie_bitmap.h"
#include "io/codec.h"
#include "io/io_params_vals.h"

/// Decodes any PNG (every colour type and depth, palette, tRNS, interlaced, 16-bit) into `ie1g`
/// (1-bit gray without transparency) or `ie24RGB`, transparency in the alpha channel. 16-bit
/// samples keep their high byte. Fills size, depth, samples, resolution, interlacing,
/// background, text chunks and the colour map.
CodecStatus ReadPng(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress);

/// Encodes `bmp` as the PNG options of `params` say (depth choice, palette, transparency,
/// interlacing, row filter, compression level, pHYs, bKGD and tEXt chunks). Sets
/// `BITSPERSAMPLE` to 8 when one sample per pixel comes with a depth other than 1, 8 or 16, and
/// leaves a written palette in the colour map.
CodecStatus WritePng(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);

// ZSoft PCX and its multi-page container DCX, reading and writing in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/ie_bitmap.h"
#include "io/codec.h"
#include "io/io_params_vals.h"

/// Decodes one PCX picture (1, 2, 4 or 8 bits per plane, 1 to 4 planes). Bilevel pictures in
/// black and white become `ie1g`, all others `ie24RGB` (a fourth 8-bit plane becomes alpha).
/// Fills WIDTH, HEIGHT, BITSPERSAMPLE (bits per plane), SAMPLESPERPIXEL (planes), DPIX, DPIY,
/// PCX_VERSION, PCX_COMPRESSION and, for palette pictures, the colour map.
CodecStatus ReadPcx(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress);

/// Writes a PCX as BITSPERSAMPLE and SAMPLESPERPIXEL ask: 1 bit black and white, 4 bits with 16
/// colours in the header, 8 bits x 1 sample with 256 colours after the data, else 3 planes of 8
/// bits. SAMPLESPERPIXEL above 3 is set to 3 in `params`; the palette goes into the colour map.
CodecStatus WritePcx(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);

/// The identifier at the start of every DCX file.
inline constexpr uint32_t kDcxIdentifier = 987654321;
/// Most pages a DCX page table holds.
inline constexpr int kDcxMaxPages = 1023;

/// Reads page IMAGEINDEX of a DCX container; sets IMAGECOUNT to the number of pages.
CodecStatus ReadDcx(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress);

/// Writes a new container holding the image as its one page when DCX_IMAGEINDEX is 0; any other
/// index writes a container without pages.
CodecStatus WriteDcx(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);

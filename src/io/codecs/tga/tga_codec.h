// Truevision TGA 2.0, reading and writing in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/ie_bitmap.h"
#include "io/codec.h"
#include "io/io_params_vals.h"

/// Decodes colour-mapped (8 or 16-bit indices), true-colour (15, 16, 24, 32 bits) and gray (1, 8,
/// or 16 bits with alpha) images, raw or run-length, in any of the four origins. 1-bit gray
/// becomes `ie1g`, everything else `ie24RGB`, with an alpha channel when the descriptor declares
/// alpha bits. Fills the size, depth, TGA_XPOS/YPOS, TGA_COMPRESSED, TGA_DESCRIPTOR and, from the
/// extension area, TGA_AUTHOR, TGA_IMAGENAME, TGA_DATE, TGA_BACKGROUND, TGA_ASPECTRATIO and
/// TGA_GAMMA.
CodecStatus ReadTga(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress);

/// Writes 1-bit gray, a 16 or 256-colour map, 8-bit gray (TGA_GRAYLEVEL), 24 or 32 bits as the
/// depth pair and the image decide, top row first, with the extension area and the footer.
/// TGA_COMPRESSED is set to false for 1, 4 and 32 bits; the palette goes into the colour map.
CodecStatus WriteTga(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);

/// Days since 30 December 1899 to year, month, day, hour, minute, second and back.
struct TTgaStamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
TTgaStamp TgaStampFromDate(double date);
double TgaDateFromStamp(const TTgaStamp& s);

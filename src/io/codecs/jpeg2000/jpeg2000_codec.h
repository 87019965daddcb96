// JPEG 2000 through OpenJPEG: the JP2 file format and the raw code stream, on memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/codec.h"

/// Reads a JP2 file or a raw code stream (told apart by their signatures). One component of
/// 1 bit reads as `ie1g`; anything else as 24-bit RGB, with a fourth (or second, for gray)
/// component as alpha.
CodecStatus ReadJpeg2000(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                         const TCodecProgress& progress);

/// Writes the JP2 file format (".jp2").
CodecStatus WriteJp2(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);
/// Writes a raw code stream (".j2k", ".jpc", ".j2c").
CodecStatus WriteJ2k(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);

/// The encoder options text the writers follow: "rate=" and `J2000_RATE` (shortest decimal form,
/// "." separator), then " prg=lrcp" or " prg=rlcp" by `J2000_SCALABLEBY`.
std::string J2000EncoderOptions(const TIOParamsVals& params);

// PDF writing: one page holding one image.
#pragma once

#include <cstdint>
#include <vector>

#include "io/codec.h"

/// Writes a one-page PDF of `PDF_PAPERWIDTH` x `PDF_PAPERHEIGHT` points with the image scaled to
/// fit (keeping its aspect) at the top-left corner, compressed as `PDF_COMPRESSION` says, and the
/// document information from `PDF_TITLE` ... `PDF_PRODUCER`.
CodecStatus WritePdf(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);

/// PDF's RunLengthDecode encoding of `data`, ending with the end-of-data byte 128.
std::vector<uint8_t> PdfRunLengthEncode(const std::vector<uint8_t>& data);

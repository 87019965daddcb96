// DICOM images: an own reader of uncompressed little-endian files (explicit and implicit VR).
#pragma once

#include <cstdint>
#include <span>

#include "image/ie_bitmap.h"
#include "io/codec.h"
#include "io/io_params_vals.h"

/// Reads frame IMAGEINDEX of an uncompressed little-endian DICOM file: MONOCHROME1/2 of 8, 16 or
/// 32 bits (signed or not) and RGB of 8 bits (interleaved or planar) become `ie24RGB`. Gray of
/// more than 8 bits is mapped through the file's window (after its rescale) or, without one,
/// through the frame's own range. Big-endian, deflated and compressed transfer syntaxes, palette
/// and YBR photometrics give `Unsupported`. Sets IMAGECOUNT, the size and depth, and DICOM_TAGS
/// (every element up to 64 KiB except the pixel data).
CodecStatus ReadDicom(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                      const TCodecProgress& progress);

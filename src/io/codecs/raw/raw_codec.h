// Camera RAW reading through LibRaw (reading only).
#pragma once

#include <cstdint>
#include <span>

#include "io/codec.h"

/// Decodes a camera raw file held in memory into a 24-bit image with the raw options of
/// `params` (`RAW_HALFSIZE`, `RAW_GAMMA`, `RAW_BRIGHT`, `RAW_REDSCALE`, `RAW_BLUESCALE`,
/// `RAW_QUICKINTERPOLATE`, `RAW_USEAUTOWB`, `RAW_USECAMERAWB`, `RAW_FOURCOLORRGB`), and fills
/// `RAW_CAMERA` with the camera's make and model.
CodecStatus ReadRaw(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress);

// Windows and OS/2 bitmap files: decoding and encoding on memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/ie_bitmap.h"
#include "io/codec.h"
#include "io/io_params_vals.h"

/// Header kinds, in the order of the stored `BMP_VERSION` values.
enum class TBmpHeaderKind { Windows = 0, Windows3 = 1, Os2v1 = 2, Os2v2 = 3 };

/// What a BMP file said about itself.
struct TBmpFileInfo {
  int width = 0;
  int height = 0;
  int bitCount = 0;         ///< bits per pixel as stored (1, 2, 4, 8, 16, 24, 32)
  int bitsPerSample = 0;    ///< 8 for 24 and 32 bits, 5 for 16 bits, else the bit count
  int samplesPerPixel = 0;  ///< 1 for palette files, 3 or 4 (alpha) otherwise
  int dpiX = 0;             ///< from pixels per metre, 0 when the file has none
  int dpiY = 0;
  TBmpHeaderKind headerKind = TBmpHeaderKind::Windows3;
  bool rle = false;
  std::vector<TRGB> palette;
};

/// Decodes a BMP file: `ie1g` for a black-and-white palette, else `ie24RGB`, with an alpha
/// channel for 32-bit files that carry alpha and bit-field files with an alpha mask.
CodecStatus DecodeBmp(std::span<const uint8_t> data, TIEBitmap& bmp, TBmpFileInfo& info,
                      const TCodecProgress& progress);

/// Writer settings, taken from the parameter record.
struct TBmpWriteOptions {
  int bitsPerSample = 8;
  int samplesPerPixel = 3;
  TBmpHeaderKind headerKind = TBmpHeaderKind::Windows3;
  bool rle = false;
  bool handleTransparency = false;
  int dpiX = 300;
  int dpiY = 300;
};

/// Encodes `bmp` as the options say. Depth: bits per sample 1 gives 1 bit, 4 gives 4 bits;
/// otherwise 1 sample gives 8 bits, anything else 24 bits, or 32 with an alpha channel. The
/// palette written for 1, 4 and 8 bits goes to `colorMap` when given.
CodecStatus EncodeBmp(std::vector<uint8_t>& out, const TIEBitmap& bmp,
                      const TBmpWriteOptions& options, const TCodecProgress& progress,
                      std::vector<TRGB>* colorMap = nullptr);

/// The registry's reader: decodes and describes the file in `params` (size, depth, resolution,
/// `BMP_VERSION`, `BMP_COMPRESSION`, colour map).
CodecStatus ReadBmp(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress);
/// The registry's writer: takes depth, header kind, compression, transparency and resolution
/// from `params` and leaves the palette it wrote in the colour map.
CodecStatus WriteBmp(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);

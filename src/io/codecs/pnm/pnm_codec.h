// Netpbm PBM, PGM and PPM (P1 to P6), reading and writing in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/ie_bitmap.h"
#include "io/codec.h"

/// What a PNM file said about itself.
struct TPnmInfo {
  int width = 0;
  int height = 0;
  int bitsPerSample = 0;    ///< 1 for P1/P4, 8 for maxval <= 255, 16 above
  int samplesPerPixel = 0;  ///< 1 for PBM and PGM, 3 for PPM
  int maxVal = 0;
  std::vector<std::string> comments;  ///< header comment lines without "#" and one leading space
};

/// Writer choices (the shared depth pair and the header comments).
struct TPnmWriteOptions {
  int bitsPerSample = 8;
  int samplesPerPixel = 3;
  std::vector<std::string> comments;
};

/// Decodes P1..P6. Bitmaps become `ie1g`; gray and colour become `ie24RGB`, samples scaled from
/// maxval to 0..255.
CodecStatus ReadPnm(std::span<const uint8_t> data, TIEBitmap& bmp, TPnmInfo& info,
                    const TCodecProgress& progress);

/// Encodes P4, P5 or P6 as the options and the image decide (see pnm_writer.cpp).
CodecStatus WritePnm(std::vector<uint8_t>& out, const TIEBitmap& bmp, const TPnmWriteOptions& opt,
                     const TCodecProgress& progress);

class TIOParamsVals;

/// `ReadPnm` filling WIDTH, HEIGHT, BITSPERSAMPLE, SAMPLESPERPIXEL and PXM_COMMENTS.
CodecStatus ReadPnmImage(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                         const TCodecProgress& progress);
/// `WritePnm` with the depth pair and PXM_COMMENTS of `params`.
CodecStatus WritePnmImage(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                          const TCodecProgress& progress);

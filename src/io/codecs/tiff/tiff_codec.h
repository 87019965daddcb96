// TIFF reading and writing through libtiff, on memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/codec.h"

/// What the reader learnt about the file, before it goes into the parameters.
struct TTiffReadInfo {
  int width = 0, height = 0;
  int bitsPerSample = 0, samplesPerPixel = 0;
  int compressionTag = 1;
  bool g3TwoDimensional = false;  // Group 3 fax with the two-dimensional option
  int photometricTag = -1;
  int planarConfig = 1;
  int orientation = 1;
  int fillOrder = 1;
  bool bigEndian = false;
  double dpiX = 0, dpiY = 0;
  double xPos = 0, yPos = 0;  // inches
  std::string documentName, imageDescription, pageName;
  int pageNumber = -1, pageCount = -1;
  int imageCount = 0;
  std::vector<TRGB> colorMap;  // palette files only
};

/// Decodes directory `index` of a TIFF file: bilevel files into `ie1g`, everything else into
/// `ie24RGB` with an alpha channel when the file has an alpha sample.
CodecStatus DecodeTiff(std::span<const uint8_t> data, int index, TIEBitmap& bmp,
                       TTiffReadInfo& info, const TCodecProgress& progress);

/// Writer options, with the ordinals of the parameter enumerations. The writer settles `bits`,
/// `samples`, `compression`, `photometric` and `jpegColorSpace` and stores the settled values back.
struct TTiffWriteOptions {
  int bits = 8;
  int samples = 3;
  int compression = 0;  // TIOTIFFCompression ordinal
  int photometric = 2;  // TIOTIFFPhotometInterpret ordinal
  int jpegQuality = 80;
  int jpegColorSpace = 2;  // TIOJPEGColorspace ordinal
  int fillOrder = 1;
  int zipEffort = 1;  // 0 fastest, 1 default, 2 maximum
  int dpiX = 300, dpiY = 300;
  int xPos = 0, yPos = 0;  // inches
  std::string documentName, imageDescription, pageName;
  int pageNumber = -1, pageCount = -1;
  std::vector<TRGB> colorMap;  // out: the palette written, when there is one
};

/// Encodes `bmp` (never changed) as a single-image little-endian TIFF file.
CodecStatus EncodeTiff(std::vector<uint8_t>& out, const TIEBitmap& bmp, TTiffWriteOptions& opts,
                       const TCodecProgress& progress);

/// Ordinals of the compression and photometric enumerations the writer switches on.
namespace tiffenum {
enum Compression {
  kUncompressed = 0,
  kCcitt1d,
  kG3Fax1d,
  kG3Fax2d,
  kG4Fax,
  kLzw,
  kOldJpeg,
  kJpeg,
  kPackBits,
  kZip,
  kDeflate,
  kUnknown
};
enum Photometric {
  kWhiteIsZero = 0,
  kBlackIsZero,
  kRgb,
  kRgbPalette,
  kTranspMask,
  kCmyk,
  kYCbCr,
  kCieLab
};
enum JpegColorSpace { kJpegRgb = 0, kJpegGray, kJpegYCbCr, kJpegCmyk, kJpegYCbCrK };
}  // namespace tiffenum

/// Codec entry points with the parameter record (see io/codec.h).
CodecStatus ReadTIFF(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);
CodecStatus WriteTIFF(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                      const TCodecProgress& progress);

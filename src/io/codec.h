// The contract between TImageIO and a format codec. Codecs read a byte source and write a byte
// sink, never a file name, so tests and fuzz targets can feed memory.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "image/ie_bitmap.h"

class TIOParamsVals;

/// Why a codec stopped. `TImageIO` turns anything but `Ok` into its aborted flag.
enum class CodecStatus { Ok, BadHeader, Truncated, TooLarge, Unsupported, IoError };

/// Why a read or write was given up, as a short text for the user ("" for `Ok`).
std::string_view CodecStatusText(CodecStatus status);

/// Percent 0..100, reported once per row of pixels. Optional (may be empty).
using TCodecProgress = std::function<void(int percent)>;

/// Decodes a whole file held in memory into `bmp` (1-bit `ie1g` or 24-bit `ie24RGB`, transparency
/// in the alpha channel) and describes the file in `params`. On a fault the buffer keeps the rows
/// decoded so far.
using TImageReadFunc = CodecStatus (*)(std::span<const uint8_t> data, TIEBitmap& bmp,
                                       TIOParamsVals& params, const TCodecProgress& progress);

/// Encodes `bmp` into `out` as `params` say. Works on a copy where the format needs another pixel
/// format; the caller's buffer is never changed. May store settled values back into `params`.
using TImageWriteFunc = CodecStatus (*)(std::vector<uint8_t>& out, const TIEBitmap& bmp,
                                        TIOParamsVals& params, const TCodecProgress& progress);

/// Limits every decoder checks before allocating: a header that claims more is refused.
inline constexpr int64_t kMaxImageSide = 1 << 20;      // pixels per side
inline constexpr int64_t kMaxImagePixels = 1LL << 31;  // about 2 gigapixels

/// True when width x height is a size a decoder may allocate.
inline bool ImageSizeAcceptable(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

/// Pixel bytes any decoder may allocate without regard to the input size.
inline constexpr int64_t kFreeDecodeBytes = int64_t{256} << 20;

/// True when decoding `inputBytes` of compressed data into `outputBytes` of pixels is plausible:
/// small outputs always are, larger ones only up to `maxRatio` output bytes per input byte. This
/// keeps a tiny file with a lying header from making the decoder allocate gigabytes.
inline bool DecodeBudgetOk(int64_t outputBytes, int64_t inputBytes, int64_t maxRatio) {
  if (outputBytes < 0 || inputBytes < 0) return false;
  if (outputBytes <= kFreeDecodeBytes) return true;
  return inputBytes > 0 && outputBytes / maxRatio <= inputBytes;
}

/// Reports one row of progress: trunc(100 * (row + 1) / rows), only when it changed.
class TRowProgress {
 public:
  TRowProgress(const TCodecProgress& progress, int64_t rows) : m_progress(progress), m_rows(rows) {}
  void Row(int64_t row) {
    if (!m_progress || m_rows <= 0) return;
    const int percent = static_cast<int>(100 * (row + 1) / m_rows);
    if (percent != m_last) {
      m_last = percent;
      m_progress(percent);
    }
  }

 private:
  const TCodecProgress& m_progress;
  int64_t m_rows;
  int m_last = -1;
};

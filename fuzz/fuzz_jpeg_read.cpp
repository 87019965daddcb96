// Fuzz target: the JPEG reader on arbitrary bytes. Any input must end in a status, never a
// crash, hang or out-of-bounds access.
#include <cstddef>
#include <cstdint>

#include "io/codecs/jpeg/jpeg_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEBitmap bmp;
  TIOParamsVals params;
  ReadJpeg(std::span<const uint8_t>(data, size), bmp, params, {});
  return 0;
}

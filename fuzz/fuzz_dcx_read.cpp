// Fuzz target: the DCX reader on arbitrary bytes. Any input must end in a status, never a
// crash, hang or out-of-bounds access.
#include <cstddef>
#include <cstdint>

#include "io/codecs/pcx/pcx_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEBitmap bmp;
  TIOParamsVals params;
  // The last byte picks the page, so later pages are reached too.
  if (size > 0) params.SetImageIndex(data[size - 1] % 4);
  ReadDcx(std::span<const uint8_t>(data, size), bmp, params, {});
  return 0;
}

// Fuzz target: the reader of the view's own layer files on arbitrary bytes. Any input must end in
// a status, never a crash, hang or out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/codecs/layers/layer_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<TLayerFileLayer> layers;
  ReadLayerFile(std::span<const uint8_t>(data, size), layers, {});
  return 0;
}

// Fuzz target: the image list file, one source path per line.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "core/image_list.h"
#include "fuzz_temp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TFuzzTempFile file(data, size, ".txt");
  TImageList list;
  try {
    list.LoadFromFile(file.Path());
  } catch (const std::runtime_error&) {
  }
  return 0;
}

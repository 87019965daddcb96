// Fuzz target: the effect-parameter file (".filter" presets and the batch run's temporary copy).
// It is read through the file, as the program reads it; a short selection mask is the documented
// `TReadError`.
#include <cstddef>
#include <cstdint>

#include "fuzz_temp_file.h"
#include "io/ip_dialog_params.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TFuzzTempFile file(data, size, ".filter");
  TIPDialogParams params;
  try {
    params.LoadFromFile(file.Path());
  } catch (const TReadError&) {
    return 0;
  }
  const std::vector<uint8_t> saved = params.SaveToBytes();
  TIPDialogParams again;
  again.LoadFromBytes(saved);
  return 0;
}

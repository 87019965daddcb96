// Fuzz target: "Format.dat", the stored reader/writer parameters. Any input must load or be
// refused as damaged, never crash or allocate beyond what the input can hold. What loads is saved
// and loaded again, so the writer sees every value the loader lets through.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "io/io_params_vals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIOParamsVals params;
  std::string reason;
  if (!params.LoadFromBytes(std::span<const uint8_t>(data, size), &reason)) return 0;
  const std::vector<uint8_t> saved = params.SaveToBytes();
  TIOParamsVals again;
  again.LoadFromBytes(saved, &reason);
  return 0;
}

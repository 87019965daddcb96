// Fuzz target: a preset's ".Config" file: the watermark sections, the adjustment settings and
// the filter list.
#include <cstddef>
#include <cstdint>

#include "core/presets.h"
#include "fuzz_temp_file.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TFuzzTempFile file(data, size, ".Config");
  TFilterList filters;
  TFilterSettings settings;
  TMarkSettings mark;
  try {
    LoadFilterSettings(file.Path(), filters, settings, mark);
  } catch (const TConvertError&) {
  } catch (const TFileError&) {
  }
  return 0;
}

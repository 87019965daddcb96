// Fuzz target: Config.ini read by the Options dialog and the main window.
#include <cstddef>
#include <cstdint>

#include "app/options.h"
#include "fuzz_temp_file.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TFuzzTempFile file(data, size, ".ini");
  TOptions options;
  try {
    LoadFormatIndex(file.Path(), options);
    LoadOptions(file.Path(), options);
  } catch (const TConvertError&) {
  } catch (const TFileError&) {
  }
  return 0;
}

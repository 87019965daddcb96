// Fuzz target: the watermark sections of a settings file. The values read must be usable: the
// number fields the loader stores as text are converted as the composition converts them.
#include <cstddef>
#include <cstdint>

#include "fuzz_temp_file.h"
#include "platform/errors.h"
#include "watermark/mark_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TFuzzTempFile file(data, size, ".Config");
  TMarkSettings mark;
  mark.FontFamilies = {"DejaVu Sans", "DejaVu Serif"};
  try {
    mark.LoadMarkSettings(file.Path());
    TMarkSettings::ToInt(mark.StepX);
    TMarkSettings::ToInt(mark.StepY);
    TMarkSettings::ToInt(mark.FontSize);
    TMarkSettings::ToInt(mark.BorderSize);
    mark.FontFamily();
  } catch (const TConvertError&) {
  } catch (const TFileError&) {
  }
  return 0;
}

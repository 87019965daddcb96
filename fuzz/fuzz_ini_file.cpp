// Fuzz target: an INI file through TIniFile: every section and key is listed and read, as text
// and as an integer, then one key is written, which rewrites the whole file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_temp_file.h"
#include "platform/errors.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TFuzzTempFile file(data, size, ".ini");
  try {
    TIniFile ini(file.Path());
    for (const std::string& section : ini.ReadSections()) {
      for (const auto& [key, value] : ini.ReadSectionValues(section)) {
        ini.ReadString(section, key, "");
        try {
          ini.ReadInteger(section, key, 0);
        } catch (const TConvertError&) {
        }
      }
    }
    ini.WriteString("Config", "Format", "1");
    ini.DeleteKey("Other", "WaterMark");
    TIniFile reread(file.Path());
    reread.ReadSections();
  } catch (const TFileError&) {
  }
  return 0;
}

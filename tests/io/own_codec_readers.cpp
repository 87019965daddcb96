#include "own_codec_readers.h"

#include "io/codecs/pnm/pnm_codec.h"

namespace qmtest {

TFrameReader ReaderFor(const std::string& format) {
  if (format == "PNM")
    return [](const std::vector<uint8_t>& d, TIEBitmap& bmp, int) {
      TPnmInfo info;
      return ReadPnm(d, bmp, info, {});
    };
  return {};
}

std::vector<const char*> SuiteFormats() {
  return {"PNM"};
}

bool ExpectedUnsupported(const std::string& format, const std::string& note) {
  if (format != "DICOM") return false;
  for (const char* word : {"RLE", "JPEG", "Big Endian", "Deflate", "PALETTE", "YBR"})
    if (note.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace qmtest

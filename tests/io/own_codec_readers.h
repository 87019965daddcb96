// One entry point per own reader, taking a page or frame index, for the suite test and the fuzz
// replays.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/ie_bitmap.h"
#include "io/codec.h"

namespace iotest {

using TFrameReader =
    std::function<CodecStatus(const std::vector<uint8_t>& data, TIEBitmap& bmp, int frame)>;

/// The reader of a manifest format name ("PCX", "TGA" ...), or empty.
TFrameReader ReaderFor(const std::string& format);
/// Every format name that has a reader here.
std::vector<const char*> SuiteFormats();
/// Files our reader refuses on purpose (compressed or big-endian DICOM).
bool ExpectedUnsupported(const std::string& format, const std::string& note);

}  // namespace iotest

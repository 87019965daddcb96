/*
 * Maps a shared-suite format name to a uniform reader taking data, a bitmap and a frame index.
 * Readers that take a TIOParamsVals go through Paged, which puts the frame into a fresh parameter
 * record before each call. PNM has no such record and ignores the frame. ExpectedUnsupported tells
 * the suite which DICOM rows, judged by words in their note, are meant to come back Unsupported.
 */
#include "own_codec_readers.h"

#include "io/codecs/dicom/dicom_codec.h"
#include "io/codecs/ico/ico_codec.h"
#include "io/codecs/pcx/pcx_codec.h"
#include "io/codecs/pnm/pnm_codec.h"
#include "io/codecs/psd/psd_codec.h"
#include "io/codecs/tga/tga_codec.h"
#include "io/codecs/wbmp/wbmp_codec.h"

namespace iotest {

namespace {
// Readers taking the parameter record get the page index through it.
TFrameReader Paged(TImageReadFunc read) {
  // read is captured by value, so the returned function does not depend on the Paged call, and
  // each call builds new parameters so nothing from an earlier frame carries over.
  return [read](const std::vector<uint8_t>& d, TIEBitmap& bmp, int frame) {
    TIOParamsVals params;
    params.SetImageIndex(frame);
    return read(d, bmp, params, {});
  };
}
}  // namespace

TFrameReader ReaderFor(const std::string& format) {
  if (format == "PNM")
    return [](const std::vector<uint8_t>& d, TIEBitmap& bmp, int) {
      TPnmInfo info;
      return ReadPnm(d, bmp, info, {});
    };
  if (format == "PCX") return Paged(ReadPcx);
  if (format == "DCX") return Paged(ReadDcx);
  if (format == "TGA") return Paged(ReadTga);
  if (format == "ICO") return Paged(ReadIco);
  if (format == "CUR") return Paged(ReadCur);
  if (format == "WBMP") return Paged(ReadWbmp);
  if (format == "PSD") return Paged(ReadPsd);
  if (format == "DICOM") return Paged(ReadDicom);
  // An unknown name returns an empty std::function, which tests as false.
  return {};
}

std::vector<const char*> SuiteFormats() {
  return {"PNM", "PCX", "DCX", "TGA", "ICO", "CUR", "WBMP", "PSD", "DICOM"};
}

bool ExpectedUnsupported(const std::string& format, const std::string& note) {
  if (format != "DICOM") return false;
  // A case-sensitive substring search, so any note containing, for example, "JPEG" anywhere
  // counts.
  for (const char* word : {"RLE", "JPEG", "Big Endian", "Deflate", "PALETTE", "YBR"})
    if (note.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace iotest

// The registry of file formats: which types exist, their extensions, and their codecs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/codec.h"

/// Pages of the format options dialog.
enum TPreviewParams : int {
  ppTIFF = 0,
  ppGIF = 1,
  ppJPEG = 2,
  ppPCX = 3,
  ppBMP = 4,
  ppPNG = 5,
  ppTGA = 6,
  ppJ2000 = 7,
};

/// File-type codes. They are stored in parameter files and never change; 0 means no file.
enum TIOFileType : int {
  ioUnknown = 0,
  ioTIFF = 1,
  ioGIF = 2,
  ioJPEG = 3,
  ioPCX = 4,
  ioBMP = 5,
  ioICO = 6,
  ioCUR = 7,
  ioPNG = 8,
  ioWMF = 9,
  ioEMF = 10,
  ioTGA = 11,
  ioPXM = 12,
  ioJP2 = 13,
  ioJ2K = 14,
  ioAVI = 15,
  ioWBMP = 16,
  ioPDF = 18,
  ioDCX = 19,
  ioRAW = 20,
  ioBMPRAW = 21,
  ioPSD = 24,
  ioIEV = 25,
  ioLYR = 26,
  ioALL = 27,
  ioDICOM = 28,
  ioHDP = 29,
};

/// One row of the registry.
struct TIEFileFormatInfo {
  int FileType = ioUnknown;
  std::string FullName;
  /// Upper-case extensions without dots, separated by ";" (empty: never chosen by a name).
  std::string Extensions;
  std::optional<TPreviewParams> DialogPage;
  /// The codec; a null function means the type cannot be read (or written).
  TImageReadFunc ReadFunction = nullptr;
  TImageWriteFunc WriteFunction = nullptr;

  bool CanRead() const { return ReadFunction != nullptr; }
  bool CanWrite() const { return WriteFunction != nullptr; }
  /// True when `extension` (any case, one leading "." ignored) is in the extension list.
  bool HasExtension(std::string_view extension) const;
};

/// Every row, in registry order. Built on first use; lives until the program ends.
const std::vector<TIEFileFormatInfo>& IEFileFormats();
/// The row of a file-type code, or nullptr.
const TIEFileFormatInfo* IEFileFormatGetInfo(int fileType);
/// The row whose extension list holds `extension` (any case, one leading "." ignored), or
/// nullptr.
const TIEFileFormatInfo* IEFileFormatGetInfo2(std::string_view extension);
/// Adds a row (replacing a row of the same code). The program itself never does.
void IEFileFormatAdd(const TIEFileFormatInfo& info);
/// Removes the row of a code. The program itself never does.
void IEFileFormatRemove(int fileType);

/// The extension of a file name: lower-cased, from the last "." after the last "/" on, dot
/// included (".jpg"); empty when there is no such dot.
std::string IEExtractExtension(std::string_view fileName);

/// The file type whose writer a name's extension selects: the fixed extension table first, then
/// any writable registry row holding the extension. `ioUnknown` when none applies. The returned
/// type may still lack a writer in this build; check its registry row.
int IEWriterFileType(std::string_view extension);

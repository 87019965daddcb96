/*
 * Keeps the table of image formats, each row holding a code, a name, an extension list, an options
 * page and reader/writer functions, and answers lookups by code or by extension. The table is
 * built on first use and can then be changed by IEFileFormatAdd and IEFileFormatRemove. Pointers
 * returned by the lookups point into the table, and those two changes invalidate them. Choosing a
 * writer from a file name goes through IEExtractExtension and then IEWriterFileType, which tries a
 * fixed extension table before the registry.
 */
#include "io/format_registry.h"

#include <algorithm>
#include <cctype>

#include "io/codecs/bmp/bmp_codec.h"
#include "io/codecs/dicom/dicom_codec.h"
#include "io/codecs/gif/gif_codec.h"
#include "io/codecs/hdphoto/hdphoto_codec.h"
#include "io/codecs/ico/ico_codec.h"
#include "io/codecs/jpeg/jpeg_codec.h"
#include "io/codecs/jpeg2000/jpeg2000_codec.h"
#include "io/codecs/layers/layer_file.h"
#include "io/codecs/pcx/pcx_codec.h"
#include "io/codecs/pdf/pdf_codec.h"
#include "io/codecs/png/png_codec.h"
#include "io/codecs/pnm/pnm_codec.h"
#include "io/codecs/psd/psd_codec.h"
#include "io/codecs/raw/raw_codec.h"
#include "io/codecs/tga/tga_codec.h"
#include "io/codecs/tiff/tiff_codec.h"
#include "io/codecs/wbmp/wbmp_codec.h"
#include "platform/text_case.h"

namespace {

// Upper-cases byte by byte to match the upper-case registry lists. The cast to unsigned char keeps
// std::toupper defined for bytes above 127.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The registry rows in their order (the order the image-open dialog lists them): TIFF, GIF,
// JPEG, PCX, BMP, raw bitmap, ICO, CUR, PNG, DICOM, WMF, EMF, TGA, PNM, WBMP, JPEG 2000 file,
// JPEG 2000 code stream, PDF, DCX, camera RAW, PSD, the view's own files, HD Photo. A codec adds
// its row at its place, one line.
std::vector<TIEFileFormatInfo> BuildRegistry() {
  // A null reader or writer makes a row write-only (PDF) or read-only (CUR, DICOM, camera RAW).
  // std::nullopt means the format has no options page. The HD Photo row exists only when
  // QM_WITH_HDPHOTO is defined.
  return {
      {ioTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", ppTIFF, ReadTIFF, WriteTIFF},
      {ioGIF, "CompuServe Bitmap", "GIF", ppGIF, ReadGif, WriteGif},
      {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", ppJPEG, ReadJpeg, WriteJpeg},
      {ioPCX, "PaintBrush", "PCX", ppPCX, ReadPcx, WritePcx},
      {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", ppBMP, ReadBmp, WriteBmp},
      {ioICO, "Windows Icon", "ICO", std::nullopt, ReadIco, WriteIco},
      {ioCUR, "Windows Cursor", "CUR", std::nullopt, ReadCur, nullptr},
      {ioPNG, "Portable Network Graphics", "PNG", ppPNG, ReadPng, WritePng},
      {ioDICOM, "DICOM Bitmap", "DCM;DIC;DICOM", std::nullopt, ReadDicom, nullptr},
      {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", ppTGA, ReadTga, WriteTga},
      {ioPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", std::nullopt, ReadPnmImage,
       WritePnmImage},
      {ioWBMP, "Wireless Bitmap", "WBMP", std::nullopt, ReadWbmp, WriteWbmp},
      {ioJP2, "JPEG2000", "JP2", ppJ2000, ReadJpeg2000, WriteJp2},
      {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", ppJ2000, ReadJpeg2000, WriteJ2k},
      {ioPDF, "Adobe PDF", "PDF", std::nullopt, nullptr, WritePdf},
      {ioDCX, "Multipage PCX", "DCX", std::nullopt, ReadDcx, WriteDcx},
      {ioRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", std::nullopt,
       ReadRaw, nullptr},
      {ioPSD, "Photoshop PSD", "PSD", std::nullopt, ReadPsd, WritePsd},
      {ioIEV, "Vectorial objects", "IEV", std::nullopt, ReadLayersImage, WriteIevImage},
      {ioLYR, "Layers", "LYR", std::nullopt, ReadLayersImage, WriteLyrImage},
      {ioALL, "Layers and objects", "ALL", std::nullopt, ReadLayersImage, WriteAllImage},
#ifdef QM_WITH_HDPHOTO
      {ioHDP, "Microsoft HD Photo", "WDP;HDP", std::nullopt, ReadHdPhoto, WriteHdPhoto},
#endif
  };
}

std::vector<TIEFileFormatInfo>& Registry() {
  // Function-local static, built by the first lookup and kept until the program ends. push_back
  // and erase in Add/Remove may move rows, so pointers from earlier lookups must not be kept
  // across those calls.
  static std::vector<TIEFileFormatInfo> registry = BuildRegistry();
  return registry;
}

// The writer chosen by extension, first match winning. Extensions not listed here fall back to
// the registry ("pix" writes TGA, "xif" writes TIFF).
struct TWriterChoice {
  const char* extensions;  // lower case, ";"-separated, with dots
  int fileType;
};
// A hit in this table is returned without consulting the registry, so the code may have no row in
// this build (ioHDP without QM_WITH_HDPHOTO).
constexpr TWriterChoice kWriterChoices[] = {
    {".jpg;.jpeg;.jpe;.jif", ioJPEG},
    {".jp2", ioJP2},
    {".j2k;.jpc;.j2c", ioJ2K},
    {".pcx", ioPCX},
    {".dcx", ioDCX},
    {".gif", ioGIF},
    {".tif;.tiff;.fax;.g3f;.g3n", ioTIFF},
    {".png", ioPNG},
    {".bmp;.dib;.rle", ioBMP},
    {".tga;.targa;.vda;.icb;.vst;.win", ioTGA},
    {".pxm;.pbm;.pgm;.ppm", ioPXM},
    {".ico", ioICO},
    {".wbmp", ioWBMP},
    {".pdf", ioPDF},
    {".psd", ioPSD},
    {".hdp;.wdp", ioHDP},
};

bool ListHas(std::string_view list, std::string_view item) {
  size_t start = 0;
  // The bound is <= so the item after the last ';' is also tested. For list "A;B" and item "B",
  // the first pass gets end=1 and tests "A". Then start=2, find gives npos, end becomes 3 and "B"
  // matches. Matching is exact and case-sensitive, and an empty list holds only the empty item.
  while (start <= list.size()) {
    const size_t end = std::min(list.find(';', start), list.size());
    if (list.substr(start, end - start) == item) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool TIEFileFormatInfo::HasExtension(std::string_view extension) const {
  // Only one leading dot is dropped. An empty result never matches, which keeps it from matching
  // the empty item of an empty list.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty()) return false;
  return ListHas(Extensions, Upper(extension));
}

const std::vector<TIEFileFormatInfo>& IEFileFormats() {
  return Registry();
}

const TIEFileFormatInfo* IEFileFormatGetInfo(int fileType) {
  // Linear scan in registry order; the first row with the code wins.
  for (const auto& row : Registry())
    if (row.FileType == fileType) return &row;
  return nullptr;
}

const TIEFileFormatInfo* IEFileFormatGetInfo2(std::string_view extension) {
  // Returns the first row in registry order whose list holds the extension; "pix" finds the TGA
  // row.
  for (const auto& row : Registry())
    if (row.HasExtension(extension)) return &row;
  return nullptr;
}

void IEFileFormatAdd(const TIEFileFormatInfo& info) {
  // Removing first keeps codes unique. The new row goes to the end, so any earlier row sharing one
  // of its extensions is found first.
  IEFileFormatRemove(info.FileType);
  Registry().push_back(info);
}

void IEFileFormatRemove(int fileType) {
  auto& reg = Registry();
  reg.erase(
      std::remove_if(reg.begin(), reg.end(),
                     [fileType](const TIEFileFormatInfo& r) { return r.FileType == fileType; }),
      reg.end());
}

// Only '/' counts as a separator. "dir.x/file" gives an empty result because the dot lies before
// the slash, "a/B.JPG" gives ".jpg", and "name." gives ".".
std::string IEExtractExtension(std::string_view fileName) {
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return LowerAscii(fileName.substr(dot));
}

int IEWriterFileType(std::string_view extension) {
  const std::string ext = LowerAscii(extension);
  if (ext.empty()) return ioUnknown;
  // The table entries carry dots, so "jpg" without a dot misses here and is found by the registry
  // fallback instead.
  for (const auto& choice : kWriterChoices)
    if (ListHas(choice.extensions, ext)) return choice.fileType;
  const TIEFileFormatInfo* row = IEFileFormatGetInfo2(ext);
  // The fallback counts only a row that has a writer: ".pix" gives ioTGA, while the read-only
  // ".dcm" gives ioUnknown.
  return row && row->CanWrite() ? row->FileType : ioUnknown;
}

// The parameter record of a reader/writer: the description of the last file read and every option
// the writers obey, with its binary file form ("Format.dat").
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/ie_types.h"

// Enumerations. The ordinals are stored in files (one byte each) and never change.

enum TIOTIFFCompression : int {
  ioTIFF_UNCOMPRESSED = 0,
  ioTIFF_CCITT1D = 1,
  ioTIFF_G3FAX1D = 2,
  ioTIFF_G3FAX2D = 3,
  ioTIFF_G4FAX = 4,
  ioTIFF_LZW = 5,
  ioTIFF_OLDJPEG = 6,
  ioTIFF_JPEG = 7,
  ioTIFF_PACKBITS = 8,
  ioTIFF_ZIP = 9,
  ioTIFF_DEFLATE = 10,
  ioTIFF_UNKNOWN = 11,
};
enum TIOTIFFPhotometInterpret : int {
  ioTIFF_WHITEISZERO = 0,
  ioTIFF_BLACKISZERO = 1,
  ioTIFF_RGB = 2,
  ioTIFF_RGBPALETTE = 3,
  ioTIFF_TRANSPMASK = 4,
  ioTIFF_CMYK = 5,
  ioTIFF_YCBCR = 6,
  ioTIFF_CIELAB = 7,
};
enum TIOByteOrder : int { ioBigEndian = 0, ioLittleEndian = 1 };
enum TIOJPEGColorspace : int {
  ioJPEG_RGB = 0,
  ioJPEG_GRAYLEV = 1,
  ioJPEG_YCbCr = 2,
  ioJPEG_CMYK = 3,
  ioJPEG_YCbCrK = 4,
};
enum TIOJPEGDctMethod : int { ioJPEG_ISLOW = 0, ioJPEG_IFAST = 1, ioJPEG_FLOAT = 2 };
enum TIOJPEGCromaSubsampling : int { ioJPEG_MEDIUM = 0, ioJPEG_HIGH = 1, ioJPEG_NONE = 2 };
enum TIOJPEGScale : int {
  ioJPEG_AUTOCALC = 0,
  ioJPEG_FULLSIZE = 1,
  ioJPEG_HALF = 2,
  ioJPEG_QUARTER = 3,
  ioJPEG_EIGHTH = 4,
};
enum TIOJ2000ColorSpace : int { ioJ2000_GRAYLEV = 0, ioJ2000_RGB = 1, ioJ2000_YCbCr = 2 };
enum TIOJ2000ScalableBy : int { ioJ2000_Rate = 0, ioJ2000_Resolution = 1 };
enum TIOBMPVersion : int { ioBMP_BM = 0, ioBMP_BM3 = 1, ioBMP_BMOS2V1 = 2, ioBMP_BMOS2V2 = 3 };
enum TIOBMPCompression : int { ioBMP_UNCOMPRESSED = 0, ioBMP_RLE = 1 };
enum TIOPCXCompression : int { ioPCX_UNCOMPRESSED = 0, ioPCX_RLE = 1 };
enum TIOPNGFilter : int { ioPNG_FILTER_NONE = 0, ioPNG_FILTER_SUB = 1, ioPNG_FILTER_PAETH = 2 };
enum TIOPSCompression : int { ioPS_RLE = 0, ioPS_G4FAX = 1, ioPS_G3FAX2D = 2, ioPS_JPEG = 3 };
enum TIOPDFCompression : int {
  ioPDF_UNCOMPRESSED = 0,
  ioPDF_RLE = 1,
  ioPDF_G4FAX = 2,
  ioPDF_G3FAX2D = 3,
  ioPDF_JPEG = 4,
  ioPDF_LZW = 5,
};
enum TIEGIFAction : int {
  ioGIF_None = 0,
  ioGIF_DontRemove = 1,
  ioGIF_DrawBackground = 2,
  ioGIF_RestorePrev = 3,
};
enum TIOBMPRAWChannelOrder : int { coRGB = 0, coBGR = 1 };
enum TIOBMPRAWPlanes : int { plInterleaved = 0, plPlanar = 1 };

/// An ordered list of texts (UTF-8).
using TIOTextList = std::vector<std::string>;
/// A colour profile as its raw bytes; empty means none.
using TIOColorProfile = std::vector<uint8_t>;

/// One stored JPEG marker: the low byte of the marker code (225 for APP1) and its payload.
struct TIOMarker {
  uint8_t MarkerType = 0;
  std::vector<uint8_t> Data;
  friend bool operator==(const TIOMarker&, const TIOMarker&) = default;
};

/// One IPTC record: record number, data-set number and the data bytes.
struct TIOIPTCRecord {
  int32_t Record = 0;
  int32_t DataSet = 0;
  std::vector<uint8_t> Data;
  friend bool operator==(const TIOIPTCRecord&, const TIOIPTCRecord&) = default;
};

/// One DICOM tag: group, element, the two letters of the value representation, the data bytes.
struct TIODicomTag {
  uint16_t Group = 0;
  uint16_t Element = 0;
  std::array<char, 2> VR{' ', ' '};
  std::vector<uint8_t> Data;
  friend bool operator==(const TIODicomTag&, const TIODicomTag&) = default;
};

/// Width and height of one icon image to write; (0, 0) ends the list.
struct TIOICOSize {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const TIOICOSize&, const TIOICOSize&) = default;
};

/// The version `SaveToFile` writes into "Format.dat".
inline constexpr int32_t kIOParamsFileVersion = 41;

/// Parameters of a reader/writer. Field names are the parameter keys. Every field is public: the
/// codecs read and fill them directly. The grouped fields (image index, image count, resolution)
/// should be set through their setters so that their partners follow.
///
/// Texts are UTF-8. Ints are 32-bit, reals and dates are doubles (dates count days since
/// 30 December 1899). Copying (`Assign`, or the copy constructor) copies every list by value.
class TIOParamsVals {
 public:
  TIOParamsVals();

  // ---- common -----------------------------------------------------------------------------
  std::string FILENAME;         ///< path of the last file read or written
  int32_t FILETYPE = 0;         ///< file-type code of that file (registry code)
  int32_t BITSPERSAMPLE = 8;    ///< bits per sample, shared by all writers
  int32_t SAMPLESPERPIXEL = 3;  ///< samples per pixel, shared by all writers
  int32_t WIDTH = 0;            ///< width of the last image read
  int32_t HEIGHT = 0;           ///< height of the last image read
  int32_t DPIX = 300;           ///< horizontal resolution, dots per inch; set with `SetDpiX`
  int32_t DPIY = 300;           ///< vertical resolution, dots per inch; set with `SetDpiY`
  /// The palette the last palette reader or writer used. `COLORMAPCOUNT()` is its size.
  std::vector<TRGB> COLORMAP;
  int32_t COLORMAPCOUNT() const { return static_cast<int32_t>(COLORMAP.size()); }
  /// Entry n of the colour map; n must be in 0..COLORMAPCOUNT()-1.
  const TRGB& COLORMAPITEM(int n) const { return COLORMAP[static_cast<size_t>(n)]; }
  int32_t IMAGEINDEX = 0;  ///< index of the image to read; set with `SetImageIndex`
  int32_t IMAGECOUNT = 0;  ///< images in the last multi-image file; set with `SetImageCount`
  bool GETTHUMBNAIL = false;
  bool ENABLEADJUSTORIENTATION = false;

  // ---- TIFF -------------------------------------------------------------------------------
  TIOTIFFCompression TIFF_COMPRESSION = ioTIFF_UNCOMPRESSED;
  int32_t TIFF_IMAGEINDEX = 0;
  TIOTIFFPhotometInterpret TIFF_PHOTOMETINTEPRET = ioTIFF_RGB;
  int32_t TIFF_PLANARCONF = 1;
  int32_t TIFF_XPOS = 0;  ///< inches
  int32_t TIFF_YPOS = 0;  ///< inches
  std::string TIFF_DOCUMENTNAME;
  std::string TIFF_IMAGEDESCRIPTION;
  std::string TIFF_PAGENAME;
  int32_t TIFF_PAGENUMBER = -1;  ///< -1 with TIFF_PAGECOUNT -1 writes no page-number tag
  int32_t TIFF_PAGECOUNT = -1;
  int32_t TIFF_IMAGECOUNT = 0;
  int32_t TIFF_ORIENTATION = 1;
  int32_t TIFF_JPEGQUALITY = 80;
  TIOJPEGColorspace TIFF_JPEGCOLORSPACE = ioJPEG_YCbCr;
  int32_t TIFF_FILLORDER = 1;
  int32_t TIFF_ZIPCOMPRESSION = 1;  ///< 0 fastest, 1 default, 2 maximum
  int32_t TIFF_SUBINDEX = -1;
  TIOByteOrder TIFF_BYTEORDER = ioLittleEndian;
  int32_t TIFF_GETTILE = -1;
  bool TIFF_ENABLEADJUSTORIENTATION = false;  ///< not stored in "Format.dat"

  // ---- GIF --------------------------------------------------------------------------------
  std::string GIF_VERSION = "GIF89a";  ///< the first six characters are the signature written
  int32_t GIF_IMAGEINDEX = 0;
  int32_t GIF_XPOS = 0;
  int32_t GIF_YPOS = 0;
  int32_t GIF_DELAYTIME = 0;  ///< hundredths of a second
  bool GIF_TRANSPARENT = false;
  TRGB GIF_TRANSPCOLOR{0, 0, 0};
  bool GIF_INTERLACED = false;
  int32_t GIF_WINWIDTH = 0;
  int32_t GIF_WINHEIGHT = 0;
  TRGB GIF_BACKGROUND{0, 0, 0};
  int32_t GIF_RATIO = 0;
  int32_t GIF_IMAGECOUNT = 0;
  TIOTextList GIF_COMMENTS;
  TIEGIFAction GIF_ACTION = ioGIF_DrawBackground;

  // ---- JPEG -------------------------------------------------------------------------------
  TIOJPEGColorspace JPEG_COLORSPACE = ioJPEG_YCbCr;
  int32_t JPEG_QUALITY = 80;  ///< 0..100
  TIOJPEGDctMethod JPEG_DCTMETHOD = ioJPEG_ISLOW;
  bool JPEG_OPTIMALHUFFMAN = false;
  int32_t JPEG_SMOOTH = 0;  ///< 0..100
  bool JPEG_PROGRESSIVE = false;
  TIOJPEGScale JPEG_SCALE = ioJPEG_FULLSIZE;
  std::vector<TIOMarker> JPEG_MARKERLIST;
  int32_t JPEG_ORIGINALWIDTH = 0;
  int32_t JPEG_ORIGINALHEIGHT = 0;
  bool JPEG_ENABLEADJUSTORIENTATION = false;
  bool JPEG_GETEXIFTHUMBNAIL = false;
  TIOJPEGCromaSubsampling JPEG_CROMASUBSAMPLING = ioJPEG_HIGH;
  int32_t JPEG_SCALE_USED = 1;   ///< not stored
  int32_t JPEG_WARNINGTOT = 0;   ///< not stored; reading diagnostics
  int32_t JPEG_WARNINGCODE = 0;  ///< not stored; reading diagnostics
  int32_t ORIGINALWIDTH = 0;     ///< not stored; same value as JPEG_ORIGINALWIDTH
  int32_t ORIGINALHEIGHT = 0;    ///< not stored; same value as JPEG_ORIGINALHEIGHT

  // ---- JPEG 2000 --------------------------------------------------------------------------
  TIOJ2000ColorSpace J2000_COLORSPACE = ioJ2000_RGB;
  double J2000_RATE = 1.0;  ///< 1.0 keeps everything, otherwise a compression ratio of 1/rate
  TIOJ2000ScalableBy J2000_SCALABLEBY = ioJ2000_Rate;

  // ---- PCX, BMP, ICO, CUR -----------------------------------------------------------------
  int32_t PCX_VERSION = 5;
  TIOPCXCompression PCX_COMPRESSION = ioPCX_RLE;
  TIOBMPVersion BMP_VERSION = ioBMP_BM3;
  TIOBMPCompression BMP_COMPRESSION = ioBMP_UNCOMPRESSED;
  bool BMP_HANDLETRANSPARENCY = false;
  int32_t ICO_IMAGEINDEX = 0;
  TRGB ICO_BACKGROUND{255, 255, 255};
  std::array<TIOICOSize, 16> ICO_SIZES{};  ///< default (64, 64) then fifteen (0, 0)
  std::array<int32_t, 16> ICO_BITCOUNT{};  ///< default 8 then fifteen 0
  int32_t CUR_IMAGEINDEX = 0;
  int32_t CUR_XHOTSPOT = 0;
  int32_t CUR_YHOTSPOT = 0;
  TRGB CUR_BACKGROUND{255, 255, 255};

  // ---- PNG --------------------------------------------------------------------------------
  bool PNG_INTERLACED = false;
  TRGB PNG_BACKGROUND{0, 0, 0};
  TIOPNGFilter PNG_FILTER = ioPNG_FILTER_NONE;
  int32_t PNG_COMPRESSION = 5;  ///< zlib level 0..9
  TIOTextList PNG_TEXTKEYS;
  TIOTextList PNG_TEXTVALUES;

  // ---- DICOM, PSD, HD Photo ---------------------------------------------------------------
  std::vector<TIODicomTag> DICOM_TAGS;
  bool PSD_LOADLAYERS = false;
  bool PSD_REPLACELAYERS = true;
  bool PSD_HASPREMULTIPLIEDALPHA = false;
  double HDP_IMAGEQUALITY = 0.9;
  bool HDP_LOSSLESS = false;

  // ---- TGA --------------------------------------------------------------------------------
  int32_t TGA_XPOS = 0;
  int32_t TGA_YPOS = 0;
  bool TGA_COMPRESSED = true;
  std::string TGA_DESCRIPTOR;
  std::string TGA_AUTHOR;
  double TGA_DATE = 0;  ///< days since 30 December 1899; reset to today's date, no time
  std::string TGA_IMAGENAME;
  TRGB TGA_BACKGROUND{0, 0, 0};
  double TGA_ASPECTRATIO = 1.0;
  double TGA_GAMMA = 2.2;
  bool TGA_GRAYLEVEL = false;

  // ---- metadata, PNM, media ---------------------------------------------------------------
  std::vector<TIOIPTCRecord> IPTC_INFO;
  TIOTextList PXM_COMMENTS;
  int32_t AVI_FRAMECOUNT = 0;
  int32_t AVI_FRAMEDELAYTIME = 0;

  // ---- PostScript, PDF --------------------------------------------------------------------
  int32_t PS_PAPERWIDTH = 595;   ///< points
  int32_t PS_PAPERHEIGHT = 842;  ///< points
  TIOPSCompression PS_COMPRESSION = ioPS_G4FAX;
  std::string PS_TITLE = "No Title";
  int32_t PDF_PAPERWIDTH = 595;   ///< points
  int32_t PDF_PAPERHEIGHT = 842;  ///< points
  TIOPDFCompression PDF_COMPRESSION = ioPDF_G4FAX;
  std::string PDF_TITLE;
  std::string PDF_AUTHOR;
  std::string PDF_SUBJECT;
  std::string PDF_KEYWORDS;
  std::string PDF_CREATOR;
  std::string PDF_PRODUCER;
  int32_t DCX_IMAGEINDEX = 0;

  // ---- colour profiles --------------------------------------------------------------------
  TIOColorProfile InputICC;    ///< profile of the last image read
  TIOColorProfile OutputICC;   ///< profile to write
  TIOColorProfile DefaultICC;  ///< profile assumed for images without one

  // ---- camera RAW (reading options) -------------------------------------------------------
  bool RAW_HALFSIZE = false;
  double RAW_GAMMA = 0.6;
  double RAW_BRIGHT = 1.0;
  double RAW_REDSCALE = 1.0;
  double RAW_BLUESCALE = 1.0;
  bool RAW_QUICKINTERPOLATE = true;
  bool RAW_USEAUTOWB = false;
  bool RAW_USECAMERAWB = false;
  bool RAW_FOURCOLORRGB = false;
  std::string RAW_CAMERA;
  bool RAW_GETEXIFTHUMBNAIL = false;
  bool RAW_AUTOADJUSTCOLORS = false;
  std::string RAW_EXTRAPARAMS;

  // ---- media files, raw bitmaps -----------------------------------------------------------
  int32_t MEDIAFILE_FRAMECOUNT = 0;
  int32_t MEDIAFILE_FRAMEDELAYTIME = 0;
  TIOBMPRAWChannelOrder BMPRAW_CHANNELORDER = coRGB;
  TIOBMPRAWPlanes BMPRAW_PLANES = plInterleaved;
  int32_t BMPRAW_ROWALIGN = 8;
  int32_t BMPRAW_HEADERSIZE = 0;

  // ---- XMP and EXIF (filled by readers, not stored in "Format.dat") -----------------------
  std::string XMP_INFO;
  bool EXIF_HASEXIF = false;  ///< the JPEG and TIFF writers write EXIF only when true
  std::string EXIF_IMAGEDESCRIPTION;
  std::string EXIF_MAKE;
  std::string EXIF_MODEL;
  int32_t EXIF_ORIENTATION = 0;
  double EXIF_XRESOLUTION = 300;  ///< follows DPIX through `SetDpiX`
  double EXIF_YRESOLUTION = 300;  ///< follows DPIY through `SetDpiY`
  int32_t EXIF_RESOLUTIONUNIT = 0;
  std::string EXIF_SOFTWARE;
  std::string EXIF_ARTIST;
  std::string EXIF_DATETIME;
  std::string EXIF_COPYRIGHT;
  int32_t EXIF_YCBCRPOSITIONING = 0;
  double EXIF_EXPOSURETIME = 0;
  double EXIF_FNUMBER = 0;
  int32_t EXIF_EXPOSUREPROGRAM = 0;
  int32_t EXIF_ISOSPEEDRATINGS = 0;
  std::string EXIF_EXIFVERSION;
  std::string EXIF_DATETIMEORIGINAL;
  std::string EXIF_DATETIMEDIGITIZED;
  double EXIF_SHUTTERSPEEDVALUE = 0;
  double EXIF_APERTUREVALUE = 0;
  double EXIF_BRIGHTNESSVALUE = 0;
  double EXIF_EXPOSUREBIASVALUE = 0;
  double EXIF_MAXAPERTUREVALUE = 0;
  double EXIF_SUBJECTDISTANCE = 0;
  int32_t EXIF_METERINGMODE = 0;
  int32_t EXIF_LIGHTSOURCE = 0;
  int32_t EXIF_FLASH = 0;
  double EXIF_FOCALLENGTH = 0;
  std::string EXIF_USERCOMMENT;
  int32_t EXIF_COLORSPACE = 0;
  int32_t EXIF_EXIFIMAGEWIDTH = 0;
  int32_t EXIF_EXIFIMAGEHEIGHT = 0;
  int32_t EXIF_WHITEBALANCE = 0;
  double EXIF_DIGITALZOOMRATIO = 0;
  int32_t EXIF_FOCALLENGTHIN35MMFILM = 0;
  int32_t EXIF_SCENECAPTURETYPE = 0;
  std::vector<uint8_t> EXIF_MAKERNOTE;  ///< raw maker-note bytes
  std::vector<uint8_t> EXIF_THUMBNAIL;  ///< the EXIF thumbnail as stored (usually JPEG bytes)

  // ---- operations -------------------------------------------------------------------------

  /// Resets every field to its default. `WIDTH` and `HEIGHT` become 0; an owner holding an image
  /// sets them to its size afterwards. `TGA_DATE` becomes today's date (local time, no time part).
  void SetDefaultParams();

  /// Copies every field of `source`, stored in "Format.dat" or not, lists by value; the index
  /// fields then go through `SetImageIndex` and the resolution through `SetDpiX`/`SetDpiY`.
  void Assign(const TIOParamsVals& source);

  /// Clears what a read describes about one file before the codec fills it: comment and text
  /// lists, JPEG markers, IPTC records, EXIF fields, DICOM tags, XMP text, the input colour profile
  /// and the TIFF and TGA texts. Options and everything else are kept.
  void ClearFileInfo();

  /// Sets IMAGEINDEX, TIFF_IMAGEINDEX, DCX_IMAGEINDEX, GIF_IMAGEINDEX, ICO_IMAGEINDEX and
  /// CUR_IMAGEINDEX.
  void SetImageIndex(int32_t value);
  /// Sets IMAGECOUNT, TIFF_IMAGECOUNT, GIF_IMAGECOUNT, AVI_FRAMECOUNT and MEDIAFILE_FRAMECOUNT.
  void SetImageCount(int32_t value);
  /// DPIX and EXIF_XRESOLUTION.
  void SetDpiX(int32_t value);
  /// DPIY and EXIF_YRESOLUTION.
  void SetDpiY(int32_t value);
  /// Both resolutions.
  void SetDpi(int32_t x, int32_t y);

  /// The record in the "Format.dat" layout (version `kIOParamsFileVersion`).
  std::vector<uint8_t> SaveToBytes() const;
  /// Reads the "Format.dat" layout of any version. A damaged image (truncated field, enumeration
  /// or boolean out of range, negative or impossible length or count, negative version) leaves the
  /// record unchanged, returns false and, when `error` is given, describes the fault there. Never
  /// allocates more than the input holds.
  bool LoadFromBytes(std::span<const uint8_t> data, std::string* error = nullptr);

  /// Writes "Format.dat" atomically (temporary file, then rename). Throws `TFileError` with
  /// "Cannot create file "%s". %s" (full path, system text) when the file cannot be created.
  void SaveToFile(const std::string& fileName) const;
  /// Reads a "Format.dat". Throws `TFileError` with "Cannot open file "%s". %s" when the file
  /// cannot be opened, and `TFileError` naming the file and the fault when its content is damaged;
  /// in both cases the record is unchanged.
  void LoadFromFile(const std::string& fileName);

  /// Largest "Format.dat" accepted by `LoadFromFile`; the program's own files are under 1 KiB
  /// plus any colour profiles.
  static constexpr int64_t kMaxFileBytes = int64_t{64} << 20;
};

/// Today's local date, no time part, as days since 30 December 1899.
double IOTodayAsDate();

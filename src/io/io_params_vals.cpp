/*
 * Supplies the parameter record's defaults and keeps its grouped fields in step, so that an image
 * index, image count or resolution set once is copied into each format's partner fields. `Assign`
 * copies the whole record, then runs the setters again on the source's main index and resolution.
 * `ClearFileInfo` resets what a read describes about one file, using a newly built record as the
 * source of defaults, and leaves the options alone. `IOTodayAsDate` turns the local calendar date
 * into a day count since 30 December 1899.
 */
#include "io/io_params_vals.h"

#include <ctime>

namespace {

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Moves January and February to the end of the previous year, so a leap day falls last in the
  // counted year; for example y=1970, m=1 becomes y=1969.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Gives the day of a year that starts on 1 March: m=3 gives (0+2)/5 = 0, and m=1 uses m+9=10,
  // giving (1530+2)/5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// 1970-01-01 counted from 1899-12-30.
constexpr int64_t kUnixEpochAsDate = 25569;

}  // namespace

double IOTodayAsDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If the conversion fails, the result is 0, which is 30 December 1899 itself.
  if (localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<double>(DaysFromCivil(local.tm_year + 1900,
                                           static_cast<unsigned>(local.tm_mon + 1),
                                           static_cast<unsigned>(local.tm_mday)) +
                             kUnixEpochAsDate);
}

TIOParamsVals::TIOParamsVals() {
  // Only entry 0 is set; the other fifteen keep (0, 0) and 0, which ends the icon list.
  ICO_SIZES[0] = TIOICOSize{64, 64};
  ICO_BITCOUNT[0] = 8;
  // Each construction reads the clock, including the reset in `SetDefaultParams` and the default
  // record built in `ClearFileInfo`.
  TGA_DATE = IOTodayAsDate();
}

void TIOParamsVals::SetDefaultParams() {
  *this = TIOParamsVals();
}

void TIOParamsVals::Assign(const TIOParamsVals& source) {
  if (&source == this) return;
  *this = source;
  // Running the setters forces each partner field to match the source's main field, so a source
  // with DPIX 300 and EXIF_XRESOLUTION 72 ends with 300 in both.
  SetImageIndex(source.IMAGEINDEX);
  SetDpiX(source.DPIX);
  SetDpiY(source.DPIY);
}

void TIOParamsVals::ClearFileInfo() {
  GIF_COMMENTS.clear();
  PNG_TEXTKEYS.clear();
  PNG_TEXTVALUES.clear();
  PXM_COMMENTS.clear();
  JPEG_MARKERLIST.clear();
  IPTC_INFO.clear();
  DICOM_TAGS.clear();
  XMP_INFO.clear();
  InputICC.clear();
  TIFF_DOCUMENTNAME.clear();
  TIFF_IMAGEDESCRIPTION.clear();
  TIFF_PAGENAME.clear();
  TGA_DESCRIPTOR.clear();
  TGA_AUTHOR.clear();
  TGA_IMAGENAME.clear();

  // EXIF: back to "no EXIF"; the resolution pair keeps following DPIX and DPIY.
  const TIOParamsVals fresh;
  EXIF_HASEXIF = fresh.EXIF_HASEXIF;
  EXIF_IMAGEDESCRIPTION.clear();
  EXIF_MAKE.clear();
  EXIF_MODEL.clear();
  EXIF_ORIENTATION = fresh.EXIF_ORIENTATION;
  // Takes the current DPIX and DPIY, not the default 300, so the EXIF pair stays matched to the
  // kept resolution.
  EXIF_XRESOLUTION = DPIX;
  EXIF_YRESOLUTION = DPIY;
  EXIF_RESOLUTIONUNIT = fresh.EXIF_RESOLUTIONUNIT;
  EXIF_SOFTWARE.clear();
  EXIF_ARTIST.clear();
  EXIF_DATETIME.clear();
  EXIF_COPYRIGHT.clear();
  EXIF_YCBCRPOSITIONING = fresh.EXIF_YCBCRPOSITIONING;
  EXIF_EXPOSURETIME = fresh.EXIF_EXPOSURETIME;
  EXIF_FNUMBER = fresh.EXIF_FNUMBER;
  EXIF_EXPOSUREPROGRAM = fresh.EXIF_EXPOSUREPROGRAM;
  EXIF_ISOSPEEDRATINGS = fresh.EXIF_ISOSPEEDRATINGS;
  EXIF_EXIFVERSION.clear();
  EXIF_DATETIMEORIGINAL.clear();
  EXIF_DATETIMEDIGITIZED.clear();
  EXIF_SHUTTERSPEEDVALUE = fresh.EXIF_SHUTTERSPEEDVALUE;
  EXIF_APERTUREVALUE = fresh.EXIF_APERTUREVALUE;
  EXIF_BRIGHTNESSVALUE = fresh.EXIF_BRIGHTNESSVALUE;
  EXIF_EXPOSUREBIASVALUE = fresh.EXIF_EXPOSUREBIASVALUE;
  EXIF_MAXAPERTUREVALUE = fresh.EXIF_MAXAPERTUREVALUE;
  EXIF_SUBJECTDISTANCE = fresh.EXIF_SUBJECTDISTANCE;
  EXIF_METERINGMODE = fresh.EXIF_METERINGMODE;
  EXIF_LIGHTSOURCE = fresh.EXIF_LIGHTSOURCE;
  EXIF_FLASH = fresh.EXIF_FLASH;
  EXIF_FOCALLENGTH = fresh.EXIF_FOCALLENGTH;
  EXIF_USERCOMMENT.clear();
  EXIF_COLORSPACE = fresh.EXIF_COLORSPACE;
  EXIF_EXIFIMAGEWIDTH = fresh.EXIF_EXIFIMAGEWIDTH;
  EXIF_EXIFIMAGEHEIGHT = fresh.EXIF_EXIFIMAGEHEIGHT;
  EXIF_WHITEBALANCE = fresh.EXIF_WHITEBALANCE;
  EXIF_DIGITALZOOMRATIO = fresh.EXIF_DIGITALZOOMRATIO;
  EXIF_FOCALLENGTHIN35MMFILM = fresh.EXIF_FOCALLENGTHIN35MMFILM;
  EXIF_SCENECAPTURETYPE = fresh.EXIF_SCENECAPTURETYPE;
  EXIF_MAKERNOTE.clear();
  EXIF_THUMBNAIL.clear();
}

void TIOParamsVals::SetImageIndex(int32_t value) {
  IMAGEINDEX = value;
  TIFF_IMAGEINDEX = value;
  DCX_IMAGEINDEX = value;
  GIF_IMAGEINDEX = value;
  ICO_IMAGEINDEX = value;
  CUR_IMAGEINDEX = value;
}

void TIOParamsVals::SetImageCount(int32_t value) {
  IMAGECOUNT = value;
  TIFF_IMAGECOUNT = value;
  GIF_IMAGECOUNT = value;
  AVI_FRAMECOUNT = value;
  MEDIAFILE_FRAMECOUNT = value;
}

void TIOParamsVals::SetDpiX(int32_t value) {
  DPIX = value;
  EXIF_XRESOLUTION = value;
}

void TIOParamsVals::SetDpiY(int32_t value) {
  DPIY = value;
  EXIF_YRESOLUTION = value;
}

void TIOParamsVals::SetDpi(int32_t x, int32_t y) {
  SetDpiX(x);
  SetDpiY(y);
}

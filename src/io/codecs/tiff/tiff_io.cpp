// The TIFF codec seen through the parameter record.
#include <cmath>

#include "io/codecs/tiff/tiff_codec.h"
#include "io/io_params_vals.h"

#include <tiffio.h>

namespace {

// Maps libtiff compression tags to the parameter enumeration. Any other tag becomes
// ioTIFF_UNKNOWN. Group 3 with the two-dimensional option is told apart in ReadTIFF, because both
// share one tag.
TIOTIFFCompression CompressionFromTag(int tag) {
  switch (tag) {
    case COMPRESSION_NONE:
      return ioTIFF_UNCOMPRESSED;
    case COMPRESSION_CCITTRLE:
      return ioTIFF_CCITT1D;
    case COMPRESSION_CCITTFAX3:
      return ioTIFF_G3FAX1D;
    case COMPRESSION_CCITTFAX4:
      return ioTIFF_G4FAX;
    case COMPRESSION_LZW:
      return ioTIFF_LZW;
    case COMPRESSION_OJPEG:
      return ioTIFF_OLDJPEG;
    case COMPRESSION_JPEG:
      return ioTIFF_JPEG;
    case COMPRESSION_PACKBITS:
      return ioTIFF_PACKBITS;
    case COMPRESSION_ADOBE_DEFLATE:
      return ioTIFF_ZIP;
    case COMPRESSION_DEFLATE:
      return ioTIFF_DEFLATE;
    default:
      return ioTIFF_UNKNOWN;
  }
}

// The three Lab variants collapse into ioTIFF_CIELAB. RGB, an absent tag (the -1 default of
// TTiffReadInfo) and any unlisted value all report ioTIFF_RGB.
TIOTIFFPhotometInterpret PhotometricFromTag(int tag) {
  switch (tag) {
    case PHOTOMETRIC_MINISWHITE:
      return ioTIFF_WHITEISZERO;
    case PHOTOMETRIC_MINISBLACK:
      return ioTIFF_BLACKISZERO;
    case PHOTOMETRIC_PALETTE:
      return ioTIFF_RGBPALETTE;
    case PHOTOMETRIC_MASK:
      return ioTIFF_TRANSPMASK;
    case PHOTOMETRIC_SEPARATED:
      return ioTIFF_CMYK;
    case PHOTOMETRIC_YCBCR:
      return ioTIFF_YCBCR;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      return ioTIFF_CIELAB;
    default:
      return ioTIFF_RGB;
  }
}

}  // namespace

CodecStatus ReadTIFF(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  TTiffReadInfo info;
  const CodecStatus status = DecodeTiff(data, params.TIFF_IMAGEINDEX, bmp, info, progress);
  // Returns at once only when decoding failed before the size was known. A failure after the
  // directory was read still fills the parameters, then returns the failing status.
  if (info.width == 0 && status != CodecStatus::Ok) return status;
  params.WIDTH = info.width;
  params.HEIGHT = info.height;
  params.BITSPERSAMPLE = info.bitsPerSample;
  params.SAMPLESPERPIXEL = info.samplesPerPixel;
  params.SetDpiX(static_cast<int32_t>(std::lround(info.dpiX)));
  params.SetDpiY(static_cast<int32_t>(std::lround(info.dpiY)));
  params.TIFF_COMPRESSION =
      info.g3TwoDimensional ? ioTIFF_G3FAX2D : CompressionFromTag(info.compressionTag);
  params.TIFF_PHOTOMETINTEPRET = PhotometricFromTag(info.photometricTag);
  params.TIFF_PLANARCONF = info.planarConfig;
  params.TIFF_ORIENTATION = info.orientation;
  params.TIFF_FILLORDER = info.fillOrder;
  params.TIFF_BYTEORDER = info.bigEndian ? ioBigEndian : ioLittleEndian;
  // Positions are truncated toward zero, while resolutions above are rounded to the nearest
  // integer.
  params.TIFF_XPOS = static_cast<int32_t>(info.xPos);
  params.TIFF_YPOS = static_cast<int32_t>(info.yPos);
  params.TIFF_DOCUMENTNAME = info.documentName;
  params.TIFF_IMAGEDESCRIPTION = info.imageDescription;
  params.TIFF_PAGENAME = info.pageName;
  params.TIFF_PAGENUMBER = info.pageNumber;
  params.TIFF_PAGECOUNT = info.pageCount;
  params.SetImageCount(info.imageCount);
  // A file without a palette leaves any earlier COLORMAP in place.
  if (!info.colorMap.empty()) params.COLORMAP = info.colorMap;
  return status;
}

CodecStatus WriteTIFF(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                      const TCodecProgress& progress) {
  TTiffWriteOptions o;
  o.bits = params.BITSPERSAMPLE;
  o.samples = params.SAMPLESPERPIXEL;
  o.compression = params.TIFF_COMPRESSION;
  o.photometric = params.TIFF_PHOTOMETINTEPRET;
  o.jpegQuality = params.TIFF_JPEGQUALITY;
  o.jpegColorSpace = params.TIFF_JPEGCOLORSPACE;
  o.fillOrder = params.TIFF_FILLORDER;
  o.zipEffort = params.TIFF_ZIPCOMPRESSION;
  o.dpiX = params.DPIX;
  o.dpiY = params.DPIY;
  o.xPos = params.TIFF_XPOS;
  o.yPos = params.TIFF_YPOS;
  o.documentName = params.TIFF_DOCUMENTNAME;
  o.imageDescription = params.TIFF_IMAGEDESCRIPTION;
  o.pageName = params.TIFF_PAGENAME;
  o.pageNumber = params.TIFF_PAGENUMBER;
  o.pageCount = params.TIFF_PAGECOUNT;
  // The encoder settles the depth, compression, photometric and JPEG colour space it actually
  // used, and these are copied back even when the status is a failure.
  const CodecStatus status = EncodeTiff(out, bmp, o, progress);
  params.BITSPERSAMPLE = o.bits;
  params.SAMPLESPERPIXEL = o.samples;
  params.TIFF_COMPRESSION = static_cast<TIOTIFFCompression>(o.compression);
  params.TIFF_PHOTOMETINTEPRET = static_cast<TIOTIFFPhotometInterpret>(o.photometric);
  params.TIFF_JPEGCOLORSPACE = static_cast<TIOJPEGColorspace>(o.jpegColorSpace);
  // COLORMAP is replaced only when a palette was written.
  if (!o.colorMap.empty()) params.COLORMAP = o.colorMap;
  return status;
}

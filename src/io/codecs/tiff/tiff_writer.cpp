// TIFF writer: settles depth and photometric interpretation from the options, then writes one
// little-endian image through libtiff.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image/ie_quantizer.h"
#include "io/codecs/tiff/tiff_codec.h"
#include "io/codecs/tiff/tiff_memory.h"
#include "io/palette_tools.h"

using namespace tiffenum;

namespace {

// The layouts Settle can choose; each selects one row-building branch in EncodeTiff.
enum class TLayout { Bilevel, Gray, Palette, Rgb, YCbCr, Cmyk, JpegGray };

// The four fax choices, which Settle keeps only for a 1-bit, one-sample image.
bool IsFax(int c) {
  return c == kCcitt1d || c == kG3Fax1d || c == kG3Fax2d || c == kG4Fax;
}

// Option codes map to libtiff compression tags; any unlisted code writes uncompressed.
uint16_t CompressionTag(int c) {
  switch (c) {
    case kCcitt1d:
      return COMPRESSION_CCITTRLE;
    case kG3Fax1d:
    case kG3Fax2d:
      return COMPRESSION_CCITTFAX3;
    case kG4Fax:
      return COMPRESSION_CCITTFAX4;
    case kLzw:
      return COMPRESSION_LZW;
    // libtiff has no encoder for the obsolete JPEG scheme: such files get the current one.
    case kOldJpeg:
    case kJpeg:
      return COMPRESSION_JPEG;
    case kPackBits:
      return COMPRESSION_PACKBITS;
    case kZip:
    // kZip and kDeflate both write the deflate tag.
    case kDeflate:
      return COMPRESSION_DEFLATE;
    default:
      return COMPRESSION_NONE;
  }
}

// Settles the layout and stores the settled values back into the options.
TLayout Settle(TTiffWriteOptions& o, bool grayOnly) {
  // One bit and one sample is bilevel: fax forces WhiteIsZero, otherwise any photometric but
  // WhiteIsZero becomes BlackIsZero.
  const bool bw = o.bits == 1 && o.samples == 1;
  if (bw) {
    if (IsFax(o.compression)) {
      o.photometric = kWhiteIsZero;
    } else if (o.photometric != kWhiteIsZero) {
      o.photometric = kBlackIsZero;
    }
    return TLayout::Bilevel;
  }
  // Fax coding is dropped for every other layout.
  if (IsFax(o.compression)) o.compression = kUncompressed;
  // Single-sample depths 2..8 and 16 become gray or palette; only kLzw, kPackBits and kZip are
  // kept for them, and every other compression, kDeflate and JPEG included, becomes uncompressed.
  if (o.samples == 1 && ((o.bits >= 2 && o.bits <= 8) || o.bits == 16)) {
    if (o.compression != kLzw && o.compression != kPackBits && o.compression != kZip)
      o.compression = kUncompressed;
    // grayOnly comes from the quantizer; a gray image keeps its depth, while a palette at 16 bits
    // drops to 8 bits, since the quantizer gives at most 256 colours.
    if (grayOnly) {
      o.photometric = kBlackIsZero;
      return TLayout::Gray;
    }
    o.photometric = kRgbPalette;
    if (o.bits == 16) o.bits = 8;
    return TLayout::Palette;
  }
  // From here the request has several samples or a depth outside the gray range.
  if (o.photometric == kRgbPalette && o.samples > 1) o.photometric = kRgb;
  // Depths above 8 with several samples become 8-bit RGB, e.g. 16 bits x 3 becomes 8 x 3.
  if (o.bits > 8 && o.samples > 1) {
    o.bits = 8;
    o.samples = 3;
    o.photometric = kRgb;
  }
  // An 8-bit, three-sample request for gray is written as RGB.
  if ((o.photometric == kWhiteIsZero || o.photometric == kBlackIsZero) && o.bits == 8 &&
      o.samples == 3)
    o.photometric = kRgb;
  // YCbCr survives only with JPEG compression.
  if (o.photometric == kYCbCr && o.compression != kJpeg && o.compression != kOldJpeg)
    o.photometric = kRgb;
  if (o.photometric == kRgb && o.samples > 3) o.samples = 3;
  // JPEG fixes 8 bits and lets jpegColorSpace pick the layout; an unrecognised colour space is
  // stored back as kJpegRgb.
  if (o.compression == kJpeg || o.compression == kOldJpeg) {
    o.bits = 8;
    switch (o.jpegColorSpace) {
      case kJpegGray:
        o.photometric = kBlackIsZero;
        o.samples = 1;
        return TLayout::JpegGray;
      case kJpegYCbCr:
        o.photometric = kYCbCr;
        o.samples = 3;
        return TLayout::YCbCr;
      case kJpegCmyk:
        o.photometric = kCmyk;
        o.samples = 4;
        return TLayout::Cmyk;
      default:
        o.jpegColorSpace = kJpegRgb;
        o.photometric = kRgb;
        o.samples = 3;
        return TLayout::Rgb;
    }
  }
  // Separated 8 bits x 4 samples is a layout of its own under any compression.
  if (o.photometric == kCmyk && o.bits == 8 && o.samples == 4) return TLayout::Cmyk;
  // Every other pair (odd depths, two samples, other photometrics) is written as 8-bit RGB, the
  // one colour layout every reader accepts.
  o.bits = 8;
  o.samples = 3;
  o.photometric = kRgb;
  return TLayout::Rgb;
}

// Option photometric codes to TIFF tags; any unlisted code writes RGB.
uint16_t PhotometricTag(int p) {
  switch (p) {
    case kWhiteIsZero:
      return PHOTOMETRIC_MINISWHITE;
    case kBlackIsZero:
      return PHOTOMETRIC_MINISBLACK;
    case kRgbPalette:
      return PHOTOMETRIC_PALETTE;
    case kCmyk:
      return PHOTOMETRIC_SEPARATED;
    case kYCbCr:
      return PHOTOMETRIC_YCBCR;
    default:
      return PHOTOMETRIC_RGB;
  }
}

// Packs v at pixel x: 8 bits as one byte, 16 bits high byte first, other depths most significant
// bit first across byte boundaries by ORing, so the row must start zeroed; e.g. bits=4, x=3 fills
// the low nibble of byte 1.
void PutBits(uint8_t* row, int64_t x, int bits, uint32_t v) {
  if (bits == 8) {
    row[x] = static_cast<uint8_t>(v);
    return;
  }
  if (bits == 16) {
    row[2 * x] = static_cast<uint8_t>(v >> 8);  // written in the file's order below
    row[2 * x + 1] = static_cast<uint8_t>(v);
    return;
  }
  int64_t bit = x * bits;
  for (int i = bits - 1; i >= 0; --i, ++bit)
    if ((v >> i) & 1) row[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
}

// Rewrites a RATIONAL entry of the first directory of a little-endian file as num / den. libtiff
// reduces rationals on its own; the file keeps the exact pair we choose.
void PatchRational(std::vector<uint8_t>& f, uint16_t tag, uint32_t num, uint32_t den) {
  auto rd32 = [&](size_t p) {
    return static_cast<uint32_t>(f[p] | (f[p + 1] << 8) | (f[p + 2] << 16) |
                                 (static_cast<uint32_t>(f[p + 3]) << 24));
  };
  auto wr32 = [&](size_t p, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[p + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Bytes 4..7 of a classic TIFF header hold the first directory's offset; the directory is a
  // 2-byte entry count followed by 12-byte entries of tag, type, count and value or offset. Any
  // bound that fails leaves the file unchanged.
  if (f.size() < 8) return;
  const size_t ifd = rd32(4);
  if (ifd + 2 > f.size()) return;
  const size_t count = f[ifd] | (f[ifd + 1] << 8);
  for (size_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (e + 12 > f.size()) return;
    const uint16_t t = static_cast<uint16_t>(f[e] | (f[e + 1] << 8));
    const uint16_t type = static_cast<uint16_t>(f[e + 2] | (f[e + 3] << 8));
    // Only a single-value RATIONAL entry is patched; its 8 bytes never fit the entry, so its last
    // field is their offset.
    if (t != tag || type != TIFF_RATIONAL || rd32(e + 4) != 1) continue;
    const size_t off = rd32(e + 8);
    if (off + 8 > f.size()) return;
    wr32(off, num);
    wr32(off + 4, den);
    return;
  }
}

}  // namespace

// Options are settled first, then tags set, then rows written one scanline at a time; o receives
// the settled values and the palette actually written.
CodecStatus EncodeTiff(std::vector<uint8_t>& out, const TIEBitmap& bmp, TTiffWriteOptions& o,
                       const TCodecProgress& progress) {
  out.clear();
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  const int w = bmp.Width(), h = bmp.Height();

  TIEBitmap rgb;
  // Every layout reads its pixels from this 24-bit copy, whatever bmp's format.
  if (!rgb.Assign(bmp) || !rgb.ConvertToPixelFormat(ie24RGB)) return CodecStatus::TooLarge;

  std::unique_ptr<TIEQuantizer> quant;
  // Only single-sample depths 2..8 and 16 are quantized, to 2^bits colours capped at 256: 4 bits
  // give 16, 16 bits give 256.
  const bool wantsQuant = !(o.bits == 1 && o.samples == 1) && o.samples == 1 &&
                          ((o.bits >= 2 && o.bits <= 8) || o.bits == 16);
  if (wantsQuant)
    quant = std::make_unique<TIEQuantizer>(rgb, std::min(1 << std::min(o.bits, 8), 256));
  // Settle needs the quantizer's gray verdict, so quantization comes first.
  const TLayout layout = Settle(o, quant && quant->GrayOnly());

  TIEBitmap bilevel;
  TRGB twoColors[2];
  if (layout == TLayout::Bilevel && !MapToTwoColors(bmp, bilevel, twoColors))
    return CodecStatus::TooLarge;
  // Alpha is written only as an unassociated fourth sample of plain RGB; JPEG never carries it.
  const bool withAlpha = layout == TLayout::Rgb && o.compression != kJpeg &&
                         o.compression != kOldJpeg && bmp.HasAlphaChannel();

  TTiffMemory mem(out);
  TIFF* tif = mem.Handle();
  if (tif == nullptr) return CodecStatus::IoError;

  const uint16_t comp = CompressionTag(o.compression);
  // The alpha sample is added here only; o.samples stays 3.
  const int samplesInFile = withAlpha ? 4 : o.samples;
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(o.bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(samplesInFile));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, comp);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PhotometricTag(o.photometric));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (withAlpha) {
    const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  // Fill order 2 is kept when asked; any other value writes 1.
  if (IsFax(o.compression)) {
    TIFFSetField(tif, TIFFTAG_FILLORDER, static_cast<uint16_t>(o.fillOrder == 2 ? 2 : 1));
    TIFFSetField(tif, TIFFTAG_CLEANFAXDATA, static_cast<uint16_t>(0));
    if (o.compression == kG3Fax2d) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
  }
  // Horizontal differencing is set for LZW on plain RGB only, not with alpha.
  if (comp == COMPRESSION_LZW && layout == TLayout::Rgb && !withAlpha)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // zipEffort maps to levels: 0 or less gives 1, 1 gives 6, 2 or more gives 9.
  if (comp == COMPRESSION_DEFLATE)
    TIFFSetField(tif, TIFFTAG_ZIPQUALITY, o.zipEffort <= 0 ? 1 : (o.zipEffort >= 2 ? 9 : 6));
  if (comp == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(o.jpegQuality, 1, 100));
    // JPEGCOLORMODE_RGB lets libtiff take RGB rows and convert them to YCbCr itself, which is why
    // YCbCr rows are built like RGB below.
    if (layout == TLayout::YCbCr) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(o.dpiX));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(o.dpiY));
  if (!o.imageDescription.empty())
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, o.imageDescription.c_str());
  if (!o.documentName.empty()) TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, o.documentName.c_str());
  if (!o.pageName.empty()) TIFFSetField(tif, TIFFTAG_PAGENAME, o.pageName.c_str());
  if (o.xPos != 0) TIFFSetField(tif, TIFFTAG_XPOSITION, static_cast<float>(o.xPos));
  if (o.yPos != 0) TIFFSetField(tif, TIFFTAG_YPOSITION, static_cast<float>(o.yPos));
  // When only one of the pair is set, the negative one is written as 0.
  if (o.pageNumber >= 0 || o.pageCount >= 0)
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(std::max(o.pageNumber, 0)),
                 static_cast<uint16_t>(std::max(o.pageCount, 0)));

  // colorMap ends up holding the palette written, and stays empty for other layouts.
  o.colorMap.clear();
  if (layout == TLayout::Palette) {
    // The tag needs 2^bits entries per channel; entries past the quantizer's palette stay black,
    // and 8-bit values times 257 fill 16 bits, e.g. 255 gives 65535.
    const int n = 1 << o.bits;
    std::vector<uint16_t> r(n, 0), g(n, 0), b(n, 0);
    o.colorMap = quant->Palette();
    for (int i = 0; i < static_cast<int>(o.colorMap.size()) && i < n; ++i) {
      r[i] = static_cast<uint16_t>(o.colorMap[i].r * 257);
      g[i] = static_cast<uint16_t>(o.colorMap[i].g * 257);
      b[i] = static_cast<uint16_t>(o.colorMap[i].b * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }

  // TIFFScanlineSize reads the tags set above, so it must come after them.
  const tmsize_t rowBytes = TIFFScanlineSize(tif);
  if (rowBytes <= 0) return CodecStatus::TooLarge;
  uint32_t rowsPerStrip = static_cast<uint32_t>(h);
  // Strips aim at about 512 KiB of raw data, e.g. h=1000 with 3000-byte rows gives n=5 and 200
  // rows per strip; JPEG and deflate write the whole image as one strip.
  if (comp != COMPRESSION_JPEG && comp != COMPRESSION_DEFLATE) {
    const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(h) * rowBytes / 524288);
    rowsPerStrip = static_cast<uint32_t>(std::max<int64_t>(1, h / n));
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  const TIEBitmap* alpha = withAlpha ? bmp.AlphaChannelOrNull() : nullptr;
  TRowProgress rows(progress, h);
  for (int y = 0; y < h; ++y) {
    // Zeroed because PutBits ORs bits in and padding must stay zero.
    std::fill(row.begin(), row.end(), 0);
    const TRGB* src = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
    switch (layout) {
      case TLayout::Bilevel: {
        const uint8_t* s = bilevel.ScanLine(y);
        // The 1-bit buffer holds 1 for the lighter colour, which is BlackIsZero order; WhiteIsZero
        // needs each byte flipped.
        const bool invert = o.photometric == kWhiteIsZero;
        for (tmsize_t i = 0; i < rowBytes; ++i)
          row[i] = invert ? static_cast<uint8_t>(~s[i]) : s[i];
        // Padding bits past the last pixel are cleared; e.g. w=10 keeps the top two bits of the
        // last byte (mask 0xC0).
        if (w % 8) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
        break;
      }
      case TLayout::Gray: {
        // The gray level is the red component of the pixel's palette entry, rescaled with
        // rounding; e.g. 4 bits and v=128 give (3840+255)/510 = 8.
        const uint32_t maxv = (1u << o.bits) - 1;
        const auto& pal = quant->Palette();
        for (int x = 0; x < w; ++x) {
          const uint32_t v = pal[quant->ColorIndex(src[x])].r;
          PutBits(row.data(), x, o.bits, (v * maxv * 2 + 255) / 510);
        }
        break;
      }
      case TLayout::Palette:
        for (int x = 0; x < w; ++x)
          PutBits(row.data(), x, o.bits, static_cast<uint32_t>(quant->ColorIndex(src[x])));
        break;
      case TLayout::JpegGray:
        // JPEG gray rows hold one byte per pixel.
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(GrayOf(src[x]));
        break;
      case TLayout::Cmyk:
        // K takes the common darkness; readers rebuild red as (255 - C) x (255 - K) / 255.
        for (int x = 0; x < w; ++x) {
          // Example: (200,100,50) gives K=55, C=0, M=(25500+100)/200=128, Y=(38250+100)/200=191; a
          // black pixel has maxc 0, so all inks are 0 and K is 255.
          const int maxc = std::max({src[x].r, src[x].g, src[x].b});
          const int k = 255 - maxc;
          auto ink = [&](int v) { return maxc == 0 ? 0 : (255 * (maxc - v) + maxc / 2) / maxc; };
          row[4 * x] = static_cast<uint8_t>(ink(src[x].r));
          row[4 * x + 1] = static_cast<uint8_t>(ink(src[x].g));
          row[4 * x + 2] = static_cast<uint8_t>(ink(src[x].b));
          row[4 * x + 3] = static_cast<uint8_t>(k);
        }
        break;
      case TLayout::Rgb:
      case TLayout::YCbCr: {
        const int step = withAlpha ? 4 : 3;
        const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
        for (int x = 0; x < w; ++x) {
          row[step * x] = src[x].r;
          row[step * x + 1] = src[x].g;
          row[step * x + 2] = src[x].b;
          if (a) row[step * x + 3] = a[x];
        }
        break;
      }
    }
    // After Settle only the Gray layout can still have 16 bits.
    if (o.bits == 16) {
      // PutBits wrote big-endian words; the file is little-endian.
      for (tmsize_t i = 0; i + 1 < rowBytes; i += 2) std::swap(row[i], row[i + 1]);
    }
    if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0 || mem.HasError())
      return CodecStatus::IoError;
    rows.Row(y);
  }
  // Close finishes the bytes in out, and only then can the rationals be rewritten there:
  // resolutions as whole numbers over 1, positive positions over 10000.
  if (!mem.Close()) return CodecStatus::IoError;
  PatchRational(out, TIFFTAG_XRESOLUTION, static_cast<uint32_t>(std::max(o.dpiX, 0)), 1);
  PatchRational(out, TIFFTAG_YRESOLUTION, static_cast<uint32_t>(std::max(o.dpiY, 0)), 1);
  if (o.xPos > 0)
    PatchRational(out, TIFFTAG_XPOSITION, static_cast<uint32_t>(o.xPos) * 10000u, 10000);
  if (o.yPos > 0)
    PatchRational(out, TIFFTAG_YPOSITION, static_cast<uint32_t>(o.yPos) * 10000u, 10000);
  return CodecStatus::Ok;
}

// TIFF reader: every variant libtiff's RGBA interface can render (strips and tiles, 1 to 16 bits,
// palette, gray, RGB, CMYK, YCbCr, Lab, alpha, every compression libtiff carries).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "io/codecs/common/byte_io.h"
#include "io/codecs/tiff/tiff_codec.h"
#include "io/codecs/tiff/tiff_memory.h"
#include "io/palette_tools.h"

namespace {

// A compressed file cannot plausibly expand beyond this ratio; a header that claims more pixels
// than its file could hold is refused before the buffer is allocated.
constexpr int64_t kMaxExpansion = 4096;
// Raw sizes up to 16 MiB are accepted whatever the file length; only larger images are held to the
// kMaxExpansion ratio in DecodeTiff.
constexpr int64_t kAlwaysAllowedBytes = int64_t{16} << 20;

// Returns the tag as dots per inch, or 0 when the tag is missing, not positive, NaN or 1e7 or
// more; for example 118.11 pixels per centimetre becomes about 300, and any unit other than
// centimetres passes unchanged.
double ResolutionInInches(TIFF* tif, uint32_t tag, uint16_t unit) {
  float v = 0;
  if (!TIFFGetField(tif, tag, &v) || !(v > 0) || !(v < 1e7f)) return 0;
  return unit == RESUNIT_CENTIMETER ? v * 2.54 : v;
}

// Empty when the tag is absent or libtiff hands back a null pointer.
std::string TextTag(TIFF* tif, uint32_t tag) {
  const char* s = nullptr;
  if (TIFFGetField(tif, tag, &s) && s != nullptr) return std::string(s);
  return {};
}

// Fills info from the current directory; tags read with TIFFGetFieldDefaulted take the TIFF
// defaults, while width and height stay 0 when missing.
void ReadDescription(TIFF* tif, TTiffReadInfo& info) {
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photo = 0, comp = 1, planar = 1, orient = 1, fill = 1;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  // A missing photometric tag is kept apart from every real value so info.photometricTag can
  // report it as -1.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo)) photo = 0xFFFF;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &comp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orient);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  // Dimensions above INT32_MAX are clamped so they fit the int fields.
  info.width = static_cast<int>(std::min<uint32_t>(w, INT32_MAX));
  info.height = static_cast<int>(std::min<uint32_t>(h, INT32_MAX));
  info.bitsPerSample = bps;
  info.samplesPerPixel = spp;
  info.photometricTag = photo == 0xFFFF ? -1 : photo;
  info.compressionTag = comp;
  if (comp == COMPRESSION_CCITTFAX3) {
    uint32_t g3 = 0;
    // Bit 0 of the Group 3 options selects two-dimensional coding.
    if (TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &g3)) info.g3TwoDimensional = (g3 & 1) != 0;
  }
  info.planarConfig = planar;
  info.orientation = orient;
  info.fillOrder = fill;
  info.bigEndian = TIFFIsBigEndian(tif) != 0;

  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  info.dpiX = ResolutionInInches(tif, TIFFTAG_XRESOLUTION, unit);
  info.dpiY = ResolutionInInches(tif, TIFFTAG_YRESOLUTION, unit);
  float pos = 0;
  if (TIFFGetField(tif, TIFFTAG_XPOSITION, &pos) && pos >= 0 && pos < 1e6f) info.xPos = pos;
  if (TIFFGetField(tif, TIFFTAG_YPOSITION, &pos) && pos >= 0 && pos < 1e6f) info.yPos = pos;
  info.documentName = TextTag(tif, TIFFTAG_DOCUMENTNAME);
  info.imageDescription = TextTag(tif, TIFFTAG_IMAGEDESCRIPTION);
  info.pageName = TextTag(tif, TIFFTAG_PAGENAME);
  uint16_t page = 0, pages = 0;
  if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &pages)) {
    info.pageNumber = page;
    info.pageCount = pages;
  }
  uint16_t* r = nullptr;
  uint16_t* g = nullptr;
  uint16_t* b = nullptr;
  if (photo == PHOTOMETRIC_PALETTE && bps <= 8 && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) &&
      r && g && b) {
    // The colormap holds 2^bps entries per channel, e.g. 256 for 8 bits; each 16-bit entry keeps
    // its high byte, so 65535 becomes 255, and TRGB is filled blue first as elsewhere in this
    // file.
    const int n = 1 << bps;
    info.colorMap.resize(n);
    for (int i = 0; i < n; ++i)
      info.colorMap[i] = TRGB{static_cast<uint8_t>(b[i] >> 8), static_cast<uint8_t>(g[i] >> 8),
                              static_cast<uint8_t>(r[i] >> 8)};
  }
}

// Only the first extra sample is looked at; it counts when it is associated or unassociated alpha.
bool HasAlphaSample(TIFF* tif) {
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || kinds == nullptr) return false;
  return count > 0 && (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA);
}

// Pairs a TIFFRGBAImage with the flag saying TIFFRGBAImageBegin succeeded, so the destructor ends
// it once on every return path; clearing begun before an explicit TIFFRGBAImageEnd keeps the
// destructor from ending it again.
struct TRgbaImage {
  TIFFRGBAImage img{};
  bool begun = false;
  ~TRgbaImage() {
    if (begun) TIFFRGBAImageEnd(&img);
  }
};

// Sample value at sample position `i` of a row buffer, scaled to 0..1.
double SampleAt(const uint8_t* buf, int64_t i, int bits, int format) {
  // Floats are clamped to 0..1 and NaN or infinity reads as 0; any float width other than 32 is
  // read as 64 bits, and DecodeNative admits no others.
  if (format == SAMPLEFORMAT_IEEEFP) {
    if (bits == 32) {
      float f;
      std::memcpy(&f, buf + 4 * i, 4);
      return std::isfinite(f) ? std::clamp<double>(f, 0.0, 1.0) : 0.0;
    }
    double d;
    std::memcpy(&d, buf + 8 * i, 8);
    return std::isfinite(d) ? std::clamp(d, 0.0, 1.0) : 0.0;
  }
  uint64_t v = 0;
  // Depths of 8, 16 and 32 bits are read whole with memcpy; every other depth is read bit by bit
  // from a packed stream.
  if (bits == 8) {
    v = buf[i];
  } else if (bits == 16) {
    uint16_t w;
    std::memcpy(&w, buf + 2 * i, 2);
    v = w;
  } else if (bits == 32) {
    uint32_t w;
    std::memcpy(&w, buf + 4 * i, 4);
    v = w;
  } else {
    // Sample i starts at bit i*bits counted from the most significant bit of byte 0; e.g. 4-bit
    // sample 3 is the low nibble of byte 1.
    const int64_t bit0 = i * bits;
    for (int k = 0; k < bits; ++k) {
      const int64_t bit = bit0 + k;
      v = (v << 1) | ((buf[bit >> 3] >> (7 - (bit & 7))) & 1);
    }
  }
  // maxv is the largest value the depth holds, e.g. 4095 for 12 bits, so the result spans 0..1.
  const uint64_t maxv = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  // Flipping the top bit maps two's complement onto offset order: for 8 bits, -128 gives 0.0, 0
  // gives 128/255 and 127 gives 1.0.
  if (format == SAMPLEFORMAT_INT) v ^= uint64_t{1} << (bits - 1);  // signed: shift zero to middle
  return static_cast<double>(v) / static_cast<double>(maxv);
}

// Gray and RGB files the RGBA interface refuses (12, 24 and 32-bit integers, floats, odd
// depths) or fails on: decoded sample by sample.
CodecStatus DecodeNative(TIFF* tif, TTiffMemory& mem, const TTiffReadInfo& info, TIEBitmap& bmp,
                         bool alpha, const TCodecProgress& progress) {
  const int spp = info.samplesPerPixel, bits = info.bitsPerSample;
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  const int photo = info.photometricTag;
  const bool gray = photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_MINISWHITE;
  const int colorSamples = gray ? 1 : 3;
  // Only gray or RGB with colour samples present, at most 8 samples, 32 or 64-bit floats and
  // integers up to 32 bits go on; these are the cases SampleAt can read.
  if (!(gray || photo == PHOTOMETRIC_RGB) || spp < colorSamples || spp > 8 || bits < 1 ||
      bits > 64 || (format == SAMPLEFORMAT_IEEEFP && bits != 32 && bits != 64) ||
      (format != SAMPLEFORMAT_IEEEFP && bits > 32))
    return CodecStatus::Unsupported;
  const bool planar = info.planarConfig == PLANARCONFIG_SEPARATE;
  const int64_t w = info.width, h = info.height;
  // The alpha sample follows the colour samples; a file that declares one without room for it
  // is read without alpha.
  alpha = alpha && spp > colorSamples;

  // Cleared, so rows a damaged file never reaches are black rather than leftover memory.
  if (!qmcodec::AllocateOutput(bmp, w, h, ie24RGB)) return CodecStatus::TooLarge;
  // Alpha needs a channel from the bitmap; failing to get one is reported like a failed
  // allocation.
  TIEBitmap* alphaMap = alpha ? bmp.AlphaChannel() : nullptr;
  if (alpha && alphaMap == nullptr) return CodecStatus::TooLarge;

  // Blocks are strips (one row at a time) or tiles; each plane of a separate file has its own.
  const bool tiled = TIFFIsTiled(tif);
  // Strip files are handled as one-row blocks as wide as the image, so the column loop below runs
  // once per row.
  uint32_t tw = static_cast<uint32_t>(w), th = 1;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    // Tile sides are held to 65536 so the band buffer of w*th*spp values stays bounded.
    if (tw == 0 || th == 0 || tw > (1u << 16) || th > (1u << 16)) return CodecStatus::BadHeader;
  }
  // Separate planes are read one block per plane with one sample per pixel; contiguous files carry
  // all spp samples in one block.
  const int planes = planar ? spp : 1;
  const int perBlockSamples = planar ? 1 : spp;
  // blockBytes is libtiff's size of one tile or one scanline, one plane's worth for separate
  // files.
  const tmsize_t blockBytes = tiled ? TIFFTileSize(tif) : TIFFScanlineSize(tif);
  if (blockBytes <= 0) return CodecStatus::BadHeader;
  int64_t bandBytes = 0;
  // bandBytes only proves blockBytes times planes does not overflow; the single block buffer is
  // reused for each plane and column.
  if (!CheckedMul(blockBytes, planes, bandBytes)) return CodecStatus::TooLarge;
  std::vector<uint8_t> block(static_cast<size_t>(blockBytes));
  // One band of rows as samples 0..1, spp per pixel.
  std::vector<double> band(static_cast<size_t>(w) * th * spp);
  TRowProgress rowsDone(progress, h);
  // Each pass fills band rows y0..y0+rows-1 from every plane and column block, then converts them
  // into the bitmap.
  for (int64_t y0 = 0; y0 < h; y0 += th) {
    const int64_t rows = std::min<int64_t>(th, h - y0);
    for (int plane = 0; plane < planes; ++plane) {
      for (int64_t x0 = 0; x0 < w; x0 += tw) {
        if (tiled) {
          if (TIFFReadTile(tif, block.data(), static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                           0, static_cast<uint16_t>(plane)) < 0)
            return CodecStatus::Truncated;
        } else if (TIFFReadScanline(tif, block.data(), static_cast<uint32_t>(y0),
                                    static_cast<uint16_t>(plane)) < 0) {
          return CodecStatus::Truncated;
        }
        const int64_t cols = std::min<int64_t>(tw, w - x0);
        for (int64_t r = 0; r < rows; ++r) {
          const uint8_t* rowStart = block.data();
          // With byte-aligned samples a tile's rows follow each other with no padding, so row r
          // starts r*tw*perBlockSamples samples in; e.g. tw=256 and 3 samples put row 2 at sample
          // 1536.
          int64_t rowFirst = r * static_cast<int64_t>(tw) * perBlockSamples;
          // With packed depths the row pointer moves by whole bytes and indexing restarts at 0;
          // e.g. tw=3, one sample, 12 bits is 36 bits, rounded to 5 bytes per row.
          if (tiled && bits % 8 != 0) {
            // Tile rows start on byte boundaries.
            rowStart += r * (((static_cast<int64_t>(tw) * perBlockSamples * bits) + 7) / 8);
            rowFirst = 0;
          }
          for (int64_t c = 0; c < cols; ++c)
            for (int s = 0; s < perBlockSamples; ++s) {
              // In a separate file the block's lone sample lands in the slot of its plane;
              // otherwise sample s keeps its place.
              const int sample = planar ? plane : s;
              band[(static_cast<size_t>(r) * w + x0 + c) * spp + sample] =
                  SampleAt(rowStart, rowFirst + c * perBlockSamples + s, bits, format);
            }
        }
      }
    }
    // An error recorded by the memory handler during the band stops the decode with the rows
    // converted so far.
    if (mem.HasError()) return CodecStatus::Truncated;
    for (int64_t r = 0; r < rows; ++r) {
      const int y = static_cast<int>(y0 + r);
      TRGB* dst = reinterpret_cast<TRGB*>(bmp.ScanLine(y));
      uint8_t* a = alphaMap ? alphaMap->ScanLine(y) : nullptr;
      for (int64_t x = 0; x < w; ++x) {
        const double* px = &band[(static_cast<size_t>(r) * w + x) * spp];
        // Rounds to nearest, e.g. 0.5 gives 128.
        auto byte = [](double v) { return static_cast<uint8_t>(std::lround(v * 255.0)); };
        if (gray) {
          // MinIsWhite stores 0 as white, so the value is flipped first.
          const double g = photo == PHOTOMETRIC_MINISWHITE ? 1.0 - px[0] : px[0];
          dst[x] = TRGB{byte(g), byte(g), byte(g)};
        } else {
          // Band samples are red, green, blue; TRGB takes them blue first.
          dst[x] = TRGB{byte(px[2]), byte(px[1]), byte(px[0])};
        }
        // Alpha is the sample right after the colour samples, index 3 for RGBA or 1 for gray plus
        // alpha.
        if (a) a[x] = byte(px[colorSamples]);
      }
      rowsDone.Row(y);
    }
  }
  if (alphaMap) alphaMap->SyncFull();
  return CodecStatus::Ok;
}

}  // namespace

// The RGBA interface is tried first; DecodeNative takes what it refuses, fails to begin, or fails
// on its first band.
CodecStatus DecodeTiff(std::span<const uint8_t> data, int index, TIEBitmap& bmp,
                       TTiffReadInfo& info, const TCodecProgress& progress) {
  TTiffMemory mem(data);
  TIFF* tif = mem.Handle();
  // A null handle on fewer than 8 bytes counts as truncated, since a TIFF header needs 8 bytes;
  // otherwise the header is bad.
  if (tif == nullptr) return data.size() < 8 ? CodecStatus::Truncated : CodecStatus::BadHeader;

  // imageCount counts every directory, whichever one is decoded.
  info.imageCount = TIFFNumberOfDirectories(tif);
  // Index 0 is the directory libtiff opens on; others are selected, and one that does not exist is
  // a bad header.
  if (index > 0 && !TIFFSetDirectory(tif, static_cast<tdir_t>(index)))
    return CodecStatus::BadHeader;
  ReadDescription(tif, info);

  const int64_t w = info.width, h = info.height;
  if (!ImageSizeAcceptable(w, h))
    return w <= 0 || h <= 0 ? CodecStatus::BadHeader : CodecStatus::TooLarge;
  int64_t rawBytes = 0, bitsPerRow = 0;
  // Raw size is packed bits per row rounded up to bytes, times height; e.g. 1000 pixels at 1 bit
  // and 1 sample give 125 bytes per row.
  if (!CheckedMul(w, int64_t{info.bitsPerSample} * info.samplesPerPixel, bitsPerRow) ||
      !CheckedMul((bitsPerRow + 7) / 8, h, rawBytes))
    return CodecStatus::TooLarge;
  // Example: a raw size of 100,000,000 bytes needs a file of at least 24,414 bytes (100,000,000 /
  // 4096); shorter files are refused before any allocation.
  if (rawBytes > kAlwaysAllowedBytes &&
      rawBytes / kMaxExpansion > static_cast<int64_t>(data.size()))
    return CodecStatus::TooLarge;

  // 1-bit gray, or a 1-bit palette of black and white: read as 1 bit.
  bool inverted = false;
  const bool bilevel = info.bitsPerSample == 1 && info.samplesPerPixel == 1 &&
                       (info.photometricTag == PHOTOMETRIC_MINISWHITE ||
                        info.photometricTag == PHOTOMETRIC_MINISBLACK ||
                        (info.photometricTag == PHOTOMETRIC_PALETTE &&
                         IsBlackWhitePalette(info.colorMap, inverted)));
  // The 1-bit output has no alpha channel, so extra samples are ignored for bilevel images.
  const bool alpha = !bilevel && HasAlphaSample(tif);

  char message[1024] = {};
  // Depths above 8 other than 16 (12, 24, 32, 64) skip the RGBA interface altogether.
  const bool nativeFirst = info.bitsPerSample > 8 && info.bitsPerSample != 16;
  if (nativeFirst || !TIFFRGBAImageOK(tif, message))
    return DecodeNative(tif, mem, info, bmp, alpha, progress);

  TRgbaImage rgba;
  if (!TIFFRGBAImageBegin(&rgba.img, tif, 0, message)) {
    // Begin's failure can leave an error recorded in mem; it is cleared so DecodeNative's HasError
    // check is not tripped by it.
    mem.m_error.clear();
    return DecodeNative(tif, mem, info, bmp, alpha, progress);
  }
  rgba.begun = true;
  // Rows arrive top-down whatever the file's orientation, matching the bitmap's row order.
  rgba.img.req_orientation = ORIENTATION_TOPLEFT;

  // Rows are rendered in bands as tall as a strip or tile, so no band is decoded twice.
  uint32_t band = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
  }
  // libtiff's default rows per strip exceeds any h, giving one band of h rows; bands under 16 rows
  // are raised to 16 when the image is that tall, e.g. 1-row strips on 1000 rows give bands of 16.
  if (band == 0 || band > static_cast<uint32_t>(h)) band = static_cast<uint32_t>(h);
  if (band < 16 && h >= 16) band = 16;
  int64_t rasterCount = 0;
  if (!CheckedMul(w, band, rasterCount)) return CodecStatus::TooLarge;
  // nothrow so a failed allocation returns TooLarge instead of throwing.
  std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[rasterCount]);
  if (!raster) return CodecStatus::TooLarge;

  // Bilevel images go into a 1-bit bitmap, everything else into 24-bit RGB.
  if (!qmcodec::AllocateOutput(bmp, w, h, bilevel ? ie1g : ie24RGB)) return CodecStatus::TooLarge;
  TIEBitmap* alphaMap = nullptr;
  if (alpha) {
    alphaMap = bmp.AlphaChannel();
    if (alphaMap == nullptr) return CodecStatus::TooLarge;
  }

  TRowProgress rows(progress, h);
  for (int64_t y0 = 0; y0 < h; y0 += band) {
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(band, h - y0));
    // row_offset picks the image rows TIFFRGBAImageGet renders into raster, n rows of w pixels
    // each.
    rgba.img.row_offset = static_cast<int>(y0);
    rgba.img.col_offset = 0;
    const bool ok = TIFFRGBAImageGet(&rgba.img, raster.get(), static_cast<uint32_t>(w), n) != 0;
    // A failing band may still have filled its first rows; keep only complete bands.
    if (!ok || mem.HasError()) {
      if (alphaMap) alphaMap->SyncFull();
      // A plain gray or RGB file that the RGBA path cannot render gets a second, direct try.
      if (y0 == 0 && !bilevel) {
        // begun is cleared first so the destructor does not end the image twice; FreeImage drops
        // the output before DecodeNative allocates its own.
        rgba.begun = false;
        TIFFRGBAImageEnd(&rgba.img);
        mem.m_error.clear();
        bmp.FreeImage();
        const CodecStatus s = DecodeNative(tif, mem, info, bmp, alpha, progress);
        // Any result from DecodeNative other than Unsupported, success or its own error, is final.
        if (s != CodecStatus::Unsupported) return s;
      }
      return CodecStatus::Truncated;
    }
    for (uint32_t r = 0; r < n; ++r) {
      const int y = static_cast<int>(y0 + r);
      const uint32_t* src = raster.get() + static_cast<size_t>(r) * w;
      // A red value of 128 or more sets the pixel's bit, so light pixels are 1 and dark ones 0;
      // the row is cleared first because bits are only ORed in.
      if (bilevel) {
        uint8_t* dst = bmp.ScanLine(y);
        std::memset(dst, 0, static_cast<size_t>((w + 7) / 8));
        for (int64_t x = 0; x < w; ++x)
          if (TIFFGetR(src[x]) >= 128) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        TRGB* dst = reinterpret_cast<TRGB*>(bmp.ScanLine(y));
        uint8_t* a = alphaMap ? alphaMap->ScanLine(y) : nullptr;
        for (int64_t x = 0; x < w; ++x) {
          const uint32_t p = src[x];
          uint32_t r8 = TIFFGetR(p), g8 = TIFFGetG(p), b8 = TIFFGetB(p);
          if (a) {
            // The RGBA interface premultiplies; the alpha channel wants plain colour.
            const uint32_t av = TIFFGetA(p);
            a[x] = static_cast<uint8_t>(av);
            // Fully transparent and opaque pixels stay as they are; otherwise each channel is
            // divided by alpha with rounding, e.g. r8=64 and av=128 give (16320+64)/128 = 128.
            if (av > 0 && av < 255) {
              r8 = std::min<uint32_t>(255, (r8 * 255 + av / 2) / av);
              g8 = std::min<uint32_t>(255, (g8 * 255 + av / 2) / av);
              b8 = std::min<uint32_t>(255, (b8 * 255 + av / 2) / av);
            }
          }
          dst[x] =
              TRGB{static_cast<uint8_t>(b8), static_cast<uint8_t>(g8), static_cast<uint8_t>(r8)};
        }
      }
      rows.Row(y);
    }
  }
  if (alphaMap) alphaMap->SyncFull();
  return CodecStatus::Ok;
}

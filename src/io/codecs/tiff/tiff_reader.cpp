// TIFF reader: every variant libtiff's RGBA interface can render (strips and tiles, 1 to 16 bits,
// palette, gray, RGB, CMYK, YCbCr, Lab, alpha, every compression libtiff carries).
#include <algorithm>
#include <cstring>
#include <memory>

#include "io/codecs/tiff/tiff_codec.h"
#include "io/codecs/tiff/tiff_memory.h"

namespace {

// A compressed file cannot plausibly expand beyond this ratio; a header that claims more pixels
// than its file could hold is refused before the buffer is allocated.
constexpr int64_t kMaxExpansion = 4096;
constexpr int64_t kAlwaysAllowedBytes = int64_t{16} << 20;

double ResolutionInInches(TIFF* tif, uint32_t tag, uint16_t unit) {
  float v = 0;
  if (!TIFFGetField(tif, tag, &v) || !(v > 0) || !(v < 1e7f)) return 0;
  return unit == RESUNIT_CENTIMETER ? v * 2.54 : v;
}

std::string TextTag(TIFF* tif, uint32_t tag) {
  const char* s = nullptr;
  if (TIFFGetField(tif, tag, &s) && s != nullptr) return std::string(s);
  return {};
}

void ReadDescription(TIFF* tif, TTiffReadInfo& info) {
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photo = 0, comp = 1, planar = 1, orient = 1, fill = 1;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo)) photo = 0xFFFF;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &comp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orient);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  info.width = static_cast<int>(std::min<uint32_t>(w, INT32_MAX));
  info.height = static_cast<int>(std::min<uint32_t>(h, INT32_MAX));
  info.bitsPerSample = bps;
  info.samplesPerPixel = spp;
  info.photometricTag = photo == 0xFFFF ? -1 : photo;
  info.compressionTag = comp;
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
  if (photo == PHOTOMETRIC_PALETTE && bps <= 8 &&
      TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
    const int n = 1 << bps;
    info.colorMap.resize(n);
    for (int i = 0; i < n; ++i)
      info.colorMap[i] = TRGB{static_cast<uint8_t>(b[i] >> 8), static_cast<uint8_t>(g[i] >> 8),
                              static_cast<uint8_t>(r[i] >> 8)};
  }
}

bool HasAlphaSample(TIFF* tif) {
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || kinds == nullptr) return false;
  return count > 0 && (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA);
}

struct TRgbaImage {
  TIFFRGBAImage img{};
  bool begun = false;
  ~TRgbaImage() {
    if (begun) TIFFRGBAImageEnd(&img);
  }
};

}  // namespace

CodecStatus DecodeTiff(std::span<const uint8_t> data, int index, TIEBitmap& bmp,
                       TTiffReadInfo& info, const TCodecProgress& progress) {
  TTiffMemory mem(data);
  TIFF* tif = mem.Handle();
  if (tif == nullptr) return data.size() < 8 ? CodecStatus::Truncated : CodecStatus::BadHeader;

  info.imageCount = TIFFNumberOfDirectories(tif);
  if (index > 0 && !TIFFSetDirectory(tif, static_cast<tdir_t>(index))) return CodecStatus::BadHeader;
  ReadDescription(tif, info);

  const int64_t w = info.width, h = info.height;
  if (!ImageSizeAcceptable(w, h)) return w <= 0 || h <= 0 ? CodecStatus::BadHeader
                                                          : CodecStatus::TooLarge;
  int64_t rawBytes = 0, bitsPerRow = 0;
  if (!CheckedMul(w, int64_t{info.bitsPerSample} * info.samplesPerPixel, bitsPerRow) ||
      !CheckedMul((bitsPerRow + 7) / 8, h, rawBytes))
    return CodecStatus::TooLarge;
  if (rawBytes > kAlwaysAllowedBytes && rawBytes / kMaxExpansion > static_cast<int64_t>(data.size()))
    return CodecStatus::TooLarge;

  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) return CodecStatus::Unsupported;

  const bool bilevel = info.bitsPerSample == 1 && info.samplesPerPixel == 1 &&
                       (info.photometricTag == PHOTOMETRIC_MINISWHITE ||
                        info.photometricTag == PHOTOMETRIC_MINISBLACK);
  const bool alpha = !bilevel && HasAlphaSample(tif);

  TRgbaImage rgba;
  if (!TIFFRGBAImageBegin(&rgba.img, tif, 0, message)) return CodecStatus::Unsupported;
  rgba.begun = true;
  rgba.img.req_orientation = ORIENTATION_TOPLEFT;

  // Rows are rendered in bands as tall as a strip or tile, so no band is decoded twice.
  uint32_t band = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
  }
  if (band == 0 || band > static_cast<uint32_t>(h)) band = static_cast<uint32_t>(h);
  if (band < 16 && h >= 16) band = 16;
  int64_t rasterCount = 0;
  if (!CheckedMul(w, band, rasterCount)) return CodecStatus::TooLarge;
  std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[rasterCount]);
  if (!raster) return CodecStatus::TooLarge;

  if (!bmp.Allocate(static_cast<int>(w), static_cast<int>(h), bilevel ? ie1g : ie24RGB))
    return CodecStatus::TooLarge;
  TIEBitmap* alphaMap = nullptr;
  if (alpha) {
    alphaMap = bmp.AlphaChannel();
    if (alphaMap == nullptr) return CodecStatus::TooLarge;
  }

  TRowProgress rows(progress, h);
  for (int64_t y0 = 0; y0 < h; y0 += band) {
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(band, h - y0));
    rgba.img.row_offset = static_cast<int>(y0);
    rgba.img.col_offset = 0;
    const bool ok = TIFFRGBAImageGet(&rgba.img, raster.get(), static_cast<uint32_t>(w), n) != 0;
    // A failing band may still have filled its first rows; keep only complete bands.
    if (!ok || mem.HasError()) {
      if (alphaMap) alphaMap->SyncFull();
      return CodecStatus::Truncated;
    }
    for (uint32_t r = 0; r < n; ++r) {
      const int y = static_cast<int>(y0 + r);
      const uint32_t* src = raster.get() + static_cast<size_t>(r) * w;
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
            if (av > 0 && av < 255) {
              r8 = std::min<uint32_t>(255, (r8 * 255 + av / 2) / av);
              g8 = std::min<uint32_t>(255, (g8 * 255 + av / 2) / av);
              b8 = std::min<uint32_t>(255, (b8 * 255 + av / 2) / av);
            }
          }
          dst[x] = TRGB{static_cast<uint8_t>(b8), static_cast<uint8_t>(g8),
                        static_cast<uint8_t>(r8)};
        }
      }
      rows.Row(y);
    }
  }
  if (alphaMap) alphaMap->SyncFull();
  return CodecStatus::Ok;
}

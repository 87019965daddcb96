/*
 * Encodes a bitmap as PNG into a growing malloc'd buffer through libpng wrappers that each set
 * their own setjmp. WritePng first picks a TPngMode from the sample settings and whether any alpha
 * is below 255. It converts the image into a work bitmap when needed and collects header, palette,
 * tRNS, bKGD, pHYs and text values in a zeroed TPngHeader. PngWriteStart hands these to libpng.
 * buildRow then produces every row once per interlace pass. The result reaches out only after
 * PngWriteEnd succeeds.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <png.h>

#include "io/codecs/png/png_codec.h"
#include "io/palette_tools.h"

namespace {

// Only C structures: libpng's errors jump back into the small functions below. The output
// grows in a malloc'd block so that nothing in a libpng callback can throw.
struct TPngWriteState {
  png_structp png;
  png_infop info;
  uint8_t* buffer;
  size_t size;
  size_t capacity;
  char message[256];
};

extern "C" {
void QmPngWrite(png_structp png, png_bytep data, size_t n) {
  TPngWriteState* s = static_cast<TPngWriteState*>(png_get_io_ptr(png));
  if (n > s->capacity - s->size) {
    // Capacity at least doubles, starting from 64 KiB. For example, a first 10-byte write makes it
    // 65536. A failed realloc leaves the old buffer for the deleter and jumps out.
    size_t capacity = std::max<size_t>(s->capacity * 2, 65536);
    while (capacity - s->size < n) capacity *= 2;
    void* grown = std::realloc(s->buffer, capacity);
    if (!grown) png_error(png, "out of memory");
    s->buffer = static_cast<uint8_t*>(grown);
    s->capacity = capacity;
  }
  std::memcpy(s->buffer + s->size, data, n);
  s->size += n;
}
void QmPngFlush(png_structp) {}
// Saves the message and jumps back to the active wrapper, which returns 0.
void QmPngWriteError(png_structp png, png_const_charp message) {
  TPngWriteState* s = static_cast<TPngWriteState*>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", message);
  png_longjmp(png, 1);
}
void QmPngWriteWarning(png_structp, png_const_charp) {}
}

// What goes into the header and the ancillary chunks, as plain values.
struct TPngHeader {
  png_uint_32 width, height;
  int bitDepth, colorType, interlace;
  int filter;  // PNG_FILTER_* flag
  int level;
  png_color palette[256];
  int paletteCount;
  // Only one tRNS entry is ever set: palette index 0 becomes fully transparent.
  png_byte trans[1];
  int transCount;
  png_color_16 background;
  int hasBackground;
  png_uint_32 ppmX, ppmY;
  // Points into WritePng's local key and value strings, which stay alive until the write ends.
  png_text* texts;
  int textCount;
};

// Returns the number of interlace passes, 0 on error.
int PngWriteStart(TPngWriteState* s, TPngHeader* h) {
  s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, QmPngWriteError, QmPngWriteWarning);
  if (!s->png) return 0;
  s->info = png_create_info_struct(s->png);
  if (!s->info) return 0;
  if (setjmp(png_jmpbuf(s->png))) return 0;
  png_set_write_fn(s->png, s, QmPngWrite, QmPngFlush);
  png_set_IHDR(s->png, s->info, h->width, h->height, h->bitDepth, h->colorType, h->interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Any PNG_FILTER value other than sub or Paeth maps to no filter.
  png_set_filter(s->png, PNG_FILTER_TYPE_BASE, h->filter);
  png_set_compression_level(s->png, h->level);
  if (h->paletteCount > 0) png_set_PLTE(s->png, s->info, h->palette, h->paletteCount);
  if (h->transCount > 0) png_set_tRNS(s->png, s->info, h->trans, h->transCount, nullptr);
  if (h->hasBackground) png_set_bKGD(s->png, s->info, &h->background);
  // pHYs is always written in metres, with 0 when the dpi is 0 or negative.
  png_set_pHYs(s->png, s->info, h->ppmX, h->ppmY, PNG_RESOLUTION_METER);
  if (h->textCount > 0) png_set_text(s->png, s->info, h->texts, h->textCount);
  png_write_info(s->png, s->info);
  // The bitmap holds BGR, so libpng swaps red and blue in RGB modes. This must come after
  // png_write_info.
  if (h->colorType == PNG_COLOR_TYPE_RGB || h->colorType == PNG_COLOR_TYPE_RGB_ALPHA)
    png_set_bgr(s->png);
  // Returns 7 for Adam7 and 1 otherwise. The caller writes every full row once per pass, and
  // libpng takes from each what that pass needs.
  return png_set_interlace_handling(s->png);
}

int PngWriteRow(TPngWriteState* s, png_bytep row) {
  if (setjmp(png_jmpbuf(s->png))) return 0;
  png_write_row(s->png, row);
  return 1;
}

int PngWriteEnd(TPngWriteState* s) {
  if (setjmp(png_jmpbuf(s->png))) return 0;
  png_write_end(s->png, s->info);
  return 1;
}

struct TPngWriteDeleter {
  void operator()(TPngWriteState* s) const {
    // s was zeroed, so structs never created are null. The output buffer is freed here in every
    // case.
    if (s->png) png_destroy_write_struct(&s->png, s->info ? &s->info : nullptr);
    std::free(s->buffer);
    delete s;
  }
};

enum class TPngMode { Gray1, Gray8, GrayAlpha8, Palette, PaletteAlpha, Rgb8, Rgba8 };

// Returns true only when an alpha channel exists and at least one value is below 255.
bool AlphaNotOpaque(const TIEBitmap& bmp) {
  const TIEBitmap* a = bmp.AlphaChannelOrNull();
  if (!a) return false;
  for (int y = 0; y < a->Height(); ++y) {
    const uint8_t* p = a->ScanLine(y);
    for (int x = 0; x < a->Width(); ++x)
      if (p[x] != 255) return true;
  }
  return false;
}

png_uint_32 PixelsPerMetre(int dpi) {
  // For example, 72 dpi gives 7200 / 2.54 = 2834.6, which rounds to 2835. Negative values become
  // 0.
  return static_cast<png_uint_32>(std::max<int64_t>(0, RoundEvenInt(dpi * 100 / 2.54)));
}

}  // namespace

CodecStatus WritePng(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  out.clear();
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  const int width = bmp.Width(), height = bmp.Height();
  const bool alphaNotOpaque = AlphaNotOpaque(bmp);
  const TIEBitmap* alpha = bmp.AlphaChannelOrNull();

  TPngMode mode = TPngMode::Rgb8;
  TIEBitmap work;  // ie1g, ie8p indices or ie24RGB, as the mode needs
  std::vector<TRGB> palette;
  TRGB two[2];
  if (params.SAMPLESPERPIXEL == 1) {
    // Other depths are rewritten to 8 in params. A depth of 16 is still encoded as 8-bit gray or
    // palette below.
    if (params.BITSPERSAMPLE != 1 && params.BITSPERSAMPLE != 8 && params.BITSPERSAMPLE != 16)
      params.BITSPERSAMPLE = 8;
    if (params.BITSPERSAMPLE == 1) {
      if (!MapToTwoColors(bmp, work, two)) return CodecStatus::TooLarge;
      mode = TPngMode::Gray1;
    } else {
      // With transparency the first entry is kept for the background, so one colour less.
      const int colors =
          alphaNotOpaque ? std::min(1 << std::min(params.BITSPERSAMPLE, 8), 255) : 256;
      bool grayOnly = false;
      if (!QuantizeImage(bmp, colors, work, palette, &grayOnly)) return CodecStatus::TooLarge;
      if (grayOnly) {
        // A gray image keeps every gray level; its transparency stays as a gray-alpha image.
        if (!MakeRgbCopy(bmp, work)) return CodecStatus::TooLarge;
        palette.clear();
        mode = alphaNotOpaque ? TPngMode::GrayAlpha8 : TPngMode::Gray8;
      } else {
        mode = alphaNotOpaque ? TPngMode::PaletteAlpha : TPngMode::Palette;
      }
    }
  } else {
    if (bmp.PixelFormat() != ie24RGB && !MakeRgbCopy(bmp, work)) return CodecStatus::TooLarge;
    mode = alphaNotOpaque ? TPngMode::Rgba8 : TPngMode::Rgb8;
  }
  // An ie24RGB bitmap in an RGB mode is read directly. Every other mode reads the converted work
  // bitmap.
  const TIEBitmap& src =
      (mode == TPngMode::Rgb8 || mode == TPngMode::Rgba8) && bmp.PixelFormat() == ie24RGB ? bmp
                                                                                          : work;

  auto* header = new TPngHeader;
  std::memset(header, 0, sizeof *header);
  std::unique_ptr<TPngHeader> h(header);
  h->width = static_cast<png_uint_32>(width);
  h->height = static_cast<png_uint_32>(height);
  h->interlace = params.PNG_INTERLACED ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
  h->filter = params.PNG_FILTER == ioPNG_FILTER_SUB     ? PNG_FILTER_SUB
              : params.PNG_FILTER == ioPNG_FILTER_PAETH ? PNG_FILTER_PAETH
                                                        : PNG_FILTER_NONE;
  h->level = std::clamp(params.PNG_COMPRESSION, 0, 9);
  h->ppmX = PixelsPerMetre(params.DPIX);
  h->ppmY = PixelsPerMetre(params.DPIY);
  const TRGB bg = params.PNG_BACKGROUND;
  h->hasBackground = 1;
  std::vector<TRGB> colorMap;
  switch (mode) {
    case TPngMode::Gray1:
      h->bitDepth = 1;
      h->colorType = PNG_COLOR_TYPE_GRAY;
      // A 1-bit gray background is white when the gray level of the colour is 128 or more.
      h->background.gray = GrayOf(bg) >= 128 ? 1 : 0;
      break;
    case TPngMode::Gray8:
    case TPngMode::GrayAlpha8:
      h->bitDepth = 8;
      h->colorType = mode == TPngMode::Gray8 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_GRAY_ALPHA;
      h->background.gray = static_cast<png_uint_16>(GrayOf(bg));
      break;
    case TPngMode::Palette:
    case TPngMode::PaletteAlpha: {
      h->bitDepth = 8;
      h->colorType = PNG_COLOR_TYPE_PALETTE;
      if (mode == TPngMode::PaletteAlpha) colorMap.push_back(bg);
      colorMap.insert(colorMap.end(), palette.begin(), palette.end());
      // In PaletteAlpha the background colour becomes entry 0, and the quantized colours shift up
      // by one.
      for (const TRGB& c : colorMap) h->palette[h->paletteCount++] = png_color{c.r, c.g, c.b};
      if (mode == TPngMode::PaletteAlpha) {
        h->trans[0] = 0;
        h->transCount = 1;
        h->background.index = 0;
      } else {
        // The palette entry nearest the background colour.
        int best = 0, bestDist = 1 << 30;
        // Squared RGB distance, where the first minimum wins. For background (10,10,10), entry
        // (0,0,0) scores 300 and beats (20,20,20) at 300 because it comes first.
        for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
          const int dr = palette[i].r - bg.r, dg = palette[i].g - bg.g, db = palette[i].b - bg.b;
          if (dr * dr + dg * dg + db * db < bestDist) {
            bestDist = dr * dr + dg * dg + db * db;
            best = i;
          }
        }
        h->background.index = static_cast<png_byte>(best);
      }
      break;
    }
    case TPngMode::Rgb8:
    case TPngMode::Rgba8:
      h->bitDepth = 8;
      h->colorType = mode == TPngMode::Rgb8 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
      // An 8-bit image can only hold 8-bit background values.
      h->background.red = bg.r;
      h->background.green = bg.g;
      h->background.blue = bg.b;
      break;
  }

  // tEXt chunks: one per key and value pair. libpng refuses keywords outside 1..79 characters,
  // so such pairs are left out rather than failing the whole file.
  const size_t pairs = std::min(params.PNG_TEXTKEYS.size(), params.PNG_TEXTVALUES.size());
  std::vector<std::string> keys, values;
  for (size_t i = 0; i < pairs; ++i) {
    const std::string& key = params.PNG_TEXTKEYS[i];
    if (key.empty() || key.size() > 79) continue;
    keys.push_back(key);
    values.push_back(params.PNG_TEXTVALUES[i]);
  }
  // Each png_text points into keys and values. Those vectors are not changed after this point, so
  // the pointers stay valid.
  std::vector<png_text> texts(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    std::memset(&texts[i], 0, sizeof texts[i]);
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = keys[i].data();
    texts[i].text = values[i].data();
    texts[i].text_length = values[i].size();
  }
  h->texts = texts.data();
  h->textCount = static_cast<int>(texts.size());

  auto* raw = new TPngWriteState;
  std::memset(raw, 0, sizeof *raw);
  std::unique_ptr<TPngWriteState, TPngWriteDeleter> s(raw);
  const int passes = PngWriteStart(s.get(), h.get());
  // A libpng failure while writing the header is reported as IoError.
  if (passes <= 0) return CodecStatus::IoError;

  const size_t channels = mode == TPngMode::Rgba8        ? 4
                          : mode == TPngMode::Rgb8       ? 3
                          : mode == TPngMode::GrayAlpha8 ? 2
                                                         : 1;
  std::vector<uint8_t> row(static_cast<size_t>(width) * channels + 1, 0);
  auto buildRow = [&](int y) {
    const uint8_t* p = src.ScanLine(y);
    // a is non-null whenever the mode is GrayAlpha8, PaletteAlpha or Rgba8, because those modes
    // need an alpha value below 255.
    const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
    switch (mode) {
      case TPngMode::Gray1:
        std::memcpy(row.data(), p, static_cast<size_t>((width + 7) / 8));
        break;
      case TPngMode::Gray8:
        for (int x = 0; x < width; ++x)
          row[x] = static_cast<uint8_t>(GrayOf(p[3 * x + 2], p[3 * x + 1], p[3 * x]));
        break;
      case TPngMode::GrayAlpha8:
        for (int x = 0; x < width; ++x) {
          row[2 * x] = static_cast<uint8_t>(GrayOf(p[3 * x + 2], p[3 * x + 1], p[3 * x]));
          row[2 * x + 1] = a[x];
        }
        break;
      case TPngMode::Palette:
        std::memcpy(row.data(), p, static_cast<size_t>(width));
        break;
      case TPngMode::PaletteAlpha:
        // Every pixel that is not fully opaque takes the transparent first entry.
        for (int x = 0; x < width; ++x) row[x] = a[x] == 255 ? static_cast<uint8_t>(p[x] + 1) : 0;
        break;
      case TPngMode::Rgb8:
        std::memcpy(row.data(), p, static_cast<size_t>(width) * 3);
        break;
      case TPngMode::Rgba8:
        for (int x = 0; x < width; ++x) {
          std::memcpy(&row[4 * x], p + 3 * x, 3);
          row[4 * x + 3] = a[x];
        }
        break;
    }
  };
  // Every pass rebuilds and resends all rows, so progress runs to height * passes.
  TRowProgress rowProgress(progress, int64_t{height} * passes);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      buildRow(y);
      if (!PngWriteRow(s.get(), row.data())) return CodecStatus::IoError;
      rowProgress.Row(int64_t{pass} * height + y);
    }
  }
  if (!PngWriteEnd(s.get())) return CodecStatus::IoError;
  // The output is only filled after libpng has written the end chunk. On any failure, out stays
  // empty.
  out.assign(s->buffer, s->buffer + s->size);
  // Only palette modes report a colour map. In PaletteAlpha that includes the background at index
  // 0.
  if (!colorMap.empty()) params.COLORMAP = colorMap;
  return CodecStatus::Ok;
}

/*
 * Decodes a PNG held in memory by driving libpng through a handful of small C-style wrappers, each
 * with its own setjmp, that share one zeroed TPngReadState. UsableLength first scans the chunk
 * layout to choose how many bytes libpng may see and how much image data exists. ReadPng then
 * reads the header, rejects sizes the data cannot back, and picks either a packed 1-bit read or
 * expanded 8-bit BGR(A). Rows are copied into the bitmap, with alpha split into its own channel.
 * The end chunks and texts are read last. The calls must run in order: info, transforms, rows,
 * end.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include <png.h>

#include "io/codecs/png/png_codec.h"
#include "io/palette_tools.h"

namespace {

// Deflate expands its input at most 1032 times; the image data cannot hold more rows than that.
constexpr int64_t kMaxInflateRatio = 1100;
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{64} << 20;

// Only C structures: libpng's errors jump back into the small functions below.
struct TPngReadState {
  png_structp png;
  png_infop info;
  const uint8_t* data;
  size_t size;
  size_t pos;
  int truncated;
  char message[256];
};

extern "C" {
// libpng asks for exact byte counts. Since pos never passes size, size - pos cannot underflow.
// Setting truncated before png_error lets ReadPng report Truncated rather than BadHeader.
void QmPngRead(png_structp png, png_bytep out, size_t n) {
  TPngReadState* s = static_cast<TPngReadState*>(png_get_io_ptr(png));
  if (n > s->size - s->pos) {
    s->truncated = 1;
    png_error(png, "unexpected end of data");
  }
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}
// Keeps the text, then jumps to whichever wrapper's setjmp is active. That target must still be on
// the stack, which is why every wrapper below sets its own.
void QmPngError(png_structp png, png_const_charp message) {
  TPngReadState* s = static_cast<TPngReadState*>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", message);
  png_longjmp(png, 1);
}
void QmPngWarning(png_structp, png_const_charp) {}
}

// Returns 0 when libpng cannot be set up or the header is bad. Whatever was created stays in s for
// TPngReadDeleter to free.
int PngReadInfo(TPngReadState* s) {
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, QmPngError, QmPngWarning);
  if (!s->png) return 0;
  s->info = png_create_info_struct(s->png);
  if (!s->info) return 0;
  if (setjmp(png_jmpbuf(s->png))) return 0;
  png_set_read_fn(s->png, s, QmPngRead);
  // Makes libpng reject any side above kMaxImageSide. It also caps a single chunk allocation at 64
  // MiB and the number of ancillary chunks kept at 1000.
  png_set_user_limits(s->png, static_cast<png_uint_32>(kMaxImageSide),
                      static_cast<png_uint_32>(kMaxImageSide));
  png_set_chunk_malloc_max(s->png, kMaxChunkBytes);
  png_set_chunk_cache_max(s->png, 1000);
  png_read_info(s->png, s->info);
  return 1;
}

// Returns the number of interlace passes, 0 on error.
int PngSetTransforms(TPngReadState* s, int bilevel) {
  if (setjmp(png_jmpbuf(s->png))) return 0;
  // Expansion turns palette, low-depth gray and tRNS into 8-bit samples with alpha. strip_16 keeps
  // the high byte, and gray becomes RGB in BGR order, so only 3 or 4 channels can follow. A
  // bilevel read keeps rows packed at 1 bit.
  if (!bilevel) {
    png_set_expand(s->png);
    png_set_strip_16(s->png);
    png_set_gray_to_rgb(s->png);
    png_set_bgr(s->png);
  }
  // Returns 7 for Adam7 and 1 otherwise. It must precede png_read_update_info so the row size it
  // reports matches.
  const int passes = png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  return passes;
}

int PngReadRow(TPngReadState* s, png_bytep row) {
  if (setjmp(png_jmpbuf(s->png))) return 0;
  png_read_row(s->png, row, nullptr);
  return 1;
}

int PngReadEnd(TPngReadState* s) {
  if (setjmp(png_jmpbuf(s->png))) return 0;
  png_read_end(s->png, s->info);
  return 1;
}

struct TPngReadDeleter {
  void operator()(TPngReadState* s) const {
    // s was zeroed after new, so a struct that failed to be created is null and skipped.
    if (s->png) png_destroy_read_struct(&s->png, s->info ? &s->info : nullptr, nullptr);
    delete s;
  }
};

// Runs before PngSetTransforms, so depth and channels describe the stored pixels, not the expanded
// ones.
void FillDescription(TPngReadState* s, TIOParamsVals& params) {
  png_structp png = s->png;
  png_infop info = s->info;
  params.WIDTH = static_cast<int32_t>(png_get_image_width(png, info));
  params.HEIGHT = static_cast<int32_t>(png_get_image_height(png, info));
  params.BITSPERSAMPLE = png_get_bit_depth(png, info);
  params.SAMPLESPERPIXEL = png_get_channels(png, info);
  params.PNG_INTERLACED = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  // Pixels per metre become dots per inch: 2835 * 2.54 / 100 = 72.009, rounded to 72. Other units
  // give 0.
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER)
    params.SetDpi(static_cast<int32_t>(RoundEvenInt(resX * 2.54 / 100.0)),
                  static_cast<int32_t>(RoundEvenInt(resY * 2.54 / 100.0)));
  else
    params.SetDpi(0, 0);
  png_colorp palette = nullptr;
  int paletteCount = 0;
  params.COLORMAP.clear();
  if (png_get_PLTE(png, info, &palette, &paletteCount))
    for (int i = 0; i < paletteCount; ++i)
      params.COLORMAP.push_back(TRGB{palette[i].blue, palette[i].green, palette[i].red});
  png_color_16p background = nullptr;
  if (png_get_bKGD(png, info, &background)) {
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // Scales a bKGD sample to 0..255. For depth 4, value 10 gives 10 * 255 / 15 = 170. For depth
    // 16, the high byte is kept.
    auto to8 = [depth](int v) {
      if (depth == 16) return static_cast<uint8_t>(v >> 8);
      if (depth == 8) return static_cast<uint8_t>(v);
      const int max = (1 << depth) - 1;
      return static_cast<uint8_t>(std::min(v, max) * 255 / max);
    };
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      // A bKGD index beyond the palette leaves PNG_BACKGROUND unchanged.
      if (background->index < params.COLORMAP.size())
        params.PNG_BACKGROUND = params.COLORMAP[background->index];
    } else if (!(colorType & PNG_COLOR_MASK_COLOR)) {
      const uint8_t g = to8(background->gray);
      params.PNG_BACKGROUND = TRGB{g, g, g};
    } else {
      params.PNG_BACKGROUND =
          TRGB{to8(background->blue), to8(background->green), to8(background->red)};
    }
  }
}

void ReadTexts(TPngReadState* s, TIOParamsVals& params) {
  png_textp text = nullptr;
  int count = 0;
  png_get_text(s->png, s->info, &text, &count);
  params.PNG_TEXTKEYS.clear();
  params.PNG_TEXTVALUES.clear();
  for (int i = 0; i < count; ++i) {
    // A null key or text pointer becomes an empty string, so both lists keep the same length.
    params.PNG_TEXTKEYS.emplace_back(text[i].key ? text[i].key : "");
    params.PNG_TEXTVALUES.emplace_back(text[i].text ? std::string(text[i].text, text[i].text_length)
                                                    : std::string());
  }
}

// Walks the chunk structure in memory. Returns how many leading bytes libpng may see: a chunk
// whose stated length runs past the end of the file is cut off, so libpng never allocates for
// data that is not there (image data may still end early: the rows before the cut are kept).
// `idatBytes` receives the bytes of image data present.
size_t UsableLength(std::span<const uint8_t> data, int64_t& idatBytes) {
  idatBytes = 0;
  // Chunks start after the 8-byte signature. Each chunk has a 4-byte length and a 4-byte type,
  // then its data and a 4-byte CRC.
  size_t at = 8;
  while (at + 8 <= data.size()) {
    const uint64_t len =
        uint64_t{data[at]} << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    const bool idat = std::memcmp(&data[at + 4], "IDAT", 4) == 0;
    const uint64_t room = data.size() - at - 8;
    if (idat) idatBytes += static_cast<int64_t>(std::min(len, room));
    // The data plus CRC do not fit. For example, in a 100-byte file a chunk at 33 stating 1000
    // bytes has room 59, so 33 is returned and libpng hits end of data on that chunk's header. A
    // short IDAT keeps the whole length, so the rows before the end still decode.
    if (len + 4 > room) return idat ? data.size() : at;
    if (std::memcmp(&data[at + 4], "IEND", 4) == 0) break;
    at += 12 + static_cast<size_t>(len);
  }
  return data.size();
}

}  // namespace

CodecStatus ReadPng(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress) {
  // The state is zeroed so the deleter sees null pointers for anything not yet created.
  auto* raw = new TPngReadState;
  std::memset(raw, 0, sizeof *raw);
  std::unique_ptr<TPngReadState, TPngReadDeleter> s(raw);
  int64_t idatBytes = 0;
  s->data = data.data();
  s->size = UsableLength(data, idatBytes);
  if (!PngReadInfo(s.get())) return s->truncated ? CodecStatus::Truncated : CodecStatus::BadHeader;
  const int64_t width = png_get_image_width(s->png, s->info);
  const int64_t height = png_get_image_height(s->png, s->info);
  if (!ImageSizeAcceptable(width, height)) return CodecStatus::TooLarge;
  // The rows as stored, before any expansion, must fit in what the image data can inflate to.
  const int64_t storedBits =
      int64_t{png_get_bit_depth(s->png, s->info)} * png_get_channels(s->png, s->info);
  const int64_t storedBytes = (width * storedBits + 7) / 8 * height;
  // This refuses headers whose raster could not come from this much compressed data. For example,
  // 10000x10000 8-bit gray needs about 10^8 bytes, while 1000 IDAT bytes allow only 1,165,536.
  if (storedBytes - height > kMaxInflateRatio * idatBytes + 65536) return CodecStatus::TooLarge;
  FillDescription(s.get(), params);

  // 1-bit gray, or a 1-bit palette of black and white, without transparency: read as 1 bit.
  const int colorType = png_get_color_type(s->png, s->info);
  const bool oneBitOpaque = png_get_bit_depth(s->png, s->info) == 1 &&
                            !png_get_valid(s->png, s->info, PNG_INFO_tRNS);
  bool inverted = false;
  const bool bilevel =
      oneBitOpaque && (colorType == PNG_COLOR_TYPE_GRAY ||
                       (colorType == PNG_COLOR_TYPE_PALETTE &&
                        IsBlackWhitePalette(params.COLORMAP, inverted)));
  // Transforms depend on bilevel, so the palette must already be in COLORMAP for
  // IsBlackWhitePalette.
  const int passes = PngSetTransforms(s.get(), bilevel);
  if (passes <= 0) return s->truncated ? CodecStatus::Truncated : CodecStatus::BadHeader;
  const int channels = png_get_channels(s->png, s->info);
  const size_t rowBytes = png_get_rowbytes(s->png, s->info);
  if (!bilevel && channels != 3 && channels != 4) return CodecStatus::Unsupported;
  // store copies (width + 7) / 8 or width * channels bytes from each row. A smaller libpng row
  // would make those copies overrun.
  if (rowBytes <
      (bilevel ? static_cast<size_t>((width + 7) / 8) : static_cast<size_t>(width) * channels))
    return CodecStatus::BadHeader;

  if (!bmp.Allocate(static_cast<int>(width), static_cast<int>(height), bilevel ? ie1g : ie24RGB))
    return CodecStatus::TooLarge;
  bmp.RemoveAlphaChannel();
  // Rows are cleared first, so rows a truncated file never reaches stay zero.
  for (int y = 0; y < height; ++y) std::memset(bmp.ScanLine(y), 0, bmp.RowLen());
  TIEBitmap* alpha = channels == 4 ? bmp.AlphaChannel() : nullptr;

  // Interlaced images are read whole (each pass refines the rows); others row by row.
  const bool interlaced = passes > 1;
  // Adam7 passes fill the same rows again and again, so an interlaced image needs a buffer holding
  // every row that persists across passes. A plain image reuses one row.
  std::vector<uint8_t> rows(rowBytes * (interlaced ? static_cast<size_t>(height) : 1), 0);
  TRowProgress rowProgress(progress, height * passes);
  auto store = [&](int y, const uint8_t* src) {
    uint8_t* dst = bmp.ScanLine(y);
    if (bilevel) {
      const size_t bytes = static_cast<size_t>((width + 7) / 8);
      std::memcpy(dst, src, bytes);
      if (inverted) {
        // Index 0 is white here: flip the bits and clear the padding again.
        for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
        // For a width of 10, width & 7 is 2 and the mask is 0xC0, so only the first two bits of
        // the last byte survive.
        if (width & 7) dst[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
      }
    } else if (channels == 3) {
      std::memcpy(dst, src, static_cast<size_t>(width) * 3);
    } else {
      uint8_t* a = alpha->ScanLine(y);
      for (int64_t x = 0; x < width; ++x) {
        std::memcpy(dst + 3 * x, src + 4 * x, 3);
        a[x] = src[4 * x + 3];
      }
    }
  };
  CodecStatus status = CodecStatus::Ok;
  // The outer loop stops once a row fails. Progress counts height * passes rows in all.
  for (int pass = 0; pass < passes && status == CodecStatus::Ok; ++pass) {
    for (int y = 0; y < height; ++y) {
      uint8_t* row = rows.data() + (interlaced ? rowBytes * static_cast<size_t>(y) : 0);
      if (!PngReadRow(s.get(), row)) {
        status = s->truncated ? CodecStatus::Truncated : CodecStatus::BadHeader;
        break;
      }
      if (!interlaced) store(y, row);
      rowProgress.Row(int64_t{pass} * height + y);
    }
  }
  // Interlaced rows are stored even after a failed pass, so a truncated file still yields what the
  // finished passes produced.
  if (interlaced)
    for (int y = 0; y < height; ++y) store(y, rows.data() + rowBytes * static_cast<size_t>(y));
  // PngReadEnd runs only after every row was read. It is what brings in text chunks that follow
  // the image data.
  if (status == CodecStatus::Ok && !PngReadEnd(s.get()))
    status = s->truncated ? CodecStatus::Truncated : CodecStatus::BadHeader;
  ReadTexts(s.get(), params);
  // If SyncFull leaves the channel reporting Full(), it is dropped, and the result is plain
  // ie24RGB.
  if (alpha) {
    alpha->SyncFull();
    if (alpha->Full()) bmp.RemoveAlphaChannel();
  }
  return status;
}

// GIF reader through giflib: the first image on its logical screen, transparency into the alpha
// channel, interlaced images, comments and the other fields of the file.
#include <algorithm>
#include <cstring>

#include <gif_lib.h>

#include "io/codecs/gif/gif_codec.h"
#include "io/io_params_vals.h"
#include "io/palette_tools.h"

namespace {

struct TGifSource {
  std::span<const uint8_t> data;
  size_t pos = 0;
};

int ReadFunc(GifFileType* gif, GifByteType* buf, int size) {
  auto* src = static_cast<TGifSource*>(gif->UserData);
  if (size <= 0 || src->pos >= src->data.size()) return 0;
  const size_t n = std::min<size_t>(static_cast<size_t>(size), src->data.size() - src->pos);
  std::memcpy(buf, src->data.data() + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

struct TGifCloser {
  GifFileType* gif = nullptr;
  ~TGifCloser() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

// LZW cannot expand one input byte into more than a few thousand output bytes.
constexpr int64_t kMaxLzwRatio = 4096;
// Pixel bytes allowed whatever the file size, for the image and for the screen around it.
constexpr int64_t kFreeGifBytes = int64_t{16} << 20;

// The image's pixels must be plausible for the LZW data the file can hold; the screen around the
// image costs no data at all, so it may exceed the image only by a bounded factor.
bool GifSizeOk(int64_t frameBytes, int64_t canvasBytes, int64_t fileBytes) {
  if (frameBytes > kFreeGifBytes && frameBytes / kMaxLzwRatio > fileBytes) return false;
  return canvasBytes <= std::max(kFreeGifBytes, 4 * frameBytes);
}
// Comments beyond this total are dropped.
constexpr size_t kMaxCommentBytes = size_t{1} << 20;

TRGB EntryOf(const ColorMapObject* map, int i) {
  if (map == nullptr || i < 0 || i >= map->ColorCount) return TRGB{0, 0, 0};
  const GifColorType& c = map->Colors[i];
  return TRGB{c.Blue, c.Green, c.Red};
}

}  // namespace

CodecStatus ReadGif(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress) {
  if (data.size() < 13)
    return data.size() >= 3 && std::memcmp(data.data(), "GIF", 3) == 0 ? CodecStatus::Truncated
                                                                       : CodecStatus::BadHeader;
  TGifSource src{data, 0};
  int err = 0;
  TGifCloser closer;
  closer.gif = DGifOpen(&src, ReadFunc, &err);
  GifFileType* gif = closer.gif;
  if (gif == nullptr) return CodecStatus::BadHeader;

  params.GIF_VERSION = std::string(reinterpret_cast<const char*>(data.data()), 6);
  params.GIF_WINWIDTH = gif->SWidth;
  params.GIF_WINHEIGHT = gif->SHeight;
  params.GIF_RATIO = gif->AspectByte;
  params.GIF_BACKGROUND = EntryOf(gif->SColorMap, gif->SBackGroundColor);
  params.GIF_COMMENTS.clear();
  params.GIF_TRANSPARENT = false;
  params.SAMPLESPERPIXEL = 1;

  GraphicsControlBlock gcb{};
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  bool haveImage = false;
  int imageCount = 0;
  size_t commentBytes = 0;
  CodecStatus status = CodecStatus::Ok;
  while (status == CodecStatus::Ok) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      status = haveImage ? CodecStatus::Ok : CodecStatus::Truncated;
      break;
    }
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
        status = haveImage ? CodecStatus::Ok : CodecStatus::Truncated;
        break;
      }
      bool first = true;
      while (ext != nullptr) {
        if (code == GRAPHICS_EXT_FUNC_CODE && first && !haveImage && ext[0] >= 4)
          DGifExtensionToGCB(4, ext + 1, &gcb);
        if (code == COMMENT_EXT_FUNC_CODE && commentBytes + ext[0] <= kMaxCommentBytes) {
          params.GIF_COMMENTS.emplace_back(reinterpret_cast<const char*>(ext + 1), ext[0]);
          commentBytes += ext[0];
        }
        first = false;
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          ext = nullptr;
          if (!haveImage) status = CodecStatus::Truncated;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      if (!haveImage) status = CodecStatus::Truncated;
      break;
    }
    ++imageCount;
    if (haveImage) {
      // Later images are skipped, only counted.
      int codeSize = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) break;
      while (block != nullptr)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) break;
      if (block != nullptr) break;
      continue;
    }
    haveImage = true;
    const GifImageDesc& d = gif->Image;
    const int64_t iw = d.Width, ih = d.Height;
    const int64_t cw = std::max<int64_t>(gif->SWidth, int64_t{d.Left} + iw);
    const int64_t ch = std::max<int64_t>(gif->SHeight, int64_t{d.Top} + ih);
    if (iw <= 0 || ih <= 0) return CodecStatus::BadHeader;
    if (!ImageSizeAcceptable(cw, ch)) return CodecStatus::TooLarge;
    if (!GifSizeOk(iw * ih * 3, cw * ch * 3, static_cast<int64_t>(data.size())))
      return CodecStatus::TooLarge;

    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    TRGB table[256];
    // Without any colour table, indices are shown as grays.
    for (int i = 0; i < 256; ++i)
      table[i] =
          map ? EntryOf(map, i)
              : TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    const int transparent = gcb.TransparentColor;
    const bool covers = d.Left == 0 && d.Top == 0 && iw == cw && ih == ch;
    const bool needAlpha = transparent >= 0 || !covers;

    params.WIDTH = static_cast<int32_t>(cw);
    params.HEIGHT = static_cast<int32_t>(ch);
    params.GIF_XPOS = d.Left;
    params.GIF_YPOS = d.Top;
    params.GIF_INTERLACED = d.Interlace;
    params.GIF_DELAYTIME = gcb.DelayTime;
    params.GIF_ACTION = gcb.DisposalMode >= 0 && gcb.DisposalMode <= 3
                            ? static_cast<TIEGIFAction>(gcb.DisposalMode)
                            : ioGIF_None;
    params.GIF_TRANSPARENT = transparent >= 0;
    if (transparent >= 0) params.GIF_TRANSPCOLOR = table[transparent & 255];
    params.BITSPERSAMPLE = map ? map->BitsPerPixel : 8;
    params.COLORMAP.clear();
    if (map) params.COLORMAP.assign(table, table + std::min(map->ColorCount, 256));

    // A two-colour black and white table over the whole screen, without transparency, gives a
    // 1-bit image.
    bool inverted = false;
    const bool bilevel = map && map->BitsPerPixel == 1 && !needAlpha &&
                         IsBlackWhitePalette(std::span<const TRGB>(table, 2), inverted);
    if (!bmp.Allocate(static_cast<int>(cw), static_cast<int>(ch), bilevel ? ie1g : ie24RGB))
      return CodecStatus::TooLarge;
    bmp.Fill(TRGB2TColor(params.GIF_BACKGROUND));
    TIEBitmap* alpha = nullptr;
    if (needAlpha) {
      alpha = bmp.AlphaChannel();
      if (alpha == nullptr) return CodecStatus::TooLarge;
      alpha->Fill(0);
    }
    std::vector<GifPixelType> line(static_cast<size_t>(iw));
    // Interlaced images arrive in four passes: every 8th row from 0, from 4, every 4th from 2,
    // every 2nd from 1.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    TRowProgress rows(progress, ih);
    int64_t done = 0;
    for (int pass = 0; pass < passes && status == CodecStatus::Ok; ++pass) {
      const int64_t start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
      for (int64_t r = start; r < ih; r += step) {
        if (DGifGetLine(gif, line.data(), static_cast<int>(iw)) == GIF_ERROR) {
          status = CodecStatus::Truncated;
          break;
        }
        const int y = static_cast<int>(d.Top + r);
        if (bilevel) {
          // The screen is the image here (no offset); a bit is set where the entry is white.
          uint8_t* bits = bmp.ScanLine(y);
          std::memset(bits, 0, static_cast<size_t>((iw + 7) / 8));
          for (int64_t x = 0; x < iw; ++x)
            if (table[line[x]] == TRGB{255, 255, 255})
              bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
          rows.Row(done++);
          continue;
        }
        TRGB* dst = reinterpret_cast<TRGB*>(bmp.ScanLine(y)) + d.Left;
        uint8_t* a = alpha ? alpha->ScanLine(y) + d.Left : nullptr;
        for (int64_t x = 0; x < iw; ++x) {
          const int idx = line[x];
          if (idx == transparent) continue;
          dst[x] = table[idx];
          if (a) a[x] = 255;
        }
        rows.Row(done++);
      }
    }
    if (alpha) alpha->SyncFull();
  }
  params.SetImageCount(imageCount);
  if (!haveImage && status == CodecStatus::Ok) status = CodecStatus::BadHeader;
  return status;
}

/*
 * Encodes a bitmap as a version-1 Photoshop document in memory. SplitPlanes turns the composite
 * and each layer into big-endian channel planes in a TPlanes, laid out for the document's colour
 * mode. WritePsdDocument writes the header, the palette and an empty resource list. It then writes
 * a layer section of records followed by raw channel data, and finally the composite compressed
 * with PackBits. Section lengths go out as zero placeholders and are patched once their content is
 * known. WritePsd is the single-layer case: the bitmap itself at the origin, fully opaque.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "io/codecs/common/byte_io.h"
#include "io/codecs/psd/psd_codec.h"

using qmcodec::Put16BE;
using qmcodec::Put32BE;
using qmcodec::Put8;

namespace {

// PackBits of one row: runs of 3 or more equal bytes are repeated, the rest copied literally.
void PackBits(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && p[i + run] == p[i]) ++run;
    if (run >= 3) {
      // 257 - run, read as a signed byte, is 1 - run. Run 5 writes 252, which reads as -4 and
      // expands back to 5 copies.
      Put8(out, static_cast<uint32_t>(257 - run));
      Put8(out, p[i]);
      i += run;
      continue;
    }
    size_t lit = 0;
    while (i + lit < n && lit < 128) {
      // A literal stops where three equal bytes begin, so that they can be coded as a run instead.
      if (i + lit + 2 < n && p[i + lit] == p[i + lit + 1] && p[i + lit] == p[i + lit + 2]) break;
      ++lit;
    }
    // lit - 1 is in 0..127 and tells the reader to copy lit bytes.
    Put8(out, static_cast<uint32_t>(lit - 1));
    qmcodec::PutBytes(out, p + i, lit);
    i += lit;
  }
}

// mode is the header's colour-mode number (0 bitmap, 1 gray, 2 indexed, 3 RGB, 4 CMYK). rowBytes
// is the byte length of one plane row, and each plane holds rowBytes * height bytes.
struct TPlanes {
  int mode = 0, depth = 8;
  std::vector<std::vector<uint8_t>> channels;  // colour channels, then alpha
  bool alpha = false;
  size_t rowBytes = 0;
};

// Splits the image into big-endian channel planes in the document's layout.
bool SplitPlanes(const TIEBitmap& bmp, TPlanes& pl) {
  const int w = bmp.Width(), h = bmp.Height();
  int count = 0;
  switch (bmp.PixelFormat()) {
    case ie1g:
      pl = {0, 1, {}, false, static_cast<size_t>((w + 7) / 8)};
      count = 1;
      break;
    case ie8g:
      pl = {1, 8, {}, false, static_cast<size_t>(w)};
      count = 1;
      break;
    case ie16g:
      pl = {1, 16, {}, false, static_cast<size_t>(w) * 2};
      count = 1;
      break;
    case ie8p:
      pl = {2, 8, {}, false, static_cast<size_t>(w)};
      count = 1;
      break;
    case ie24RGB:
      pl = {3, 8, {}, false, static_cast<size_t>(w)};
      count = 3;
      break;
    case ie48RGB:
      pl = {3, 16, {}, false, static_cast<size_t>(w) * 2};
      count = 3;
      break;
    case ieCMYK:
      pl = {4, 8, {}, false, static_cast<size_t>(w)};
      count = 4;
      break;
    default:
      return false;
  }
  // Alpha is kept only for 8-bit gray and RGB; other formats drop it.
  pl.alpha = bmp.HasAlphaChannel() && (pl.mode == 1 || pl.mode == 3) && pl.depth == 8;
  pl.channels.assign(static_cast<size_t>(count + (pl.alpha ? 1 : 0)),
                     std::vector<uint8_t>(pl.rowBytes * h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bmp.ScanLine(y);
    const size_t base = pl.rowBytes * y;
    for (size_t i = 0; i < pl.rowBytes && pl.mode == 0; ++i)
      pl.channels[0][base + i] = static_cast<uint8_t>(~s[i]);  // bitmap mode: 1 is black
    for (int x = 0; x < w && pl.mode != 0; ++x) {
      switch (bmp.PixelFormat()) {
        case ie8g:
        case ie8p:
          pl.channels[0][base + x] = s[x];
          break;
        case ie16g: {
          uint16_t v;
          std::memcpy(&v, s + 2 * x, 2);
          // The native 16-bit sample is stored high byte first.
          pl.channels[0][base + 2 * x] = static_cast<uint8_t>(v >> 8);
          pl.channels[0][base + 2 * x + 1] = static_cast<uint8_t>(v);
          break;
        }
        case ie24RGB:
          // c 0 reads byte 2 of each pixel, so the planes come out red, green, blue from
          // blue-first pixels.
          for (int c = 0; c < 3; ++c) pl.channels[c][base + x] = s[3 * x + 2 - c];
          break;
        case ie48RGB: {
          const TRGB48* p = reinterpret_cast<const TRGB48*>(s) + x;
          const uint16_t v[3] = {p->r, p->g, p->b};
          for (int c = 0; c < 3; ++c) {
            pl.channels[c][base + 2 * x] = static_cast<uint8_t>(v[c] >> 8);
            pl.channels[c][base + 2 * x + 1] = static_cast<uint8_t>(v[c]);
          }
          break;
        }
        default:  // ieCMYK: our bytes and the document's are both stored inverted
          for (int c = 0; c < 4; ++c) pl.channels[c][base + x] = s[4 * x + c];
          break;
      }
    }
    if (pl.alpha) std::memcpy(&pl.channels.back()[base], bmp.AlphaChannelOrNull()->ScanLine(y), w);
  }
  return true;
}

}  // namespace

CodecStatus WritePsd(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  const TLayerFileSource only{&bmp, 0, 0, 255};
  return WritePsdDocument(out, bmp, std::span<const TLayerFileSource>(&only, 1), params, progress);
}

CodecStatus WritePsdDocument(std::vector<uint8_t>& out, const TIEBitmap& bmp,
                             std::span<const TLayerFileSource> layers, TIOParamsVals& params,
                             const TCodecProgress& progress) {
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  const int w = bmp.Width(), h = bmp.Height();
  // 30000 is the largest side a version-1 document allows.
  if (w > 30000 || h > 30000) return CodecStatus::TooLarge;
  TPlanes pl;
  const bool expressible = SplitPlanes(bmp, pl);
  const int nch = static_cast<int>(pl.channels.size());
  qmcodec::PutText(out, "8BPS");
  Put16BE(out, 1);
  // Six reserved bytes, all zero.
  out.resize(out.size() + 6, 0);
  // An inexpressible format writes 0 channels, and the output then ends after the height and
  // width.
  Put16BE(out, expressible ? static_cast<uint32_t>(nch) : 0);
  Put32BE(out, static_cast<uint32_t>(h));
  Put32BE(out, static_cast<uint32_t>(w));
  // A pixel format the document cannot express ends the file here.
  if (!expressible) return CodecStatus::Unsupported;
  Put16BE(out, static_cast<uint32_t>(pl.depth));
  Put16BE(out, static_cast<uint32_t>(pl.mode));
  params.BITSPERSAMPLE = pl.depth;
  params.SAMPLESPERPIXEL = nch;

  // Colour mode data: the palette of an indexed document, all reds, then greens, then blues.
  if (pl.mode == 2) {
    Put32BE(out, 768);
    const TRGB* pal = bmp.Palette();
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) Put8(out, c == 0 ? pal[i].r : (c == 1 ? pal[i].g : pal[i].b));
  } else {
    Put32BE(out, 0);
  }
  Put32BE(out, 0);  // no image resources

  // Layer and mask section: the document layers (bitmap and indexed documents hold none). Each
  // layer is split in the document's pixel format; one that cannot be is an error.
  const size_t layerSectionAt = out.size();
  Put32BE(out, 0);
  if (pl.mode != 0 && pl.mode != 2 && !layers.empty()) {
    std::vector<TPlanes> layerPlanes(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
      TIEBitmap converted;
      const TIEBitmap* src = layers[i].bitmap;
      if (src == nullptr || src->IsEmpty() || src->Width() > 30000 || src->Height() > 30000)
        return CodecStatus::Unsupported;
      if (src->PixelFormat() != bmp.PixelFormat()) {
        if (!converted.Assign(*src) || !converted.ConvertToPixelFormat(bmp.PixelFormat()))
          return CodecStatus::Unsupported;
        src = &converted;
      }
      if (!SplitPlanes(*src, layerPlanes[i])) return CodecStatus::Unsupported;
    }
    const size_t layerInfoAt = out.size();
    Put32BE(out, 0);
    // A negative count says the composite's first extra channel is its transparency.
    const int32_t count = static_cast<int32_t>(layers.size());
    // The count is written as 16-bit two's complement, so one layer with alpha writes 0xFFFF.
    Put16BE(out, static_cast<uint32_t>(pl.alpha ? -count : count) & 0xFFFF);
    for (size_t i = 0; i < layers.size(); ++i) {
      const TPlanes& lp = layerPlanes[i];
      const TLayerFileSource& l = layers[i];
      const int lw = l.bitmap->Width(), lh = l.bitmap->Height();
      const int lch = static_cast<int>(lp.channels.size());
      Put32BE(out, static_cast<uint32_t>(l.posY));
      Put32BE(out, static_cast<uint32_t>(l.posX));
      // Bounds are top, left, bottom, right. A 100 by 50 layer at posX 10, posY 20 gives 20, 10,
      // 70, 110.
      Put32BE(out, static_cast<uint32_t>(l.posY + lh));
      Put32BE(out, static_cast<uint32_t>(l.posX + lw));
      Put16BE(out, static_cast<uint32_t>(lch));
      // Each channel length counts its 2-byte compression tag plus the raw plane.
      const uint32_t channelLen = static_cast<uint32_t>(2 + lp.rowBytes * lh);
      for (int c = 0; c < lch; ++c) {
        const bool isAlpha = lp.alpha && c == lch - 1;
        // Channel id 0xFFFF (-1) marks transparency; colour channels are numbered from 0.
        Put16BE(out, isAlpha ? 0xFFFF : static_cast<uint32_t>(c));
        Put32BE(out, channelLen);
      }
      qmcodec::PutText(out, "8BIMnorm");
      Put8(out, static_cast<uint32_t>(std::clamp(l.opacity, 0, 255)));
      Put8(out, 0);  // clipping
      Put8(out, 0);  // flags
      Put8(out, 0);
      const std::string name = "Layer " + std::to_string(i);
      // The name and its length byte are padded to a multiple of 4. "Layer 0" (7 chars) takes 8
      // bytes and "Layer 10" (8 chars) takes 12.
      const size_t nameField = (1 + name.size() + 3) / 4 * 4;
      // The extra-data length covers the two empty 4-byte lengths plus the name field.
      Put32BE(out, static_cast<uint32_t>(8 + nameField));
      Put32BE(out, 0);  // no layer mask
      Put32BE(out, 0);  // no blending ranges
      Put8(out, static_cast<uint32_t>(name.size()));
      qmcodec::PutText(out, name);
      out.resize(out.size() + nameField - 1 - name.size(), 0);
    }
    // Channel data, layer by layer in the order of the records.
    for (const TPlanes& lp : layerPlanes) {
      for (const auto& ch : lp.channels) {
        Put16BE(out, 0);  // raw
        qmcodec::PutBytes(out, ch.data(), ch.size());
      }
    }
    // The layer info block is padded to an even length before its length is patched in.
    if ((out.size() - layerInfoAt - 4) & 1) Put8(out, 0);
    qmcodec::Patch32BE(out, layerInfoAt, static_cast<uint32_t>(out.size() - layerInfoAt - 4));
    Put32BE(out, 0);  // global layer mask
  }
  // With no layer info written this patches 0, which leaves an empty layer section.
  qmcodec::Patch32BE(out, layerSectionAt, static_cast<uint32_t>(out.size() - layerSectionAt - 4));

  // Composite: PackBits, a table of packed row lengths first.
  Put16BE(out, 1);
  const size_t tableAt = out.size();
  // Reserves one 16-bit packed length for each row of each channel, filled in as the rows are
  // packed.
  out.resize(out.size() + static_cast<size_t>(nch) * h * 2, 0);
  std::vector<uint8_t> packed;
  // Progress counts rows across all channels, nch * h in total.
  TRowProgress rp(progress, static_cast<int64_t>(nch) * h);
  for (int c = 0; c < nch; ++c) {
    for (int y = 0; y < h; ++y) {
      packed.clear();
      PackBits(pl.channels[c].data() + pl.rowBytes * y, pl.rowBytes, packed);
      const size_t at = tableAt + (static_cast<size_t>(c) * h + y) * 2;
      out[at] = static_cast<uint8_t>(packed.size() >> 8);
      out[at + 1] = static_cast<uint8_t>(packed.size());
      qmcodec::PutBytes(out, packed.data(), packed.size());
      rp.Row(static_cast<int64_t>(c) * h + y);
    }
  }
  return CodecStatus::Ok;
}

// GIF writer: palette, reserved transparent entry, graphic control extension, image descriptor,
// LZW data, and the comment extension that is always written.
#include <algorithm>
#include <cstring>
#include <memory>

#include "io/codecs/gif/gif_codec.h"
#include "io/io_params_vals.h"
#include "io/palette_tools.h"

namespace {

// Packs variable-width codes least-significant bit first and frames the bytes as GIF data
// sub-blocks of at most 255 bytes, each preceded by its length.
class TBitPacker {
 public:
  explicit TBitPacker(std::vector<uint8_t>& out) : m_out(out) {}
  void Put(uint32_t code, int bits) {
    // m_count is below 8 on entry and codes are at most 12 bits, so the accumulator never holds
    // more than 19 bits.
    m_acc |= code << m_count;
    m_count += bits;
    while (m_count >= 8) {
      Byte(static_cast<uint8_t>(m_acc));
      m_acc >>= 8;
      m_count -= 8;
    }
  }
  // Writes any partial last byte, then the last short block, then the zero-length block that ends
  // the image data.
  void Finish() {
    if (m_count > 0) Byte(static_cast<uint8_t>(m_acc));
    FlushBlock();
    m_out.push_back(0);
  }

 private:
  void Byte(uint8_t b) {
    m_block[m_blockLen++] = b;
    if (m_blockLen == 255) FlushBlock();
  }
  // An empty buffer writes nothing, so no zero-length block is emitted too early.
  void FlushBlock() {
    if (m_blockLen == 0) return;
    m_out.push_back(static_cast<uint8_t>(m_blockLen));
    m_out.insert(m_out.end(), m_block, m_block + m_blockLen);
    m_blockLen = 0;
  }
  std::vector<uint8_t>& m_out;
  uint32_t m_acc = 0;
  int m_count = 0;
  uint8_t m_block[255];
  int m_blockLen = 0;
};

// GIF stores screen and image fields as little-endian 16-bit values.
void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Squared RGB distance. Ties keep the lowest index, and an empty palette gives 0.
int Nearest(const std::vector<TRGB>& pal, TRGB c) {
  int best = 0;
  int bestDist = 1 << 30;
  for (int i = 0; i < static_cast<int>(pal.size()); ++i) {
    const int dr = pal[i].r - c.r, dg = pal[i].g - c.g, db = pal[i].b - c.b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

void GifLzwEncode(const std::vector<uint8_t>& indices, int minCodeSize, std::vector<uint8_t>& out) {
  // E.g. minCodeSize 8 gives clear code 256, end code 257 and first new code 258.
  const int clearCode = 1 << minCodeSize;
  const int eoiCode = clearCode + 1;
  // Child table: code x next index -> code, 0 meaning none.
  std::vector<uint16_t> next(static_cast<size_t>(4096) * 256, 0);
  TBitPacker bits(out);
  int codeSize = minCodeSize + 1;
  int maxCode = eoiCode;
  bits.Put(static_cast<uint32_t>(clearCode), codeSize);
  if (indices.empty()) {
    bits.Put(static_cast<uint32_t>(eoiCode), codeSize);
    bits.Finish();
    return;
  }
  int cur = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const int k = indices[i];
    // 0 can mean "no child" because every assigned code is above eoiCode.
    const uint16_t child = next[static_cast<size_t>(cur) * 256 + k];
    if (child != 0) {
      cur = child;
      continue;
    }
    // The longest known string has ended. Its code is emitted, and the string plus k becomes a new
    // code.
    bits.Put(static_cast<uint32_t>(cur), codeSize);
    next[static_cast<size_t>(cur) * 256 + k] = static_cast<uint16_t>(++maxCode);
    // The width grows once the newest code reaches 2^codeSize. E.g. with minCodeSize 2, codes
    // start at 3 bits, and adding code 8 moves them to 4.
    if (maxCode >= (1 << codeSize)) ++codeSize;
    if (maxCode == 4095) {
      // The table is full: start a new one so the code size never exceeds 12 bits.
      bits.Put(static_cast<uint32_t>(clearCode), codeSize);
      // Clearing the child table makes the reset take effect, matching the clear code just
      // emitted.
      std::fill(next.begin(), next.end(), 0);
      codeSize = minCodeSize + 1;
      maxCode = eoiCode;
    }
    cur = k;
  }
  // The pending string is always emitted, then the end code. A one-pixel input gives clear, index,
  // end.
  bits.Put(static_cast<uint32_t>(cur), codeSize);
  bits.Put(static_cast<uint32_t>(eoiCode), codeSize);
  bits.Finish();
}

CodecStatus WriteGif(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  out.clear();
  // An empty bitmap is rejected, and out stays cleared.
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  const int w = bmp.Width(), h = bmp.Height();
  // The screen and image dimensions are 16-bit fields.
  if (w > 65535 || h > 65535) return CodecStatus::TooLarge;
  // BITSPERSAMPLE is clamped to 1..8 bits, and the colour table always has 2^bits entries.
  const int bits = std::clamp<int>(params.BITSPERSAMPLE, 1, 8);
  const int tableSize = 1 << bits;

  // Indices in top-down row order, and the palette.
  std::vector<uint8_t> indices(static_cast<size_t>(w) * h);
  std::vector<TRGB> palette;
  const TIEBitmap* alpha = bmp.AlphaChannelOrNull();
  int reserved = -1;
  // Two colours: each bit of the 1-bit map (most significant bit first) becomes index 0 or 1. This
  // path reserves no transparent entry.
  if (bits == 1) {
    TIEBitmap bw;
    TRGB colors[2];
    if (!MapToTwoColors(bmp, bw, colors)) return CodecStatus::TooLarge;
    palette = {colors[0], colors[1]};
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = bw.ScanLine(y);
      for (int x = 0; x < w; ++x)
        indices[static_cast<size_t>(y) * w + x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else {
    // With an alpha channel the last entry of the table stays free for transparency.
    const int colors = alpha ? tableSize - 1 : tableSize;
    TIEBitmap mapped;
    // The quantizer has one entry fewer when alpha is present, so index tableSize-1 is free for
    // transparency.
    if (!QuantizeImage(bmp, colors, mapped, palette)) return CodecStatus::TooLarge;
    for (int y = 0; y < h; ++y)
      std::memcpy(&indices[static_cast<size_t>(y) * w], mapped.ScanLine(y), w);
    if (alpha) {
      reserved = tableSize - 1;
      params.GIF_TRANSPARENT = true;
      // A pixel less than half opaque is shown as transparent.
      for (int y = 0; y < h; ++y) {
        const uint8_t* a = alpha->ScanLine(y);
        for (int x = 0; x < w; ++x)
          if (a[x] < 128) indices[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(reserved);
      }
    }
  }
  params.COLORMAP = palette;
  std::vector<TRGB> table = palette;
  // The palette is padded with black to the full size declared in the header.
  table.resize(tableSize, TRGB{0, 0, 0});

  std::string version = params.GIF_VERSION.substr(0, 6);
  // A short stored version is completed from "GIF89a". E.g. "GIF8" becomes "GIF89a", and an empty
  // one becomes "GIF89a".
  if (version.size() < 6) version += std::string("GIF89a").substr(version.size());
  out.insert(out.end(), version.begin(), version.end());
  Put16(out, w);
  Put16(out, h);
  // Global-table flag, colour resolution and table size share one byte. E.g. 8 bits gives 0x80 |
  // 0x70 | 0x07 = 0xF7.
  out.push_back(static_cast<uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1)));
  // Background colour index, then a pixel aspect byte of 0.
  out.push_back(static_cast<uint8_t>(Nearest(palette, params.GIF_BACKGROUND)));
  out.push_back(0);
  for (const TRGB& c : table) {
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }

  // Graphic control extension.
  const int disposal = std::clamp<int>(params.GIF_ACTION, 0, 3);
  // The reserved entry when alpha was mapped, otherwise the palette entry nearest the stored
  // transparent colour.
  const int transparentIndex = reserved >= 0 ? reserved : Nearest(palette, params.GIF_TRANSPCOLOR);
  out.insert(out.end(), {0x21, 0xF9, 0x04});
  // Disposal goes in bits 2-4 and the transparency flag in bit 0. The delay and the index follow,
  // then the block terminator.
  out.push_back(static_cast<uint8_t>((disposal << 2) | (params.GIF_TRANSPARENT ? 1 : 0)));
  Put16(out, std::clamp(params.GIF_DELAYTIME, 0, 65535));
  out.push_back(static_cast<uint8_t>(transparentIndex));
  out.push_back(0);

  // Image descriptor, no local colour table.
  out.push_back(0x2C);
  Put16(out, std::clamp(params.GIF_XPOS, 0, 65535));
  Put16(out, std::clamp(params.GIF_YPOS, 0, 65535));
  Put16(out, w);
  Put16(out, h);
  // 0x40 is the interlace flag. No local table bit is set.
  out.push_back(params.GIF_INTERLACED ? 0x40 : 0);

  std::vector<uint8_t> ordered;
  const std::vector<uint8_t>* stream = &indices;
  // Rows are reordered into the four interlace passes, in the order the reader takes them back.
  if (params.GIF_INTERLACED) {
    ordered.reserve(indices.size());
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < h; y += kStep[pass])
        ordered.insert(ordered.end(), indices.begin() + static_cast<ptrdiff_t>(y) * w,
                       indices.begin() + static_cast<ptrdiff_t>(y + 1) * w);
    stream = &ordered;
  }
  // GIF requires a minimum code size of at least 2, so 1-bit images code with 2.
  const int minCodeSize = std::max(2, bits);
  out.push_back(static_cast<uint8_t>(minCodeSize));
  GifLzwEncode(*stream, minCodeSize, out);
  // Encoding is done in one step, so progress is reported for all rows afterwards.
  TRowProgress rows(progress, h);
  for (int y = 0; y < h; ++y) rows.Row(y);

  // Comment extension: one sub-block per comment (longer ones split), written even when empty.
  out.insert(out.end(), {0x21, 0xFE});
  // Each sub-block holds at most 255 bytes. E.g. a 600-byte comment becomes blocks of 255, 255 and
  // 90 bytes.
  for (const std::string& c : params.GIF_COMMENTS)
    for (size_t pos = 0; pos < c.size(); pos += 255) {
      const size_t n = std::min<size_t>(255, c.size() - pos);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), c.begin() + static_cast<ptrdiff_t>(pos),
                 c.begin() + static_cast<ptrdiff_t>(pos + n));
    }
  // The zero block ends the comment extension, and 0x3B is the GIF trailer.
  out.push_back(0);
  out.push_back(0x3B);
  return CodecStatus::Ok;
}

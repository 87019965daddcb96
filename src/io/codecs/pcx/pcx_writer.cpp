/*
 * Encodes a bitmap as PCX in memory. It first picks one of four layouts from BITSPERSAMPLE and
 * SAMPLESPERPIXEL, then converts the bitmap into a work copy: a two-colour map, quantized palette
 * indices, or 24-bit RGB. It writes the 128-byte header, then each scanline split into planes,
 * stored raw or run-length coded by EncodeLine. An 8-bit indexed picture is followed by a trailing
 * 256-colour palette.
 */
#include <algorithm>
#include <cstring>

#include "io/codecs/common/byte_io.h"
#include "io/palette_tools.h"
#include "io/codecs/pcx/pcx_codec.h"

using qmcodec::Put16LE;
using qmcodec::Put8;

namespace {

// PCX run-length: a run of 2..63 equal bytes, or a single byte of 0xC0 and above, becomes a count
// byte 0xC0 | n followed by the value; other bytes are stored as they are.
void EncodeLine(std::vector<uint8_t>& out, const uint8_t* p, size_t len) {
  size_t i = 0;
  while (i < len) {
    size_t n = 1;
    while (i + n < len && n < 63 && p[i + n] == p[i]) ++n;
    // For example 05 05 05 C4 07 becomes C3 05 C1 C4 07. A lone C4 must be escaped as a run of
    // one, or a reader would take it as a count byte.
    if (n > 1 || p[i] >= 0xC0) Put8(out, 0xC0 | static_cast<uint32_t>(n));
    Put8(out, p[i]);
    i += n;
  }
}

}  // namespace

CodecStatus WritePcx(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  // The clamp is written back into `params`, so the caller sees the value actually used.
  if (params.SAMPLESPERPIXEL > 3) params.SAMPLESPERPIXEL = 3;
  const int w = bmp.Width(), h = bmp.Height();
  // Any BITSPERSAMPLE other than 1 and 4, and 8 with more than one sample, falls through to Rgb,
  // for example a request for 2 bits.
  enum class Kind { BlackWhite, Bits4, Bits8, Rgb } kind;
  if (params.BITSPERSAMPLE == 1)
    kind = Kind::BlackWhite;
  else if (params.BITSPERSAMPLE == 4)
    kind = Kind::Bits4;
  else if (params.BITSPERSAMPLE == 8 && params.SAMPLESPERPIXEL == 1)
    kind = Kind::Bits8;
  else
    kind = Kind::Rgb;

  TIEBitmap work;
  TRGB headerColours[16] = {};
  std::vector<TRGB> palette;
  int bpp = 8, planes = 1;
  if (kind == Kind::BlackWhite) {
    TRGB two[2];
    if (!MapToTwoColors(bmp, work, two)) return CodecStatus::TooLarge;
    headerColours[0] = two[0];
    headerColours[1] = two[1];
    palette.assign(two, two + 2);
    bpp = 1;
  } else if (kind == Kind::Rgb) {
    if (!qmcodec::CopyAsRgb(bmp, work)) return CodecStatus::TooLarge;
    planes = 3;
  } else {
    if (!QuantizeImage(bmp, kind == Kind::Bits4 ? 16 : 256, work, palette))
      return CodecStatus::TooLarge;
    if (kind == Kind::Bits4) {
      bpp = 4;
      // Only the first 16 palette entries fit into the header's 48 colour bytes.
      std::copy_n(palette.begin(), std::min<size_t>(16, palette.size()), headerColours);
    }
  }
  // COLORMAP is replaced only when the layout has a palette, so RGB output leaves it as it was.
  if (!palette.empty()) params.COLORMAP = palette;

  // Bytes per line (per plane) is always even.
  const int64_t bytesPerLine = ((int64_t{w} * bpp + 7) / 8 + 1) & ~int64_t{1};
  // The header stores bytesPerLine and w-1, h-1 in 16-bit fields, which these limits keep in
  // range.
  if (bytesPerLine > 0xFFFF || w > 0x10000 || h > 0x10000) return CodecStatus::TooLarge;
  const bool rle = params.PCX_COMPRESSION == ioPCX_RLE;

  Put8(out, 10);
  Put8(out, static_cast<uint32_t>(params.PCX_VERSION));
  Put8(out, rle ? 1 : 0);
  Put8(out, static_cast<uint32_t>(bpp));
  Put16LE(out, 0);
  Put16LE(out, 0);
  Put16LE(out, static_cast<uint32_t>(w - 1));
  Put16LE(out, static_cast<uint32_t>(h - 1));
  Put16LE(out, static_cast<uint32_t>(params.DPIX));
  Put16LE(out, static_cast<uint32_t>(params.DPIY));
  for (const TRGB& c : headerColours) {
    Put8(out, c.r);
    Put8(out, c.g);
    Put8(out, c.b);
  }
  Put8(out, 0);
  Put8(out, static_cast<uint32_t>(planes));
  Put16LE(out, static_cast<uint32_t>(bytesPerLine));
  Put16LE(out, 1);  // colour or black-and-white palette
  // Together with the fields above, the 58 filler bytes make the header exactly 128 bytes.
  out.resize(out.size() + 58, 0);

  std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine) * planes);
  TRowProgress rp(progress, h);
  for (int y = 0; y < h; ++y) {
    // The line must be zeroed each row because 4-bit pixels are ORed in and the padding bytes past
    // the width must read as 0.
    std::fill(line.begin(), line.end(), 0);
    const uint8_t* s = work.ScanLine(y);
    switch (kind) {
      case Kind::BlackWhite:
        std::memcpy(line.data(), s, static_cast<size_t>((w + 7) / 8));
        // This masks the bits past the width in the last byte, for example w=10 keeps only the top
        // 2 bits of byte 1.
        if (w & 7) line[(w - 1) / 8] &= static_cast<uint8_t>(0xFF << (8 - (w & 7)));
        break;
      case Kind::Bits4:
      case Kind::Bits8: {
        for (int x = 0; x < w; ++x) {
          const int index = s[x];
          if (kind == Kind::Bits8)
            line[x] = static_cast<uint8_t>(index);
          else
            line[x >> 1] |= static_cast<uint8_t>((x & 1) ? index : index << 4);
        }
        break;
      }
      case Kind::Rgb: {
        const TRGB* px = reinterpret_cast<const TRGB*>(s);
        for (int x = 0; x < w; ++x) {
          line[x] = px[x].r;
          // The three planes lie bytesPerLine apart within one line, red first.
          line[bytesPerLine + x] = px[x].g;
          line[2 * bytesPerLine + x] = px[x].b;
        }
        break;
      }
    }
    if (rle) {
      // Each plane's line is encoded on its own so that no run crosses a plane.
      for (int p = 0; p < planes; ++p)
        EncodeLine(out, line.data() + p * bytesPerLine, static_cast<size_t>(bytesPerLine));
    } else {
      qmcodec::PutBytes(out, line.data(), line.size());
    }
    rp.Row(y);
  }
  // The marker byte 12 followed by 768 colour bytes is what the reader looks for 769 bytes before
  // the end. Missing entries are written as zero-initialized TRGB values.
  if (kind == Kind::Bits8) {
    Put8(out, 12);
    for (int i = 0; i < 256; ++i) {
      const TRGB c = i < static_cast<int>(palette.size()) ? palette[i] : TRGB{};
      Put8(out, c.r);
      Put8(out, c.g);
      Put8(out, c.b);
    }
  }
  return CodecStatus::Ok;
}

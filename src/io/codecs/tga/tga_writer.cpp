/*
 * Encodes a bitmap as an uncompressed or run-length TGA into a byte vector. The output layout
 * (1-bit gray, 16 or 256-entry map, gray, 24 or 32 bits) is chosen from SAMPLESPERPIXEL,
 * BITSPERSAMPLE, TGA_GRAYLEVEL and the alpha channel. The image is converted into a working copy,
 * then the header, identification and map are written, followed by top-down rows. After the rows
 * come a 495-byte extension area and the 26-byte footer that points back to it.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/codecs/common/byte_io.h"
#include "io/codecs/tga/tga_codec.h"
#include "io/palette_tools.h"

using qmcodec::Put16LE;
using qmcodec::Put32LE;
using qmcodec::Put8;

namespace {

constexpr size_t kExtensionSize = 495;

// A fixed-size, zero-terminated text field.
void PutField(std::vector<uint8_t>& out, const std::string& s, size_t size) {
  // Copies at most size-1 bytes and pads with zeros to exactly size bytes. For example, a
  // 50-character author in a 41-byte field keeps 40 characters and one zero.
  const size_t n = std::min(s.size(), size - 1);
  qmcodec::PutBytes(out, s.data(), n);
  out.resize(out.size() + size - n, 0);
}

// value x 10000 truncated, as a 16-bit numerator over 10000.
uint32_t Ratio10000(double v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  // For example, 1.5 gives 15000, anything at or above 6.5535 gives 65535, and zero, negative or
  // non-finite values give 0.
  return static_cast<uint32_t>(std::min(Trunc(v * 10000.0), int64_t{65535}));
}

// Run-length packets of one row: a run of 2 or more equal pixels becomes a run packet, other
// pixels go out in raw packets; no packet crosses a row or holds more than 128 pixels.
void EncodeRow(std::vector<uint8_t>& out, const uint8_t* p, int count, int bpp) {
  auto same = [&](int a, int b) { return std::memcmp(p + a * bpp, p + b * bpp, bpp) == 0; };
  int i = 0;
  while (i < count) {
    int run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      Put8(out, 0x80 | static_cast<uint32_t>(run - 1));
      qmcodec::PutBytes(out, p + i * bpp, bpp);
      i += run;
      continue;
    }
    int raw = 1;
    // A raw packet grows until the next two pixels are equal, so that pair can start a run packet.
    // For A B C C C this writes raw 0x01 A B, then run 0x82 C.
    while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1)))
      ++raw;
    Put8(out, static_cast<uint32_t>(raw - 1));
    qmcodec::PutBytes(out, p + i * bpp, static_cast<size_t>(raw) * bpp);
    i += raw;
  }
}

}  // namespace

CodecStatus WriteTga(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  const int w = bmp.Width(), h = bmp.Height();
  // Width and height are stored in 16-bit header fields.
  if (w > 0xFFFF || h > 0xFFFF) return CodecStatus::TooLarge;
  enum class Kind { Bw, Map16, Map256, Gray, Rgb24, Rgba32 } kind;
  if (params.SAMPLESPERPIXEL == 1 && params.BITSPERSAMPLE == 1)
    kind = Kind::Bw;
  else if (params.SAMPLESPERPIXEL == 1 && params.BITSPERSAMPLE == 4)
    kind = Kind::Map16;
  else if (params.SAMPLESPERPIXEL == 1 && params.BITSPERSAMPLE == 8)
    kind = params.TGA_GRAYLEVEL ? Kind::Gray : Kind::Map256;
  else
    kind = qmcodec::HasUsefulAlpha(bmp) ? Kind::Rgba32 : Kind::Rgb24;
  // Compression is turned off in the caller's parameters for these layouts, so callers see the
  // setting actually written.
  if (kind == Kind::Bw || kind == Kind::Map16 || kind == Kind::Rgba32)
    params.TGA_COMPRESSED = false;
  const bool rle = params.TGA_COMPRESSED;

  TIEBitmap work;
  std::vector<TRGB> palette;
  int depth = 24;
  if (kind == Kind::Bw) {
    TRGB two[2];
    if (!MapToTwoColors(bmp, work, two)) return CodecStatus::TooLarge;
    depth = 1;
  } else if (kind == Kind::Map16 || kind == Kind::Map256) {
    if (!QuantizeImage(bmp, kind == Kind::Map16 ? 16 : 256, work, palette))
      return CodecStatus::TooLarge;
    params.COLORMAP = palette;
    depth = 8;
  } else {
    if (!qmcodec::CopyAsRgb(bmp, work)) return CodecStatus::TooLarge;
    depth = kind == Kind::Gray ? 8 : (kind == Kind::Rgba32 ? 32 : 24);
  }
  // Only the quantized layouts produce a palette. The two-colour layout is written as 1-bit gray,
  // type 3.
  const bool mapped = !palette.empty();
  const int imageType =
      (mapped ? 1 : (kind == Kind::Rgb24 || kind == Kind::Rgba32 ? 2 : 3)) + (rle ? 8 : 0);

  // The identification field keeps a zero terminator, and 254 characters plus that byte fill the
  // 8-bit length field exactly.
  std::string id = params.TGA_DESCRIPTOR.substr(0, 254);
  Put8(out, static_cast<uint32_t>(id.size() + 1));  // the identification keeps its zero byte
  Put8(out, mapped ? 1 : 0);
  Put8(out, static_cast<uint32_t>(imageType));
  Put16LE(out, 0);
  Put16LE(out, mapped ? static_cast<uint32_t>(palette.size()) : 0);
  // Map entries are always written as 24-bit blue, green, red triples, starting at index 0.
  Put8(out, mapped ? 24 : 0);
  Put16LE(out, static_cast<uint32_t>(params.TGA_XPOS));
  Put16LE(out, static_cast<uint32_t>(params.TGA_YPOS));
  Put16LE(out, static_cast<uint32_t>(w));
  Put16LE(out, static_cast<uint32_t>(h));
  Put8(out, static_cast<uint32_t>(depth));
  // 8 declares eight alpha bits for the 32-bit layout; every other layout declares none.
  Put8(out, 0x20 | (kind == Kind::Rgba32 ? 8 : 0));  // bit 5: rows stored from the top
  qmcodec::PutText(out, id);
  Put8(out, 0);
  for (const TRGB& c : palette) {
    Put8(out, c.b);
    Put8(out, c.g);
    Put8(out, c.r);
  }

  const TIEBitmap* alpha = kind == Kind::Rgba32 ? work.AlphaChannelOrNull() : nullptr;
  // bpp is 0 for the 1-bit layout, so the buffer size uses at least one byte per pixel; that
  // layout copies scan lines directly instead.
  const int bpp = depth / 8;
  std::vector<uint8_t> row(static_cast<size_t>(w) * std::max(bpp, 1) + 1);
  TRowProgress rp(progress, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = work.ScanLine(y);
    if (kind == Kind::Bw) {
      qmcodec::PutBytes(out, s, static_cast<size_t>((w + 7) / 8));
      rp.Row(y);
      continue;
    }
    for (int x = 0; x < w; ++x) {
      if (mapped) {
        row[x] = s[x];
      } else if (kind == Kind::Gray) {
        row[x] = static_cast<uint8_t>(GrayOf(s[3 * x + 2], s[3 * x + 1], s[3 * x]));
      } else {
        std::memcpy(&row[static_cast<size_t>(x) * bpp], s + 3 * x, 3);
        // In the 32-bit layout each pixel is the three stored colour bytes followed by its alpha
        // byte.
        if (alpha) row[static_cast<size_t>(x) * bpp + 3] = alpha->ScanLine(y)[x];
      }
    }
    if (rle)
      EncodeRow(out, row.data(), w, bpp);
    else
      qmcodec::PutBytes(out, row.data(), static_cast<size_t>(w) * bpp);
    rp.Row(y);
  }

  // Extension area.
  const size_t extOffset = out.size();
  Put16LE(out, kExtensionSize);
  PutField(out, params.TGA_AUTHOR, 41);
  out.resize(out.size() + 324, 0);  // author comments
  // An out-of-range or non-finite TGA_DATE writes an all-zero stamp, which the reader skips.
  const TTgaStamp st = TgaStampFromDate(params.TGA_DATE);
  for (int v : {st.month, st.day, st.year, st.hour, st.minute, st.second})
    Put16LE(out, static_cast<uint32_t>(v));
  PutField(out, params.TGA_IMAGENAME, 41);
  out.resize(out.size() + 6 + 41 + 3, 0);  // job time, software id and version
  const TRGB key = params.TGA_BACKGROUND;
  // The key colour is packed with blue in the lowest byte, the layout ReadExtensionArea unpacks.
  Put32LE(out, uint32_t{key.b} | uint32_t{key.g} << 8 | uint32_t{key.r} << 16);
  Put16LE(out, Ratio10000(params.TGA_ASPECTRATIO));
  Put16LE(out, 10000);
  Put16LE(out, Ratio10000(params.TGA_GAMMA));
  Put16LE(out, 10000);
  Put32LE(out, 0);  // colour correction table
  Put32LE(out, 0);  // postage stamp
  Put32LE(out, 0);  // scan-line table
  // This final byte brings the area to kExtensionSize: 2+41+324+12+41+6+41+3+4+8+12+1 = 495.
  Put8(out, kind == Kind::Rgba32 ? 3 : 0);
  // Footer.
  Put32LE(out, static_cast<uint32_t>(extOffset));
  Put32LE(out, 0);
  qmcodec::PutText(out, "TRUEVISION-XFILE");
  Put8(out, '.');
  Put8(out, 0);
  return CodecStatus::Ok;
}

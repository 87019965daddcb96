/*
 * Decodes a TGA file from memory in one pass over a byte reader. The 18-byte header is read and
 * checked first. The identification text and colour map come next, and the size and depth fields
 * go into the parameter record. The optional extension area is located through the 26-byte footer
 * at the end of the file. The pixel data is then checked for size before the bitmap is allocated.
 * Rows are filled in file order and mapped through the origin bits of the descriptor. Run-length
 * packets keep their state across rows.
 */
#include <cstring>
#include <string>

#include "io/codecs/common/byte_io.h"
#include "io/codecs/tga/tga_codec.h"

namespace {

constexpr size_t kHeaderSize = 18;
constexpr size_t kFooterSize = 26;
constexpr char kSignature[] = "TRUEVISION-XFILE.";

uint8_t Widen5(uint32_t v) {
  // Scales a 5-bit channel to 8 bits with rounding: 31 gives 255 and 16 gives 132.
  return static_cast<uint8_t>((v * 255 + 15) / 31);
}

// One decoded pixel: colour plus alpha.
struct TPixel {
  TRGB c;
  uint8_t a = 255;
};

// Stops at the first zero byte or at the end of the span, so an unterminated field is kept whole.
std::string FieldText(std::span<const uint8_t> b) {
  size_t n = 0;
  while (n < b.size() && b[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(b.data()), n);
}

// Leaves the parameters untouched unless the footer carries the signature and points to an
// extension area of at least 495 bytes that lies wholly between the header and the footer.
void ReadExtensionArea(std::span<const uint8_t> data, TIOParamsVals& params) {
  if (data.size() < kHeaderSize + kFooterSize) return;
  const size_t footer = data.size() - kFooterSize;
  // The 18 bytes compared include the terminating zero of kSignature.
  if (std::memcmp(data.data() + footer + 8, kSignature, 18) != 0) return;
  qmcodec::TByteReader f(data, footer);
  const uint32_t extOffset = f.U32LE();
  // The check is written as a subtraction after extOffset <= footer, so it cannot wrap.
  if (extOffset < kHeaderSize || extOffset > footer || footer - extOffset < 495) return;
  qmcodec::TByteReader e(data, extOffset);
  if (e.U16LE() < 495) return;
  params.TGA_AUTHOR = FieldText(e.Bytes(41));
  e.Skip(324);
  TTgaStamp s;
  s.month = e.U16LE();
  s.day = e.U16LE();
  s.year = e.U16LE();
  s.hour = e.U16LE();
  s.minute = e.U16LE();
  s.second = e.U16LE();
  // A stamp left as zeros fails the month test and leaves TGA_DATE unset. A day past the end of
  // its month passes here, but TgaDateFromStamp then returns 0.
  if (s.month >= 1 && s.month <= 12 && s.day >= 1 && s.hour < 24 && s.minute < 60 && s.second < 60)
    params.TGA_DATE = TgaDateFromStamp(s);
  params.TGA_IMAGENAME = FieldText(e.Bytes(41));
  e.Skip(6 + 41 + 3);
  // The lowest byte goes into the first TRGB member, matching the order WriteTga packs (b, g<<8,
  // r<<16).
  const uint32_t key = e.U32LE();  // A:R:G:B
  params.TGA_BACKGROUND = TRGB{static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                               static_cast<uint8_t>(key >> 16)};
  const uint16_t aspNum = e.U16LE(), aspDen = e.U16LE();
  const uint16_t gamNum = e.U16LE(), gamDen = e.U16LE();
  // A zero denominator leaves the previous value in place.
  if (aspDen != 0) params.TGA_ASPECTRATIO = static_cast<double>(aspNum) / aspDen;
  if (gamDen != 0) params.TGA_GAMMA = static_cast<double>(gamNum) / gamDen;
}

}  // namespace

CodecStatus ReadTga(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress) {
  qmcodec::TByteReader rd(data);
  const uint8_t idLength = rd.U8();
  const uint8_t cmapType = rd.U8();
  const uint8_t imageType = rd.U8();
  const uint16_t cmapFirst = rd.U16LE();
  const uint16_t cmapLength = rd.U16LE();
  const uint8_t cmapEntryBits = rd.U8();
  const uint16_t xorg = rd.U16LE(), yorg = rd.U16LE();
  const uint16_t width = rd.U16LE(), height = rd.U16LE();
  const uint8_t depth = rd.U8();
  const uint8_t descriptor = rd.U8();
  if (!rd.Ok()) return CodecStatus::BadHeader;
  // Types 9 to 11 are the run-length forms of types 1 to 3, so subtracting 8 gives a single kind
  // for both.
  const bool rle = imageType >= 9 && imageType <= 11;
  const int kind = rle ? imageType - 8 : imageType;  // 1 colour-mapped, 2 true-colour, 3 gray
  if (kind < 1 || kind > 3 || cmapType > 1) return CodecStatus::Unsupported;
  if (width == 0 || height == 0) return CodecStatus::BadHeader;
  const int alphaBits = descriptor & 0x0F;
  bool ok = false;
  switch (kind) {
    case 1:
      ok = cmapType == 1 && cmapLength > 0 && (depth == 8 || depth == 16) &&
           (cmapEntryBits == 15 || cmapEntryBits == 16 || cmapEntryBits == 24 ||
            cmapEntryBits == 32);
      break;
    case 2:
      ok = depth == 15 || depth == 16 || depth == 24 || depth == 32;
      break;
    case 3:
      ok = depth == 8 || depth == 16 || (depth == 1 && !rle);
      break;
  }
  // Bad colour-mapped fields count as a damaged header, while an unsupported depth for the other
  // kinds is reported as Unsupported.
  if (!ok) return kind == 1 ? CodecStatus::BadHeader : CodecStatus::Unsupported;

  params.TGA_DESCRIPTOR = FieldText(rd.Bytes(idLength));
  if (!rd.Ok()) return CodecStatus::Truncated;
  // Colour map: read for colour-mapped images, skipped otherwise.
  std::vector<TPixel> cmap;
  // A colour map in a true-colour or gray file is still consumed so that the reader reaches the
  // pixel data; only kind 1 keeps it.
  if (cmapType == 1) {
    // Rounds bits up to bytes: 15 and 16 give 2, 24 gives 3, 32 gives 4.
    const int entryBytes = (cmapEntryBits + 7) / 8;
    auto raw = rd.Bytes(static_cast<uint64_t>(cmapLength) * entryBytes);
    if (!rd.Ok()) return CodecStatus::Truncated;
    if (kind == 1) {
      cmap.resize(cmapLength);
      for (size_t i = 0; i < cmapLength; ++i) {
        const uint8_t* p = raw.data() + i * entryBytes;
        if (entryBytes == 2) {
          const uint32_t v = p[0] | p[1] << 8;
          cmap[i].c = TRGB{Widen5(v & 31), Widen5((v >> 5) & 31), Widen5((v >> 10) & 31)};
        } else {
          cmap[i].c = TRGB{p[0], p[1], p[2]};
          if (entryBytes == 4 && alphaBits > 0) cmap[i].a = p[3];
        }
      }
    }
  }

  params.COLORMAP.clear();
  for (const TPixel& e : cmap) params.COLORMAP.push_back(e.c);
  params.WIDTH = width;
  params.HEIGHT = height;
  // For example, true-colour 16 bits gives 5 bits × 3 samples, 32 bits gives 8 × 4, 16-bit gray
  // gives 8 × 2, and mapped data keeps its index depth.
  params.BITSPERSAMPLE = kind == 2 ? (depth >= 24 ? 8 : 5) : (depth == 16 && kind == 3 ? 8 : depth);
  params.SAMPLESPERPIXEL = kind == 2 ? (depth == 32 ? 4 : 3) : (kind == 3 && depth == 16 ? 2 : 1);
  params.TGA_XPOS = xorg;
  params.TGA_YPOS = yorg;
  params.TGA_COMPRESSED = rle;
  params.TGA_GRAYLEVEL = kind == 3;
  ReadExtensionArea(data, params);

  const int bytesPerPixel = (depth + 7) / 8;
  const int64_t pixels = int64_t{width} * height;
  // Raw data must fit in the file; run-length data covers at most 128 pixels per packet byte.
  const int64_t left = static_cast<int64_t>(rd.Left());
  if (depth == 1) {
    if ((int64_t{width} + 7) / 8 * height > left) return CodecStatus::Truncated;
  } else if (!rle ? pixels * bytesPerPixel > left : pixels > left * 128) {
    return CodecStatus::Truncated;
  }
  const bool oneBit = depth == 1;
  if (!qmcodec::AllocateOutput(bmp, width, height, oneBit ? ie1g : ie24RGB))
    return CodecStatus::TooLarge;
  // Alpha comes from 32-bit true colour or 32-bit map entries only when the descriptor declares
  // alpha bits. 16-bit gray always carries it in its second byte.
  const bool hasAlpha =
      !oneBit && ((kind == 2 && depth == 32 && alphaBits > 0) || (kind == 3 && depth == 16) ||
                  (kind == 1 && alphaBits > 0 && cmapEntryBits == 32));
  TIEBitmap* alpha = hasAlpha ? bmp.AlphaChannel() : nullptr;

  const bool topDown = descriptor & 0x20;
  const bool rightToLeft = descriptor & 0x10;
  TRowProgress rp(progress, height);
  // Without bit 5 the file stores rows bottom-up, so file row 0 lands on bitmap row height-1.
  auto rowOf = [&](int fileRow) { return topDown ? fileRow : height - 1 - fileRow; };

  if (oneBit) {
    const size_t rowBytes = (width + 7) / 8;
    for (int r = 0; r < height; ++r) {
      auto src = rd.Bytes(rowBytes);
      if (!rd.Ok()) return CodecStatus::Truncated;
      uint8_t* dst = bmp.ScanLine(rowOf(r));
      for (int x = 0; x < width; ++x) {
        const int sx = rightToLeft ? width - 1 - x : x;
        if (src[sx >> 3] & (0x80 >> (sx & 7))) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      rp.Row(r);
    }
    return CodecStatus::Ok;
  }

  auto decodePixel = [&](const uint8_t* p) {
    TPixel px;
    switch (kind) {
      case 1: {
        uint32_t index = bytesPerPixel == 2 ? p[0] | p[1] << 8 : p[0];
        // Unsigned subtraction makes an index below cmapFirst wrap to a huge value. For example,
        // index 5 with cmapFirst 16 fails the bounds test and leaves the default pixel with alpha
        // 255.
        index -= cmapFirst;
        if (index < cmap.size()) px = cmap[index];
        break;
      }
      case 2:
        if (bytesPerPixel == 2) {
          // 5-5-5; the attribute bit is commonly unset in opaque files, so it is not alpha.
          const uint32_t v = p[0] | p[1] << 8;
          px.c = TRGB{Widen5(v & 31), Widen5((v >> 5) & 31), Widen5((v >> 10) & 31)};
        } else {
          px.c = TRGB{p[0], p[1], p[2]};
          if (bytesPerPixel == 4 && alphaBits > 0) px.a = p[3];
        }
        break;
      default:
        px.c = TRGB{p[0], p[0], p[0]};
        if (bytesPerPixel == 2) px.a = p[1];
        break;
    }
    return px;
  };

  // Pixels arrive in file order; a run-length packet may continue into the next row.
  int runLeft = 0, rawLeft = 0;
  TPixel runPixel;
  for (int r = 0; r < height; ++r) {
    const int y = rowOf(r);
    TRGB* dst = reinterpret_cast<TRGB*>(bmp.ScanLine(y));
    uint8_t* adst = alpha ? alpha->ScanLine(y) : nullptr;
    for (int i = 0; i < width; ++i) {
      TPixel px;
      if (!rle) {
        auto b = rd.Bytes(bytesPerPixel);
        if (!rd.Ok()) return CodecStatus::Truncated;
        px = decodePixel(b.data());
      } else {
        // A new packet header is read only when the previous packet is used up, which may be in
        // the middle of a row or on the row before.
        if (runLeft == 0 && rawLeft == 0) {
          const uint8_t h = rd.U8();
          if (!rd.Ok()) return CodecStatus::Truncated;
          if (h & 0x80) {
            auto b = rd.Bytes(bytesPerPixel);
            if (!rd.Ok()) return CodecStatus::Truncated;
            runPixel = decodePixel(b.data());
            // The low seven bits hold the count minus one, so 0x85 is a run of 6 copies of one
            // pixel and 0x05 is 6 raw pixels.
            runLeft = (h & 0x7F) + 1;
          } else {
            rawLeft = (h & 0x7F) + 1;
          }
        }
        if (runLeft > 0) {
          px = runPixel;
          --runLeft;
        } else {
          auto b = rd.Bytes(bytesPerPixel);
          if (!rd.Ok()) return CodecStatus::Truncated;
          px = decodePixel(b.data());
          --rawLeft;
        }
      }
      const int x = rightToLeft ? width - 1 - i : i;
      dst[x] = px.c;
      if (adst) adst[x] = px.a;
    }
    rp.Row(r);
  }
  if (alpha) alpha->SyncFull();
  return CodecStatus::Ok;
}

/*
 * Decodes one image of an icon or cursor file. ReadIco and ReadCur share ReadIconFile, which
 * checks the six-byte header, picks directory entry IMAGEINDEX and bounds its data, then passes it
 * to ReadPng when it starts with the PNG signature and to ReadDib otherwise. ReadDib fills colour
 * in one pass, then sets alpha in a second pass from the 32-bit alpha bytes or the AND mask.
 */
#include <cstring>

#include "io/codecs/common/byte_io.h"
#include "io/codecs/ico/ico_codec.h"
#include "io/codecs/png/png_codec.h"

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Reads a DIB with no file header: information header, optional palette, bottom-up colour rows
// padded to four bytes, then a one-bit AND mask padded the same way.
CodecStatus ReadDib(std::span<const uint8_t> dib, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress) {
  qmcodec::TByteReader rd(dib);
  const uint32_t headerSize = rd.U32LE();
  const int32_t width = static_cast<int32_t>(rd.U32LE());
  const int32_t height2 = static_cast<int32_t>(rd.U32LE());
  rd.U16LE();
  const uint16_t bitCount = rd.U16LE();
  const uint32_t compression = rd.U32LE();
  rd.Skip(12);
  uint32_t colorsUsed = rd.U32LE();
  if (!rd.Ok() || headerSize < 40 || headerSize > dib.size()) return CodecStatus::BadHeader;
  // The height counts the colour rows and the mask rows together.
  const int64_t height = height2 / 2;
  // A negative stored height is rejected along with zero, and so is a stored height of 1, which
  // halves to 0.
  if (width <= 0 || height <= 0) return CodecStatus::BadHeader;
  if (compression != 0 && compression != 3) return CodecStatus::Unsupported;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32)
    return CodecStatus::Unsupported;
  rd.Seek(headerSize);
  std::vector<TRGB> palette;
  if (bitCount <= 8) {
    const uint32_t maxColors = 1u << bitCount;
    // With colorsUsed 0 or too large the full table is read: 16 entries, 64 bytes, for a 4-bit
    // image.
    if (colorsUsed == 0 || colorsUsed > maxColors) colorsUsed = maxColors;
    auto raw = rd.Bytes(uint64_t{colorsUsed} * 4);
    if (!rd.Ok()) return CodecStatus::Truncated;
    // The palette always has 1 << bitCount entries, so any index a pixel can hold stays inside it
    // even when the file lists fewer colours.
    palette.resize(maxColors);
    for (uint32_t i = 0; i < colorsUsed; ++i)
      palette[i] = TRGB{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
  } else if (compression == 3) {
    rd.Skip(12);  // 16 and 32-bit bit fields: read as the standard 5-5-5 and 8-8-8 layouts
  }
  // A 20-pixel row at 4 bits takes (80 + 31) / 32 * 4 = 12 bytes; its mask row takes (20 + 31) /
  // 32 * 4 = 4 bytes.
  const int64_t rowLen = (int64_t{width} * bitCount + 31) / 32 * 4;
  const int64_t maskLen = (int64_t{width} + 31) / 32 * 4;
  int64_t colourBytes = 0;
  if (!CheckedMul(rowLen, height, colourBytes)) return CodecStatus::TooLarge;
  if (colourBytes > static_cast<int64_t>(rd.Left())) return CodecStatus::Truncated;
  // Some writers leave the mask out; it then counts as fully opaque.
  const bool hasMask = static_cast<int64_t>(rd.Left()) - colourBytes >= maskLen * height;

  params.WIDTH = width;
  params.HEIGHT = static_cast<int32_t>(height);
  params.BITSPERSAMPLE = bitCount <= 8 ? bitCount : 8;
  params.SAMPLESPERPIXEL = bitCount <= 8 ? 1 : (bitCount == 32 ? 4 : 3);
  params.COLORMAP = palette;  // empty for the direct-colour depths
  if (!qmcodec::AllocateOutput(bmp, width, height, ie24RGB)) return CodecStatus::TooLarge;
  TIEBitmap* alpha = bmp.AlphaChannel();

  const size_t colourStart = rd.Pos();
  const size_t maskStart = colourStart + static_cast<size_t>(colourBytes);
  bool anyAlpha = false;
  TRowProgress rp(progress, height);
  for (int64_t r = 0; r < height; ++r) {
    // Rows are stored bottom-up.
    const int y = static_cast<int>(height - 1 - r);
    const uint8_t* s = dib.data() + colourStart + r * rowLen;
    TRGB* d = reinterpret_cast<TRGB*>(bmp.ScanLine(y));
    uint8_t* a = alpha->ScanLine(y);
    for (int x = 0; x < width; ++x) {
      a[x] = 255;
      switch (bitCount) {
        case 1:
        case 4:
        case 8: {
          const int bitPos = x * bitCount;
          // Pixels fill each byte from the high bits down: at 4 bits, x = 3 has bitPos 12, reads
          // byte 1 and shifts by 8 - 4 - 4 = 0, so it takes the low nibble.
          const int index =
              (s[bitPos >> 3] >> (8 - bitCount - (bitPos & 7))) & ((1 << bitCount) - 1);
          d[x] = palette[index];
          break;
        }
        case 16: {
          const uint32_t v = s[2 * x] | s[2 * x + 1] << 8;
          // Bits 0-4, 5-9 and 10-14 are scaled from 0..31 to 0..255 with rounding, so 31 gives 255
          // and 16 gives 132; bit 15 is ignored.
          auto w5 = [](uint32_t c) { return static_cast<uint8_t>((c * 255 + 15) / 31); };
          d[x] = TRGB{w5(v & 31), w5((v >> 5) & 31), w5((v >> 10) & 31)};
          break;
        }
        case 24:
          d[x] = TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]};
          break;
        default:
          d[x] = TRGB{s[4 * x], s[4 * x + 1], s[4 * x + 2]};
          a[x] = s[4 * x + 3];
          anyAlpha = anyAlpha || a[x] != 0;
          break;
      }
    }
    rp.Row(r);
  }
  // A 32-bit image whose alpha bytes are all 0 carries no alpha: its AND mask decides.
  const bool useMask = hasMask && (bitCount != 32 || !anyAlpha);
  for (int64_t r = 0; r < height; ++r) {
    const int y = static_cast<int>(height - 1 - r);
    uint8_t* a = alpha->ScanLine(y);
    // Without the mask, alpha stays as the first pass left it, except that all-zero 32-bit alpha
    // becomes fully opaque instead of fully transparent.
    if (!useMask) {
      if (bitCount == 32 && !anyAlpha) std::memset(a, 255, static_cast<size_t>(width));
      continue;
    }
    const uint8_t* m = dib.data() + maskStart + r * maskLen;
    // A set mask bit, most significant bit first, makes the pixel transparent and replaces any
    // alpha from the first pass.
    for (int x = 0; x < width; ++x) a[x] = (m[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
  }
  alpha->SyncFull();
  if (alpha->Full()) bmp.RemoveAlphaChannel();
  return CodecStatus::Ok;
}

CodecStatus ReadIconFile(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                         const TCodecProgress& progress, bool cursor) {
  qmcodec::TByteReader rd(data);
  const uint16_t reserved = rd.U16LE();
  const uint16_t type = rd.U16LE();
  const uint16_t count = rd.U16LE();
  // Type 1 is an icon and 2 a cursor; some writers put 1 into cursor files, so either is taken.
  if (!rd.Ok() || reserved != 0 || (type != 1 && type != 2)) return CodecStatus::BadHeader;
  if (count == 0 || count > kIcoMaxImages) return CodecStatus::BadHeader;
  if (rd.Left() < size_t{count} * 16) return CodecStatus::Truncated;
  // The count is stored before IMAGEINDEX is checked, so it is set even when the index is out of
  // range.
  params.SetImageCount(count);
  const int32_t index = params.IMAGEINDEX;
  if (index < 0 || index >= count) return CodecStatus::BadHeader;
  rd.Skip(static_cast<uint64_t>(index) * 16);
  // These four bytes are width, height, colour count and reserved; the two words after them are
  // read as the cursor hotspot.
  rd.Skip(4);
  const uint16_t hotX = rd.U16LE(), hotY = rd.U16LE();
  const uint32_t size = rd.U32LE();
  const uint32_t offset = rd.U32LE();
  if (!rd.Ok() || offset >= data.size()) return CodecStatus::BadHeader;
  // A size that cannot be right (past the end, or too small for any image) is replaced by the rest
  // of the file; the decoder stays within it.
  const size_t avail = data.size() - offset;
  // An entry at offset 100 of a 1000-byte file that claims 5000 bytes reads the remaining 900.
  const auto image = data.subspan(offset, size >= 40 && size <= avail ? size : avail);
  if (cursor && type == 2) {
    params.CUR_XHOTSPOT = hotX;
    params.CUR_YHOTSPOT = hotY;
  }
  if (image.size() >= 8 && std::memcmp(image.data(), kPngSignature, 8) == 0) {
    // ReadPng fills params itself, so the image count and hotspot set here are saved and put back
    // after it.
    const int32_t xhot = params.CUR_XHOTSPOT, yhot = params.CUR_YHOTSPOT;
    const int32_t imageCount = params.IMAGECOUNT;
    const CodecStatus st = ReadPng(image, bmp, params, progress);
    params.SetImageCount(imageCount);
    params.CUR_XHOTSPOT = xhot;
    params.CUR_YHOTSPOT = yhot;
    return st;
  }
  return ReadDib(image, bmp, params, progress);
}

}  // namespace

CodecStatus ReadIco(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress) {
  return ReadIconFile(data, bmp, params, progress, false);
}

CodecStatus ReadCur(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress) {
  return ReadIconFile(data, bmp, params, progress, true);
}

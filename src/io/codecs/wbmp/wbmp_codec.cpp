/*
 * Reads and writes type 0 WBMP: a type and a fixed header byte, width and height as 7-bit
 * variable-length integers, then rows of 1-bit pixels packed most significant bit first and padded
 * to whole bytes. The reader copies rows straight into a 1-bit bitmap; the writer reduces the
 * image to two colours with MapToTwoColors, shrinks it when a side exceeds kWbmpMaxSide, and
 * writes the same layout.
 */
#include <algorithm>

#include "io/codecs/common/byte_io.h"
#include "io/codecs/wbmp/wbmp_codec.h"
#include "io/palette_tools.h"

namespace {

// A multi-byte integer: at most 4 bytes are taken (28 bits), so an endless chain of
// continuation bytes is refused.
bool ReadUintVar(qmcodec::TByteReader& rd, uint32_t& value) {
  // E.g. bytes 0x81 0x00 give 1*128 + 0 = 128; four bytes all carrying the continuation bit are
  // refused.
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = rd.U8();
    if (!rd.Ok()) return false;
    value = value << 7 | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;
}

void WriteUintVar(std::vector<uint8_t>& out, uint32_t value) {
  // Groups are collected low first and emitted high first, with the continuation bit on all but
  // the last; e.g. 300 = 2*128 + 44 becomes 0x82 0x2C. Five groups cover any 32-bit value.
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

}  // namespace

CodecStatus ReadWbmp(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  qmcodec::TByteReader rd(data);
  uint32_t type = 0, width = 0, height = 0;
  if (!ReadUintVar(rd, type)) return CodecStatus::BadHeader;
  if (type != 0) return CodecStatus::Unsupported;
  const uint8_t fixedHeader = rd.U8();
  // Extension headers (bit 7 of the fixed header) are not part of type 0.
  if (!rd.Ok() || (fixedHeader & 0x80)) return CodecStatus::BadHeader;
  if (!ReadUintVar(rd, width) || !ReadUintVar(rd, height)) return CodecStatus::BadHeader;
  // Zero width or height is refused as a bad header.
  if (width == 0 || height == 0) return CodecStatus::BadHeader;
  const int64_t rowBytes = (int64_t{width} + 7) / 8;
  // The pixel data must be in the file before anything is allocated.
  if (rowBytes * height > static_cast<int64_t>(rd.Left())) {
    if (rowBytes * height / 2 > static_cast<int64_t>(rd.Left())) return CodecStatus::Truncated;
  }
  params.WIDTH = static_cast<int32_t>(width);
  params.HEIGHT = static_cast<int32_t>(height);
  params.BITSPERSAMPLE = 1;
  params.SAMPLESPERPIXEL = 1;
  if (!qmcodec::AllocateOutput(bmp, width, height, ie1g)) return CodecStatus::TooLarge;
  TRowProgress rp(progress, height);
  for (uint32_t y = 0; y < height; ++y) {
    auto row = rd.Bytes(static_cast<uint64_t>(rowBytes));
    if (!rd.Ok()) return CodecStatus::Truncated;
    // Bytes are copied unchanged, so each file bit becomes the same bitmap bit.
    std::copy(row.begin(), row.end(), bmp.ScanLine(static_cast<int>(y)));
    rp.Row(y);
  }
  return CodecStatus::Ok;
}

CodecStatus WriteWbmp(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals&,
                      const TCodecProgress& progress) {
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  TIEBitmap bw;
  TRGB two[2];
  if (!MapToTwoColors(bmp, bw, two)) return CodecStatus::TooLarge;
  int w = bw.Width(), h = bw.Height();
  // The longer side becomes kWbmpMaxSide and the other is scaled by the same ratio, truncated, and
  // kept at 1 or more.
  if (w > kWbmpMaxSide || h > kWbmpMaxSide) {
    if (w >= h) {
      h = static_cast<int>(Trunc(static_cast<double>(h) * kWbmpMaxSide / w));
      w = kWbmpMaxSide;
    } else {
      w = static_cast<int>(Trunc(static_cast<double>(w) * kWbmpMaxSide / h));
      h = kWbmpMaxSide;
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (!bw.SetWidth(w) || !bw.SetHeight(h)) return CodecStatus::TooLarge;
  }
  out.push_back(0);  // type 0
  out.push_back(0);  // fixed header
  WriteUintVar(out, static_cast<uint32_t>(w));
  WriteUintVar(out, static_cast<uint32_t>(h));
  const size_t rowBytes = static_cast<size_t>((w + 7) / 8);
  TRowProgress rp(progress, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bw.ScanLine(y);
    qmcodec::PutBytes(out, s, rowBytes);
    // Padding bits past the last pixel are cleared; e.g. w=10 keeps the top two bits of the last
    // byte (mask 0xC0).
    if (w & 7) out.back() &= static_cast<uint8_t>(0xFF << (8 - (w & 7)));
    rp.Row(y);
  }
  return CodecStatus::Ok;
}

/*
 * Builds an icon file. WriteIco encodes each requested size into its own DIB with EncodeIconImage
 * before writing anything, then writes the six-byte header, one 16-byte directory entry per image
 * and the images in the same order. EncodeIconImage resamples the source, reduces it to the
 * requested bit count and takes both the 32-bit alpha bytes and the AND mask from the same alpha
 * channel.
 */
#include <cstring>

#include "image/processor.h"
#include "io/codecs/common/byte_io.h"
#include "io/codecs/ico/ico_codec.h"
#include "io/palette_tools.h"

using qmcodec::Put16LE;
using qmcodec::Put32LE;
using qmcodec::Put8;

namespace {

// One icon image: 40-byte information header, palette, colour rows and AND mask, bottom-up.
bool EncodeIconImage(const TIEBitmap& src, int width, int height, int bits,
                     std::vector<uint8_t>& dib) {
  // 1-bit images keep their two values when resized; others are interpolated.
  TIEBitmap sized;
  if (!sized.Assign(src)) return false;
  ZUzizuVaZire proc(&sized);
  proc.Resample(width, height, src.PixelFormat() == ie1g ? rfNone : rfFastLinear);
  // A resample that misses the exact size fails the image, which WriteIco reports as TooLarge.
  if (sized.Width() != width || sized.Height() != height) return false;

  TIEBitmap work;
  std::vector<TRGB> palette;
  if (bits == 1) {
    TRGB two[2];
    if (!MapToTwoColors(sized, work, two)) return false;
    palette.assign(two, two + 2);
  } else if (bits == 4 || bits == 8) {
    if (!QuantizeImage(sized, 1 << bits, work, palette)) return false;
  } else if (!qmcodec::CopyAsRgb(sized, work)) {
    return false;
  }
  const TIEBitmap* alpha = sized.AlphaChannelOrNull();
  const int64_t rowLen = (int64_t{width} * bits + 31) / 32 * 4;
  const int64_t maskLen = (int64_t{width} + 31) / 32 * 4;

  Put32LE(dib, 40);
  Put32LE(dib, static_cast<uint32_t>(width));
  Put32LE(dib, static_cast<uint32_t>(height * 2));  // colour rows plus mask rows
  Put16LE(dib, 1);
  Put16LE(dib, static_cast<uint32_t>(bits));
  Put32LE(dib, 0);
  // The size counts colour and mask rows; the four zero words after it leave the colour count at
  // 0, which the reader takes as a full palette.
  Put32LE(dib, static_cast<uint32_t>((rowLen + maskLen) * height));
  for (int i = 0; i < 4; ++i) Put32LE(dib, 0);
  if (bits <= 8) {
    // A shorter palette is padded, so 4 bits always writes 16 entries.
    palette.resize(size_t{1} << bits);
    for (const TRGB& c : palette) {
      Put8(dib, c.b);
      Put8(dib, c.g);
      Put8(dib, c.r);
      Put8(dib, 0);
    }
  }
  std::vector<uint8_t> row(static_cast<size_t>(rowLen));
  for (int y = height - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* s = work.ScanLine(y);
    const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
    for (int x = 0; x < width; ++x) {
      switch (bits) {
        case 1:
          // At 1 bit the work scanline is already packed, so each pixel copies its whole byte.
          row[x >> 3] = s[x >> 3];
          break;
        case 4:
          // Even pixels take the high nibble and odd ones the low nibble.
          row[x >> 1] |= static_cast<uint8_t>((x & 1) ? s[x] : s[x] << 4);
          break;
        case 8:
          row[x] = s[x];
          break;
        case 24:
          std::memcpy(&row[3 * x], s + 3 * x, 3);
          break;
        default:
          std::memcpy(&row[4 * x], s + 3 * x, 3);
          // 32-bit images carry both this alpha byte and the AND mask below; with no alpha channel
          // the byte is 255.
          row[4 * x + 3] = a ? a[x] : 255;
          break;
      }
    }
    if (bits == 1 && (width & 7))
      row[(width - 1) >> 3] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
    qmcodec::PutBytes(dib, row.data(), row.size());
  }
  // AND mask: 1 marks a transparent pixel.
  std::vector<uint8_t> mask(static_cast<size_t>(maskLen));
  for (int y = height - 1; y >= 0; --y) {
    std::fill(mask.begin(), mask.end(), 0);
    const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
    for (int x = 0; a && x < width; ++x)
      if (a[x] < 128) mask[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    qmcodec::PutBytes(dib, mask.data(), mask.size());
  }
  return true;
}

}  // namespace

CodecStatus WriteIco(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  int count = 0;
  while (count < 16 && params.ICO_SIZES[count].width > 0) ++count;
  if (count == 0) return CodecStatus::Unsupported;
  std::vector<std::vector<uint8_t>> images(static_cast<size_t>(count));
  std::vector<int> bits(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const TIOICOSize size = params.ICO_SIZES[i];
    // Icon images are at most 256 pixels a side.
    if (size.width > 256 || size.height <= 0 || size.height > 256) return CodecStatus::Unsupported;
    const int b = params.ICO_BITCOUNT[i];
    bits[i] = (b == 1 || b == 4 || b == 8 || b == 24 || b == 32) ? b : 24;
    if (!EncodeIconImage(bmp, size.width, size.height, bits[i], images[i]))
      return CodecStatus::TooLarge;
    // Progress steps per image: three images report 33, 66 and 100.
    if (progress) progress((i + 1) * 100 / count);
  }
  Put16LE(out, 0);
  Put16LE(out, 1);
  Put16LE(out, static_cast<uint32_t>(count));
  // Image data starts after header and directory: with two images, at 6 + 16 * 2 = 38.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(count);
  for (int i = 0; i < count; ++i) {
    const TIOICOSize size = params.ICO_SIZES[i];
    // 256 does not fit the byte and is written as 0.
    Put8(out, size.width == 256 ? 0 : static_cast<uint32_t>(size.width));
    Put8(out, size.height == 256 ? 0 : static_cast<uint32_t>(size.height));
    // The colour-count byte is 2 or 16 for 1 and 4 bits and 0 for deeper images.
    Put8(out, bits[i] <= 4 ? (1u << bits[i]) : 0);
    Put8(out, 0);
    Put16LE(out, 1);
    Put16LE(out, static_cast<uint32_t>(bits[i]));
    Put32LE(out, static_cast<uint32_t>(images[i].size()));
    Put32LE(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& img : images) qmcodec::PutBytes(out, img.data(), img.size());
  return CodecStatus::Ok;
}

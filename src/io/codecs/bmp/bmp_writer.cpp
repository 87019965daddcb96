/*
 * Encodes a TIEBitmap as a BMP file in memory. EncodeBmp picks the depth from the options and
 * converts a working copy to two colours, a quantised palette or RGB when the depth needs it. It
 * writes the headers with placeholder sizes, then the palette, then the rows bottom-up, either
 * packed or through EncodeRleRow. Last, it patches the file and image sizes. WriteBmp turns the
 * parameter record into TBmpWriteOptions and stores the palette it wrote back as the colour map.
 */
#include <algorithm>
#include <cstring>

#include "io/codecs/bmp/bmp_codec.h"
#include "io/codecs/common/byte_io.h"
#include "io/palette_tools.h"

namespace {

// Dots per inch become pixels per metre, rounded half to even: 300 dpi gives 11811, and 72 dpi
// gives 2835.
int PixelsPerMetre(int dpi) {
  return static_cast<int>(RoundEvenInt(dpi / 2.54 * 100.0));
}

// One row of palette indices (one byte each) as RLE8 or RLE4, ending with end-of-line. Runs of
// three or more equal pixels become encoded runs; other stretches of three or more become
// absolute runs (padded to 16 bits); shorter leftovers become runs of one.
void EncodeRleRow(const uint8_t* idx, int width, bool four, std::vector<uint8_t>& out) {
  // Counts the equal pixels starting at i, capped at 255 because the count is a single byte.
  auto runAt = [&](int i) {
    int run = 1;
    while (i + run < width && run < 255 && idx[i + run] == idx[i]) ++run;
    return run;
  };
  // An RLE4 run byte holds two nibbles; repeating the index in both keeps the run one colour, so
  // 0x3 becomes 0x33.
  auto runValue = [&](uint8_t v) { return four ? static_cast<uint8_t>(v << 4 | v) : v; };
  // The row 1,2,5,5,5,5,7 becomes (1,1) (1,2) (4,5) (1,7) and then the end-of-line code 0,0.
  int i = 0;
  while (i < width) {
    const int run = runAt(i);
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(runValue(idx[i]));
      i += run;
      continue;
    }
    int j = i;
    while (j < width && j - i < 255 && runAt(j) < 3) ++j;
    const int len = j - i;
    // After a zero byte, counts 0 to 2 mean end-of-line, end-of-bitmap and delta, so an absolute
    // run needs at least 3 pixels; shorter stretches go out as runs of one.
    if (len < 3) {
      for (int k = i; k < j; ++k) {
        out.push_back(1);
        out.push_back(runValue(idx[k]));
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(len));
      size_t bytes = 0;
      if (four) {
        for (int k = 0; k < len; k += 2) {
          // RLE4 absolute data packs two indices per byte, high nibble first; an odd count leaves
          // the last low nibble 0.
          const uint8_t hi = idx[i + k], lo = k + 1 < len ? idx[i + k + 1] : 0;
          out.push_back(static_cast<uint8_t>(hi << 4 | (lo & 15)));
          ++bytes;
        }
      } else {
        out.insert(out.end(), idx + i, idx + j);
        bytes = static_cast<size_t>(len);
      }
      // Absolute data must end on a 16-bit boundary.
      if (bytes & 1) out.push_back(0);
    }
    i = j;
  }
  out.push_back(0);
  out.push_back(0);
}

}  // namespace

CodecStatus EncodeBmp(std::vector<uint8_t>& out, const TIEBitmap& bmp,
                      const TBmpWriteOptions& options, const TCodecProgress& progress,
                      std::vector<TRGB>* colorMap) {
  out.clear();
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  const int width = bmp.Width(), height = bmp.Height();
  int depth = 24;
  // bitsPerSample 8 with samplesPerPixel 3 gives 24 bits, or 32 when the bitmap has an alpha
  // channel.
  if (options.bitsPerSample == 1)
    depth = 1;
  else if (options.bitsPerSample == 4)
    depth = 4;
  else if (options.samplesPerPixel == 1)
    depth = 8;
  else if (bmp.HasAlphaChannel())
    depth = 32;
  const bool os2v1 = options.headerKind == TBmpHeaderKind::Os2v1;
  // The 12-byte OS/2 header has no compression field, so RLE cannot be stored there.
  const bool rle = options.rle && (depth == 4 || depth == 8) && !os2v1;
  // The 12-byte header stores width and height in 16 bits.
  if (os2v1 && (width > 0xFFFF || height > 0xFFFF)) return CodecStatus::TooLarge;

  // The working copy in the form the depth needs.
  TIEBitmap work;
  std::vector<TRGB> palette;
  if (depth == 1) {
    TRGB two[2];
    if (!MapToTwoColors(bmp, work, two)) return CodecStatus::TooLarge;
    palette.assign(two, two + 2);
  } else if (depth <= 8) {
    std::vector<TRGB> colors;
    if (!QuantizeImage(bmp, 1 << depth, work, colors)) return CodecStatus::TooLarge;
    palette = colors;
    // The quantiser may return fewer colours, so the table is padded to all 16 or 256 entries.
    // This keeps the header count and offBits in step with what is written.
    palette.resize(size_t{1} << depth);
  } else if (bmp.PixelFormat() != ie24RGB) {
    if (!MakeRgbCopy(bmp, work)) return CodecStatus::TooLarge;
  }
  // Only a 24-bit RGB source written at depth 24 or 32 is read directly; every other case reads
  // the converted copy.
  const TIEBitmap& pixels = bmp.PixelFormat() == ie24RGB && depth > 8 ? bmp : work;
  if (colorMap) *colorMap = palette;

  // A width of 10 at 4 bits gives (40+31)/32*4 = 8 bytes per row.
  const int64_t stride = (int64_t{width} * depth + 31) / 32 * 4;
  int64_t imageBytes = 0;
  // The image size must fit the 32-bit size fields of the headers.
  if (!CheckedMul(stride, height, imageBytes) || imageBytes > 0xFFFFFFF0LL)
    return CodecStatus::TooLarge;
  const uint32_t infoSize = os2v1 ? 12 : (options.headerKind == TBmpHeaderKind::Os2v2 ? 64 : 40);
  const uint32_t entrySize = os2v1 ? 3 : 4;
  // An 8-bit file with a 40-byte header gives offBits of 14 + 40 + 256*4 = 1078.
  const uint32_t offBits = 14 + infoSize + static_cast<uint32_t>(palette.size()) * entrySize;
  out.reserve(offBits + static_cast<size_t>(rle ? imageBytes / 2 : imageBytes));

  qmcodec::Put8(out, 'B');
  qmcodec::Put8(out, 'M');
  qmcodec::Put32LE(out, 0);  // file size, patched at the end
  qmcodec::Put32LE(out, 0);
  qmcodec::Put32LE(out, offBits);
  qmcodec::Put32LE(out, infoSize);
  if (os2v1) {
    qmcodec::Put16LE(out, static_cast<uint32_t>(width));
    qmcodec::Put16LE(out, static_cast<uint32_t>(height));
    qmcodec::Put16LE(out, 1);
    qmcodec::Put16LE(out, static_cast<uint32_t>(depth));
  } else {
    qmcodec::Put32LE(out, static_cast<uint32_t>(width));
    qmcodec::Put32LE(out, static_cast<uint32_t>(height));
    qmcodec::Put16LE(out, 1);
    qmcodec::Put16LE(out, static_cast<uint32_t>(depth));
    // 1 marks RLE8 and 2 marks RLE4, the same values the reader checks.
    qmcodec::Put32LE(out, rle ? (depth == 8 ? 1 : 2) : 0);
    qmcodec::Put32LE(out, 0);  // image size, patched at the end
    qmcodec::Put32LE(out, static_cast<uint32_t>(PixelsPerMetre(options.dpiX)));
    qmcodec::Put32LE(out, static_cast<uint32_t>(PixelsPerMetre(options.dpiY)));
    qmcodec::Put32LE(out, static_cast<uint32_t>(palette.size()));
    qmcodec::Put32LE(out, 0);
    // The 64-byte OS/2 header has 24 more bytes, written as zeros.
    if (infoSize == 64) out.insert(out.end(), 24, 0);
  }
  for (const TRGB& c : palette) {
    qmcodec::Put8(out, c.b);
    qmcodec::Put8(out, c.g);
    qmcodec::Put8(out, c.r);
    if (!os2v1) qmcodec::Put8(out, 0);
  }

  TRowProgress rowProgress(progress, height);
  const TIEBitmap* alpha = bmp.AlphaChannelOrNull();
  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  std::vector<uint8_t> indices;
  for (int fr = 0; fr < height; ++fr) {
    // The height is always stored positive, so rows go out bottom-up.
    const int y = height - 1 - fr;
    const uint8_t* src = pixels.ScanLine(y);
    if (rle) {
      EncodeRleRow(src, width, depth == 4, out);
      rowProgress.Row(fr);
      continue;
    }
    std::fill(row.begin(), row.end(), 0);
    switch (depth) {
      case 1: {
        const int bytes = (width + 7) / 8;
        std::memcpy(row.data(), src, static_cast<size_t>(bytes));
        // Clears the bits past the width in the last byte: a width of 10 keeps 0xFF00 >> 2, which
        // is 0xC0 as a byte, so only the top two bits remain.
        if (width % 8) row[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
        break;
      }
      case 4:
        for (int x = 0; x < width; ++x)
          row[x / 2] |= static_cast<uint8_t>((src[x] & 15) << (x % 2 == 0 ? 4 : 0));
        break;
      case 8:
        std::memcpy(row.data(), src, static_cast<size_t>(width));
        break;
      case 24:
        std::memcpy(row.data(), src, static_cast<size_t>(width) * 3);
        break;
      default: {
        // Alpha is stored only when handleTransparency is set; otherwise the fourth byte is 255.
        const uint8_t* a = options.handleTransparency && alpha ? alpha->ScanLine(y) : nullptr;
        for (int x = 0; x < width; ++x) {
          std::memcpy(&row[x * 4], src + x * 3, 3);
          row[x * 4 + 3] = a ? a[x] : 255;
        }
      }
    }
    qmcodec::PutBytes(out, row.data(), row.size());
    rowProgress.Row(fr);
  }
  // The end-of-bitmap code follows the last row's end-of-line code.
  if (rle) {
    out.push_back(0);
    out.push_back(1);
  }
  if (out.size() > 0xFFFFFFFFull) return CodecStatus::TooLarge;
  qmcodec::Patch32LE(out, 2, static_cast<uint32_t>(out.size()));
  // Offset 34 is the image size field of the larger headers; the 12-byte header has no such field.
  if (!os2v1) qmcodec::Patch32LE(out, 14 + 20, static_cast<uint32_t>(out.size() - offBits));
  return CodecStatus::Ok;
}

CodecStatus WriteBmp(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  TBmpWriteOptions options;
  options.bitsPerSample = params.BITSPERSAMPLE;
  options.samplesPerPixel = params.SAMPLESPERPIXEL;
  switch (params.BMP_VERSION) {
    case ioBMP_BM:
      options.headerKind = TBmpHeaderKind::Windows;
      break;
    case ioBMP_BMOS2V1:
      options.headerKind = TBmpHeaderKind::Os2v1;
      break;
    case ioBMP_BMOS2V2:
      options.headerKind = TBmpHeaderKind::Os2v2;
      break;
    default:
      options.headerKind = TBmpHeaderKind::Windows3;
      break;
  }
  options.rle = params.BMP_COMPRESSION == ioBMP_RLE;
  options.handleTransparency = params.BMP_HANDLETRANSPARENCY;
  options.dpiX = params.DPIX;
  options.dpiY = params.DPIY;
  std::vector<TRGB> colorMap;
  const CodecStatus st = EncodeBmp(out, bmp, options, progress, &colorMap);
  // The colour map changes only on success and only when a palette was written (depths 1, 4 and
  // 8).
  if (st == CodecStatus::Ok && !colorMap.empty()) params.COLORMAP = colorMap;
  return st;
}

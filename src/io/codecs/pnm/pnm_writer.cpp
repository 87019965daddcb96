/*
 * Writes a bitmap into a byte vector as a binary PNM image. It picks P4, P5 or P6 from the pixel
 * format and the requested depth pair, writes a text header with optional comment lines, then
 * emits the rows top to bottom and reports each row to the progress callback. One-bit output goes
 * through a two-colour mapping. 48-bit RGB is written directly, and every other format is first
 * copied as 24-bit RGB.
 */
#include <string>

#include "io/codecs/common/byte_io.h"
#include "io/palette_tools.h"
#include "io/codecs/pnm/pnm_codec.h"

using qmcodec::Put8;

CodecStatus WritePnm(std::vector<uint8_t>& out, const TIEBitmap& bmp, const TPnmWriteOptions& opt,
                     const TCodecProgress& progress) {
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  // The variant follows the depth pair and the image, never the extension.
  const bool blackWhite =
      bmp.PixelFormat() == ie1g || (opt.bitsPerSample == 1 && opt.samplesPerPixel == 1);
  // Gray needs exactly 8 bits and 1 sample. Any other request that is neither black-and-white nor
  // wide falls to 8-bit P6.
  const bool gray = !blackWhite && opt.bitsPerSample == 8 && opt.samplesPerPixel == 1;
  const bool wide =
      !blackWhite && !gray &&
      (bmp.PixelFormat() == ie48RGB || (opt.bitsPerSample == 16 && opt.samplesPerPixel == 3));
  const char* magic = blackWhite ? "P4" : (gray ? "P5" : "P6");

  std::string header = std::string(magic) + " ";
  for (const std::string& line : opt.comments) header += "\n# " + line + "\n";
  header += std::to_string(bmp.Width()) + " " + std::to_string(bmp.Height());
  // P4 has no maximum-value field, and 65535 makes each sample two bytes.
  if (!blackWhite) header += wide ? " 65535" : " 255";
  header += "\n";
  qmcodec::PutText(out, header);

  TRowProgress rp(progress, bmp.Height());
  const int w = bmp.Width();
  if (blackWhite) {
    TIEBitmap bw;
    TRGB colors[2];
    if (!MapToTwoColors(bmp, bw, colors)) return CodecStatus::TooLarge;
    const int rowBytes = (w + 7) / 8;
    for (int y = 0; y < bw.Height(); ++y) {
      const uint8_t* s = bw.ScanLine(y);
      // PBM: 1 is black, our buffer's 1 is white.
      for (int i = 0; i < rowBytes; ++i) {
        uint8_t b = static_cast<uint8_t>(~s[i]);
        // Padding bits in the last byte are cleared. For a width of 10, rowBytes is 2, w & 7 is 2
        // and the mask is 0xC0.
        if (i == rowBytes - 1 && (w & 7)) b &= static_cast<uint8_t>(0xFF << (8 - (w & 7)));
        Put8(out, b);
      }
      rp.Row(y);
    }
    return CodecStatus::Ok;
  }
  if (wide && bmp.PixelFormat() == ie48RGB) {
    for (int y = 0; y < bmp.Height(); ++y) {
      const TRGB48* p = reinterpret_cast<const TRGB48*>(bmp.ScanLine(y));
      for (int x = 0; x < w; ++x) {
        qmcodec::Put16BE(out, p[x].r);
        qmcodec::Put16BE(out, p[x].g);
        qmcodec::Put16BE(out, p[x].b);
      }
      rp.Row(y);
    }
    return CodecStatus::Ok;
  }
  TIEBitmap rgb;
  if (!qmcodec::CopyAsRgb(bmp, rgb)) return CodecStatus::TooLarge;
  for (int y = 0; y < rgb.Height(); ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
    for (int x = 0; x < w; ++x) {
      if (gray) {
        Put8(out, static_cast<uint32_t>(GrayOf(p[x])));
      } else if (wide) {
        // Multiplying by 257 maps 0..255 exactly onto 0..65535, for example 255 * 257 = 65535.
        qmcodec::Put16BE(out, p[x].r * 257u);
        qmcodec::Put16BE(out, p[x].g * 257u);
        qmcodec::Put16BE(out, p[x].b * 257u);
      } else {
        Put8(out, p[x].r);
        Put8(out, p[x].g);
        Put8(out, p[x].b);
      }
    }
    rp.Row(y);
  }
  return CodecStatus::Ok;
}

#include <cstring>

#include "io/codecs/common/byte_io.h"
#include "io/codecs/pcx/pcx_codec.h"
#include "io/palette_tools.h"

namespace {

constexpr size_t kHeaderSize = 128;

// The 16-colour palette used when the header's palette is empty (version 3 files and others).
constexpr uint8_t kEgaPalette[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};

// Decodes run-length data into fixed-size lines. A run may continue into the next line, as some
// writers produce; a run that would pass the end of the picture is cut there.
class TRleLines {
 public:
  TRleLines(std::span<const uint8_t> data, size_t pos, bool rle) : m_rd(data, pos), m_rle(rle) {}
  bool Line(uint8_t* dst, size_t len) {
    size_t i = 0;
    while (i < len) {
      if (m_runLeft > 0) {
        const size_t n = std::min(len - i, m_runLeft);
        std::memset(dst + i, m_runValue, n);
        i += n;
        m_runLeft -= n;
        continue;
      }
      if (m_rd.Left() == 0) {
        std::memset(dst + i, 0, len - i);
        return false;
      }
      const uint8_t b = m_rd.U8();
      if (m_rle && (b & 0xC0) == 0xC0) {
        if (m_rd.Left() == 0) {
          std::memset(dst + i, 0, len - i);
          return false;
        }
        m_runLeft = b & 0x3F;
        m_runValue = m_rd.U8();
      } else {
        dst[i++] = b;
      }
    }
    return true;
  }

 private:
  qmcodec::TByteReader m_rd;
  bool m_rle;
  size_t m_runLeft = 0;
  uint8_t m_runValue = 0;
};

}  // namespace

CodecStatus ReadPcx(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress) {
  qmcodec::TByteReader rd(data);
  const uint8_t manufacturer = rd.U8();
  const uint8_t version = rd.U8();
  const uint8_t encoding = rd.U8();
  const uint8_t bpp = rd.U8();
  const int xmin = rd.U16LE(), ymin = rd.U16LE(), xmax = rd.U16LE(), ymax = rd.U16LE();
  const int hdpi = rd.U16LE(), vdpi = rd.U16LE();
  auto headerPalette = rd.Bytes(48);
  rd.U8();
  const uint8_t planes = rd.U8();
  const uint32_t bytesPerLine = rd.U16LE();
  if (!rd.Ok() || data.size() < kHeaderSize) return CodecStatus::BadHeader;
  if (manufacturer != 10 || encoding > 1) return CodecStatus::BadHeader;
  if (xmax < xmin || ymax < ymin) return CodecStatus::BadHeader;
  const int64_t width = int64_t{xmax} - xmin + 1, height = int64_t{ymax} - ymin + 1;
  const bool supported = (planes == 1 && (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8)) ||
                         (bpp == 1 && planes >= 2 && planes <= 4) ||
                         (bpp == 8 && (planes == 3 || planes == 4));
  if (!supported) return CodecStatus::Unsupported;
  if (bytesPerLine == 0) return CodecStatus::BadHeader;
  const size_t lineLen = size_t{bytesPerLine} * planes;
  // Each encoded byte yields at most 63 decoded ones: a header promising more than the file can
  // hold is refused before allocating.
  int64_t need = 0;
  if (!CheckedMul(static_cast<int64_t>(lineLen), height, need)) return CodecStatus::TooLarge;
  const int64_t avail = static_cast<int64_t>(data.size() - kHeaderSize);
  if (need > (encoding ? avail * 63 : avail) + static_cast<int64_t>(lineLen))
    return CodecStatus::Truncated;

  params.WIDTH = static_cast<int32_t>(width);
  params.HEIGHT = static_cast<int32_t>(height);
  params.BITSPERSAMPLE = bpp;
  params.SAMPLESPERPIXEL = planes;
  params.SetDpi(hdpi, vdpi);
  params.PCX_VERSION = version;
  params.PCX_COMPRESSION = encoding ? ioPCX_RLE : ioPCX_UNCOMPRESSED;

  // Palette of indexed pictures.
  const int indexBits = bpp * (bpp == 8 ? 1 : planes);
  const bool indexed = !(bpp == 8 && planes >= 3);
  TRGB palette[256] = {};
  if (indexed && indexBits == 8) {
    // 256 colours after the byte 12 at the end of the file; without it a gray ramp.
    if (data.size() >= kHeaderSize + 769 && data[data.size() - 769] == 12) {
      const uint8_t* p = data.data() + data.size() - 768;
      for (int i = 0; i < 256; ++i) palette[i] = TRGB{p[3 * i + 2], p[3 * i + 1], p[3 * i]};
    } else {
      for (int i = 0; i < 256; ++i)
        palette[i] =
            TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    }
  } else if (indexed) {
    bool empty = true;
    for (int i = 0; i < 48; ++i) empty = empty && headerPalette[i] == 0;
    for (int i = 0; i < 16; ++i) {
      const uint8_t* p = empty ? kEgaPalette[i] : headerPalette.data() + 3 * i;
      palette[i] = TRGB{p[2], p[1], p[0]};
    }
    // A bilevel picture with no usable palette is black on white.
    if (indexBits == 1 && (empty || palette[0] == palette[1])) {
      palette[0] = TRGB{0, 0, 0};
      palette[1] = TRGB{255, 255, 255};
    }
  }
  if (indexed) {
    params.COLORMAP.assign(palette, palette + (1 << indexBits));
  }
  bool invert = false;
  const bool bilevel =
      indexed && indexBits == 1 && IsBlackWhitePalette(std::span(palette, 2), invert);

  if (!qmcodec::AllocateOutput(bmp, width, height, bilevel ? ie1g : ie24RGB))
    return CodecStatus::TooLarge;
  TIEBitmap* alpha = (bpp == 8 && planes == 4) ? bmp.AlphaChannel() : nullptr;

  TRleLines lines(data, kHeaderSize, encoding == 1);
  // Some writers give fewer bytes per line than the width needs; the pixels past them read as 0,
  // so the line buffer is made long enough for the widest access of any plane.
  std::vector<uint8_t> line(lineLen + static_cast<size_t>(width) + 8, 0);
  TRowProgress rp(progress, height);
  const int w = static_cast<int>(width);
  for (int y = 0; y < static_cast<int>(height); ++y) {
    const bool complete = lines.Line(line.data(), lineLen);
    uint8_t* row = bmp.ScanLine(y);
    if (bilevel) {
      const size_t n = static_cast<size_t>((w + 7) / 8);  // within the line buffer
      for (size_t i = 0; i < n; ++i) row[i] = invert ? static_cast<uint8_t>(~line[i]) : line[i];
      if (w & 7) row[n - 1] &= static_cast<uint8_t>(0xFF << (8 - (w & 7)));
    } else if (!indexed) {
      const uint8_t* r = line.data();
      const uint8_t* g = r + bytesPerLine;
      const uint8_t* b = g + bytesPerLine;
      for (int x = 0; x < w; ++x) {
        row[3 * x] = b[x];
        row[3 * x + 1] = g[x];
        row[3 * x + 2] = r[x];
      }
      if (alpha) std::memcpy(alpha->ScanLine(y), b + bytesPerLine, static_cast<size_t>(w));
    } else {
      TRGB* px = reinterpret_cast<TRGB*>(row);
      for (int x = 0; x < w; ++x) {
        int index = 0;
        if (planes == 1) {
          const int bitPos = x * bpp;
          index = (line[bitPos >> 3] >> (8 - bpp - (bitPos & 7))) & ((1 << bpp) - 1);
        } else {
          // Plane p holds bit p of the index.
          for (int p = 0; p < planes; ++p)
            index |= ((line[p * bytesPerLine + (x >> 3)] >> (7 - (x & 7))) & 1) << p;
        }
        px[x] = palette[index];
      }
    }
    rp.Row(y);
    if (!complete) return CodecStatus::Truncated;
  }
  if (alpha) alpha->SyncFull();
  return CodecStatus::Ok;
}

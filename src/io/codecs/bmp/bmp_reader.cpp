/*
 * Decodes a BMP file held in memory into a TIEBitmap and records what the file said in a
 * TBmpFileInfo. DecodeBmp resets the info and runs a TBmpDecoder. Its Run first calls
 * ParseHeaders, which checks the file and info headers and sets the masks, palette and size. It
 * then hands off to DecodeRle for RLE8 and RLE4 data, or to DecodePlain for everything else. Both
 * decoders allocate the bitmap, fill it with a background colour, and place each file row through
 * ImageRow. ReadBmp copies the info into the parameter record only when ParseHeaders got far
 * enough to set a width.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "io/codecs/bmp/bmp_codec.h"
#include "io/codecs/common/byte_io.h"
#include "io/palette_tools.h"

namespace {

// These are the values of the info header's compression field that the decoder acts on; any other
// value is refused as unsupported.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3, kBiAlphaBitFields = 6;

// RLE can describe many pixels with few bytes (a 2-byte run gives 255 pixels, 765 bytes);
// beyond this ratio of output to input the header is taken as lying.
constexpr int64_t kMaxRleRatio = 1024;
// Bytes a damaged file may lack, or an RLE stream may add, regardless of its size.
constexpr int64_t kShortFileSlack = int64_t{1} << 20;

// One channel described by a bit mask of a 16- or 32-bit pixel.
struct TMaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  // shift is the mask's lowest set bit and max is the mask shifted down to bit 0, so 0x03E0 gives
  // shift 5 and max 31. A zero mask leaves both at 0.
  void Set(uint32_t m) {
    mask = m;
    shift = m ? std::countr_zero(m) : 0;
    max = m ? (m >> shift) : 0;
  }
  // Scales the field to 0..255 with rounding. For max 31, a field of 16 gives (16*255+15)/31 =
  // 132. The 64-bit product keeps a 32-bit max from overflowing, and a zero mask always yields 0.
  uint8_t Get(uint32_t pixel) const {
    if (max == 0) return 0;
    const uint64_t v = (pixel & mask) >> shift;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// Assembles `bytes` bytes, low byte first; the caller must make sure that many bytes exist at p.
uint32_t ReadLe(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

// Holds the state shared by the header parser and the two pixel decoders. One object decodes one
// file, and Run is its only public entry.
class TBmpDecoder {
 public:
  TBmpDecoder(std::span<const uint8_t> data, TIEBitmap& bmp, TBmpFileInfo& info,
              const TCodecProgress& progress)
      : m_data(data), m_bmp(bmp), m_info(info), m_progress(progress) {}

  CodecStatus Run() {
    CodecStatus st = ParseHeaders();
    if (st != CodecStatus::Ok) return st;
    return m_compression == kBiRle8 || m_compression == kBiRle4 ? DecodeRle() : DecodePlain();
  }

 private:
  // Reads the 14-byte file header, then the info header, whose stored size picks the layout. It
  // fills the members the decoders use and the fields of m_info, all before the bitmap is touched.
  CodecStatus ParseHeaders() {
    qmcodec::TByteReader r(m_data);
    // A file too short to hold the two magic bytes reports Truncated; any other file that does not
    // start with "BM" reports BadHeader.
    if (r.U8() != 'B' || r.U8() != 'M')
      return !r.Ok() ? CodecStatus::Truncated : CodecStatus::BadHeader;
    // Skips the stored file size and the two reserved words; the decoders use the span's length
    // instead.
    r.Skip(8);
    m_offBits = r.U32LE();
    const uint32_t headerSize = r.U32LE();
    if (!r.Ok()) return CodecStatus::Truncated;
    int64_t width = 0, height = 0;
    uint32_t clrUsed = 0;  // the plane count is not checked: the pixel layout does not use it
    // A 12-byte header has 16-bit fields; its height is read as signed, so a negative value still
    // means a top-down file.
    if (headerSize == 12) {
      m_info.headerKind = TBmpHeaderKind::Os2v1;
      width = r.U16LE();
      height = static_cast<int16_t>(r.U16LE());
      r.U16LE();
      m_bitCount = r.U16LE();
    } else if (headerSize >= 16 && headerSize <= 124) {
      // Sizes 16, 64, and those strictly between 12 and 40 or between 40 and 52, map to Os2v2. The
      // sizes 40, 52, 56, 108 and 124 map to Windows3, and any other size in 16..124 is a
      // BadHeader.
      const bool os2 = headerSize == 64 || (headerSize > 12 && headerSize < 40) ||
                       (headerSize > 40 && headerSize < 52) || headerSize == 16;
      const bool windows = headerSize == 40 || headerSize == 52 || headerSize == 56 ||
                           headerSize == 108 || headerSize == 124;
      if (!os2 && !windows) return CodecStatus::BadHeader;
      m_info.headerKind = os2 ? TBmpHeaderKind::Os2v2 : TBmpHeaderKind::Windows3;
      // h is limited to the stored header, so that a header too short for width, height, planes
      // and bit count fails instead of reading pixel bytes.
      qmcodec::TByteReader h(m_data.subspan(0, std::min<size_t>(m_data.size(), 14 + headerSize)));
      h.Seek(18);
      width = static_cast<int32_t>(h.U32LE());
      height = static_cast<int32_t>(h.U32LE());
      h.U16LE();
      m_bitCount = h.U16LE();
      // Fields past the stored header size read as zero, as the format intends.
      auto field = [&](size_t offset) -> uint32_t {
        if (offset + 4 > headerSize) return 0;
        qmcodec::TByteReader f(m_data);
        f.Seek(14 + offset);
        return f.U32LE();
      };
      m_compression = field(16);
      const uint32_t xppm = field(24), yppm = field(28);
      clrUsed = field(32);
      // Pixels per metre become dots per inch, rounded half to even: 11811 ppm gives 299.9994,
      // which rounds to 300, and 2835 ppm gives 72.
      m_info.dpiX = static_cast<int>(RoundEvenInt(xppm * 2.54 / 100.0));
      m_info.dpiY = static_cast<int>(RoundEvenInt(yppm * 2.54 / 100.0));
      // The whole info header must lie inside the file. Failed reads on h are caught here, once,
      // rather than after each field.
      if (!h.Ok() || 14 + headerSize > m_data.size()) return CodecStatus::Truncated;
      if (os2 && m_compression != kBiRgb && m_compression != kBiRle8 && m_compression != kBiRle4)
        return CodecStatus::Unsupported;  // OS/2 Huffman 1D and RLE24
      // Masks come from the header itself when it is 52 bytes or longer. With a 40-byte header
      // they come from the 12 or 16 bytes that follow it, and m_extraAfterHeader moves the palette
      // start past those bytes.
      if (m_compression == kBiBitFields || m_compression == kBiAlphaBitFields) {
        size_t maskAt = 14 + 40;
        if (headerSize >= 52) {
          m_red.Set(field(40));
          m_green.Set(field(44));
          m_blue.Set(field(48));
          if (headerSize >= 56) m_alpha.Set(field(52));
        } else {
          qmcodec::TByteReader mr(m_data);
          mr.Seek(maskAt);
          m_red.Set(mr.U32LE());
          m_green.Set(mr.U32LE());
          m_blue.Set(mr.U32LE());
          if (m_compression == kBiAlphaBitFields) m_alpha.Set(mr.U32LE());
          if (!mr.Ok()) return CodecStatus::Truncated;
          m_extraAfterHeader = m_compression == kBiAlphaBitFields ? 16 : 12;
        }
        // Bit fields can only describe 16- and 32-bit pixels.
        if (m_bitCount != 16 && m_bitCount != 32) return CodecStatus::BadHeader;
        m_bitFields = true;
      } else if (m_compression == kBiRle8) {
        if (m_bitCount != 8) return CodecStatus::BadHeader;
      } else if (m_compression == kBiRle4) {
        if (m_bitCount != 4) return CodecStatus::BadHeader;
      } else if (m_compression != kBiRgb) {
        return CodecStatus::Unsupported;  // embedded JPEG or PNG
      }
    } else {
      return CodecStatus::BadHeader;
    }
    if (!r.Ok()) return CodecStatus::Truncated;
    // A negative height marks a top-down file, and RLE streams must be bottom-up.
    if (height < 0) {
      if (m_compression == kBiRle8 || m_compression == kBiRle4) return CodecStatus::BadHeader;
      m_topDown = true;
      height = -height;
    }
    // A zero or negative side is a malformed header; only a positive size beyond the limits counts
    // as TooLarge.
    if (!ImageSizeAcceptable(width, height)) {
      return width <= 0 || height <= 0 ? CodecStatus::BadHeader : CodecStatus::TooLarge;
    }
    switch (m_bitCount) {
      case 1:
      case 2:
      case 4:
      case 8:
      case 24:
      case 32:
        break;
      // A 16-bit file without bit fields is 5-5-5: bits 10-14 are red, 5-9 green and 0-4 blue.
      case 16:
        if (!m_bitFields) {
          m_red.Set(0x7C00);
          m_green.Set(0x03E0);
          m_blue.Set(0x001F);
        }
        break;
      default:
        return CodecStatus::BadHeader;
    }
    // A 32-bit file without masks stores blue, green, red and a fourth byte. m_implicitAlpha makes
    // DecodePlain copy that byte and lets FinishAlpha decide whether to keep it.
    if (m_bitCount == 32 && !m_bitFields) {
      m_red.Set(0x00FF0000);
      m_green.Set(0x0000FF00);
      m_blue.Set(0x000000FF);
      m_implicitAlpha = true;
    }
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);

    if (m_bitCount <= 8) {
      // A 4-bit file has a 16-entry table: clrUsed 0 or 300 reads 16 entries, while clrUsed 5
      // reads 5.
      const uint32_t tableMax = 1u << m_bitCount;
      // A count beyond the table is clamped: only indexes the pixels can hold matter.
      const uint32_t count = clrUsed == 0 || clrUsed > tableMax ? tableMax : clrUsed;
      // OS/2 1.x entries are three bytes; the other kinds add a padding byte.
      const size_t entry = m_info.headerKind == TBmpHeaderKind::Os2v1 ? 3 : 4;
      const size_t start = 14 + size_t{headerSize} + m_extraAfterHeader;
      // The palette is padded to 256 entries, so any index a pixel can hold (up to 255 at 8 bits)
      // stays in range when the file lists fewer colours.
      m_palette.assign(256, TRGB{});
      for (uint32_t i = 0; i < count; ++i) {
        const size_t at = start + i * entry;
        if (at + 3 > m_data.size()) return CodecStatus::Truncated;
        m_palette[i] = TRGB{m_data[at], m_data[at + 1], m_data[at + 2]};
      }
      m_info.palette.assign(m_palette.begin(), m_palette.begin() + count);
    }
    // Pixel data must start inside the file; this also keeps m_data.size() - m_offBits positive in
    // both decoders.
    if (m_offBits >= m_data.size()) return CodecStatus::Truncated;

    m_info.width = m_width;
    m_info.height = m_height;
    m_info.bitCount = m_bitCount;
    m_info.rle = m_compression == kBiRle8 || m_compression == kBiRle4;
    m_hasAlpha = m_alpha.mask != 0;
    m_info.bitsPerSample = m_bitCount >= 24 ? 8 : (m_bitCount == 16 ? 5 : m_bitCount);
    m_info.samplesPerPixel = m_bitCount <= 8 ? 1 : (m_hasAlpha || m_implicitAlpha ? 4 : 3);
    return CodecStatus::Ok;
  }

  // Black and white palettes give a 1-bit image; which entry is white decides the bit sense.
  bool BilevelPalette(bool& inverted) const {
    return m_bitCount == 1 && IsBlackWhitePalette(m_palette, inverted);
  }

  // Bottom-up files store the last image row first: with height 10, file row 0 is image row 9.
  int ImageRow(int fileRow) const { return m_topDown ? fileRow : m_height - 1 - fileRow; }

  // Handles every uncompressed and bit-field depth; each file row is padded to a multiple of 4
  // bytes.
  CodecStatus DecodePlain() {
    int64_t stride = 0;
    if (!CheckedMul(m_width, m_bitCount, stride)) return CodecStatus::TooLarge;
    // A width of 10 at 24 bits is 240 bits, and (240+31)/32*4 gives 32 bytes per row.
    stride = (stride + 31) / 32 * 4;
    const int64_t available = static_cast<int64_t>(m_data.size() - m_offBits);
    // When the file holds fewer complete rows than the header claims, those rows are decoded and
    // the result is Truncated.
    const int64_t rowsInFile = std::min<int64_t>(m_height, available / stride);
    int64_t needed = 0;
    // With 10 MiB needed and 4 MiB available, 6 MiB are missing, which is more than 4 + 1 MiB, so
    // the file is refused. With 5 MiB available, 5 MiB are missing, which is within 6, so it
    // decodes partly.
    if (!CheckedMul(stride, m_height, needed)) return CodecStatus::TooLarge;
    // A file that lacks rows keeps the ones it has, but one that holds less than half of its
    // pixel data is refused before the buffer is allocated for it.
    if (needed > available && needed - available > available + kShortFileSlack)
      return CodecStatus::Truncated;

    bool inverted = false;
    const bool bilevel = BilevelPalette(inverted);
    if (!m_bmp.Allocate(m_width, m_height, bilevel ? ie1g : ie24RGB)) return CodecStatus::TooLarge;
    // Any alpha channel already on the bitmap is dropped, so one exists afterwards only when this
    // file supplies alpha.
    m_bmp.RemoveAlphaChannel();
    FillBackground();
    TIEBitmap* alpha = nullptr;
    if (m_hasAlpha || m_implicitAlpha) alpha = m_bmp.AlphaChannel();
    bool anyAlphaByte = false;

    TRowProgress progress(m_progress, m_height);
    for (int64_t fr = 0; fr < rowsInFile; ++fr) {
      const uint8_t* src = m_data.data() + m_offBits + fr * stride;
      const int y = ImageRow(static_cast<int>(fr));
      uint8_t* dst = m_bmp.ScanLine(y);
      if (bilevel) {
        const int bytes = (m_width + 7) / 8;
        // Whole packed bytes are copied, padding bits of the last byte included. When inverted is
        // set, each byte is flipped.
        for (int i = 0; i < bytes; ++i) dst[i] = inverted ? static_cast<uint8_t>(~src[i]) : src[i];
      } else if (m_bitCount <= 8) {
        const int perByte = 8 / m_bitCount;
        const uint8_t mask = static_cast<uint8_t>((1 << m_bitCount) - 1);
        TRGB* d = reinterpret_cast<TRGB*>(dst);
        for (int x = 0; x < m_width; ++x) {
          // Pixels are packed from the most significant bits: at 4 bits, x=0 uses shift 4 and x=1
          // uses shift 0; at 2 bits, x=3 uses shift 0.
          const int shift = 8 - m_bitCount * (x % perByte + 1);
          d[x] = m_palette[(src[x / perByte] >> shift) & mask];
        }
      } else if (m_bitCount == 24) {
        // 24-bit rows are stored blue, green, red, the member order the TRGB initialisers here
        // use, so they copy unchanged.
        std::memcpy(dst, src, static_cast<size_t>(m_width) * 3);
      } else {
        // 16-bit pixels read 2 bytes and 32-bit pixels read 4; each channel is then scaled from
        // its mask width to 8 bits.
        const int bytes = m_bitCount / 8;
        TRGB* d = reinterpret_cast<TRGB*>(dst);
        uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
        for (int x = 0; x < m_width; ++x) {
          const uint32_t px = ReadLe(src + x * bytes, bytes);
          d[x] = TRGB{m_blue.Get(px), m_green.Get(px), m_red.Get(px)};
          if (m_hasAlpha) {
            a[x] = m_alpha.Get(px);
          } else if (m_implicitAlpha) {
            // Without a mask, the top byte is taken as raw alpha, and anyAlphaByte records whether
            // any pixel set it.
            a[x] = static_cast<uint8_t>(px >> 24);
            anyAlphaByte |= a[x] != 0;
          }
        }
      }
      progress.Row(fr);
    }
    FinishAlpha(anyAlphaByte);
    // A Truncated result still leaves the decoded rows and the background in the bitmap.
    return rowsInFile < m_height ? CodecStatus::Truncated : CodecStatus::Ok;
  }

  // Rows the file does not reach, and pixels an RLE stream skips, show palette entry 0 (or
  // black), never uninitialised memory.
  void FillBackground() {
    if (m_bmp.PixelFormat() == ie1g) {
      for (int y = 0; y < m_height; ++y) std::memset(m_bmp.ScanLine(y), 0, m_bmp.RowLen());
      return;
    }
    const TRGB bg = m_bitCount <= 8 ? m_palette[0] : TRGB{};
    for (int y = 0; y < m_height; ++y) {
      TRGB* d = reinterpret_cast<TRGB*>(m_bmp.ScanLine(y));
      std::fill(d, d + m_width, bg);
    }
  }

  // A 32-bit file without an alpha mask stores alpha in its fourth byte only when some byte is
  // non-zero (older writers leave it 0); an all-opaque channel is dropped.
  void FinishAlpha(bool anyAlphaByte) {
    if (!m_bmp.HasAlphaChannel()) return;
    if (m_implicitAlpha && !anyAlphaByte) {
      m_bmp.RemoveAlphaChannel();
      m_info.samplesPerPixel = 3;
      return;
    }
    TIEBitmap* alpha = m_bmp.AlphaChannelOrNull();
    alpha->SyncFull();
    if (alpha->Full()) m_bmp.RemoveAlphaChannel();
  }

  // Expands RLE8 and RLE4 streams of two-byte codes through the palette into a 24-bit bitmap,
  // filling file rows bottom-up.
  CodecStatus DecodeRle() {
    const int64_t available = static_cast<int64_t>(m_data.size() - m_offBits);
    int64_t outBytes = 0;
    if (!CheckedMul(int64_t{m_width} * 3, m_height, outBytes)) return CodecStatus::TooLarge;
    // An 8000 x 8000 image needs 192,000,000 bytes. With 1 KiB of stream, the limit is 1024 x 1
    // KiB + 1 MiB, about 2 MiB, so the image is refused before anything is allocated.
    if (outBytes > kMaxRleRatio * available + kShortFileSlack) return CodecStatus::TooLarge;
    if (!m_bmp.Allocate(m_width, m_height, ie24RGB)) return CodecStatus::TooLarge;
    m_bmp.RemoveAlphaChannel();
    FillBackground();

    const bool four = m_compression == kBiRle4;
    qmcodec::TByteReader r(m_data);
    r.Seek(m_offBits);
    int x = 0, fr = 0;
    TRowProgress progress(m_progress, m_height);
    // Writes one palette index at column x of file row fr and advances x.
    auto put = [&](uint8_t index) {
      // Pixels past the row end are dropped: a run may not spill into the next row.
      if (x >= m_width || fr >= m_height) return;
      TRGB* d = reinterpret_cast<TRGB*>(m_bmp.ScanLine(ImageRow(fr)));
      d[x++] = m_palette[index];
    };
    while (fr < m_height) {
      // A count of 0 introduces an escape given by the second byte; any other count is an encoded
      // run.
      const uint8_t count = r.U8();
      const uint8_t value = r.U8();
      if (!r.Ok()) return CodecStatus::Truncated;
      if (count > 0) {
        for (int i = 0; i < count; ++i)
          put(four ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 15) : value);
        continue;
      }
      if (value == 0) {  // end of line
        progress.Row(fr);
        ++fr;
        x = 0;
      } else if (value == 1) {  // end of bitmap
        break;
      } else if (value == 2) {  // delta
        const uint8_t dx = r.U8(), dy = r.U8();
        if (!r.Ok()) return CodecStatus::Truncated;
        // The delta moves right by dx, clamped at the row end, and down by dy rows. Each row
        // passed counts as progress.
        x = std::min(x + dx, m_width);
        for (int i = 0; i < dy && fr < m_height; ++i) progress.Row(fr++);
      } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
        // An RLE4 run of 5 pixels takes 3 bytes, which the Skip below pads to 4. Only the data
        // bytes are checked here; Skip checks the padding byte.
        const int bytes = four ? (value + 1) / 2 : value;
        if (static_cast<size_t>(bytes) > r.Left()) return CodecStatus::Truncated;
        const uint8_t* p = m_data.data() + r.Pos();
        for (int i = 0; i < value; ++i)
          put(four ? static_cast<uint8_t>(i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 15) : p[i]);
        r.Skip(static_cast<size_t>(bytes + (bytes & 1)));
        if (!r.Ok()) return CodecStatus::Truncated;
      }
    }
    // A stream that stops at end-of-bitmap still reports 100 percent and Ok, and rows it never
    // reached keep the background.
    progress.Row(m_height - 1);
    return CodecStatus::Ok;
  }

  std::span<const uint8_t> m_data;
  TIEBitmap& m_bmp;
  TBmpFileInfo& m_info;
  const TCodecProgress& m_progress;
  // File offset of the pixel data, as stored in the file header.
  uint32_t m_offBits = 0;
  uint32_t m_compression = kBiRgb;
  int m_bitCount = 0;
  int m_width = 0, m_height = 0;
  bool m_topDown = false;
  bool m_bitFields = false;
  bool m_hasAlpha = false;
  bool m_implicitAlpha = false;
  // Mask bytes that sit between a 40-byte header and the palette; 0 when the masks are inside the
  // header.
  size_t m_extraAfterHeader = 0;
  TMaskChannel m_red, m_green, m_blue, m_alpha;
  std::vector<TRGB> m_palette;
};

}  // namespace

CodecStatus DecodeBmp(std::span<const uint8_t> data, TIEBitmap& bmp, TBmpFileInfo& info,
                      const TCodecProgress& progress) {
  // The info is reset first, so ReadBmp can tell from a width of 0 that the header was refused.
  info = TBmpFileInfo{};
  return TBmpDecoder(data, bmp, info, progress).Run();
}

CodecStatus ReadBmp(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress) {
  TBmpFileInfo info;
  const CodecStatus st = DecodeBmp(data, bmp, info, progress);
  if (info.width == 0) return st;  // header rejected: the parameters stay as they were
  params.WIDTH = info.width;
  params.HEIGHT = info.height;
  params.BITSPERSAMPLE = info.bitsPerSample;
  params.SAMPLESPERPIXEL = info.samplesPerPixel;
  params.SetDpi(info.dpiX, info.dpiY);
  switch (info.headerKind) {
    case TBmpHeaderKind::Os2v1:
      params.BMP_VERSION = ioBMP_BMOS2V1;
      break;
    case TBmpHeaderKind::Os2v2:
      params.BMP_VERSION = ioBMP_BMOS2V2;
      break;
    // The decoder only reports Windows3, Os2v1 or Os2v2, so every Windows header is recorded as
    // ioBMP_BM3.
    default:
      params.BMP_VERSION = ioBMP_BM3;
      break;
  }
  params.BMP_COMPRESSION = info.rle ? ioBMP_RLE : ioBMP_UNCOMPRESSED;
  // This is empty for 16-bit and deeper files, because ParseHeaders reads a palette only at 8 bits
  // or fewer.
  params.COLORMAP = info.palette;
  return st;
}

/*
 * Backs each TIEBitmap with one 64-byte-aligned block plus spare bytes, addressed bottom-up
 * through ScanLine. Allocate, ResizeKeeping and AssignImage all reach memory through
 * AllocateBlock, which first clears the buffer so that any failure leaves it 0 x 0. SwitchTo moves
 * ownership of block, palette and alpha between two objects; ResizeKeeping uses it to keep the old
 * pixels in a local while the new block is made. The alpha channel is a nested ie8g TIEBitmap held
 * in m_alpha, and m_full records whether it is all 255.
 */
#include "image/ie_bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Alignment of the block start; BlockDeleter must free with this same value.
constexpr size_t kBlockAlign = 64;
// Spare bytes after the block so that vectorised loops may read a little past the last row.
constexpr size_t kBlockSpare = 128;

}  // namespace

// Pairs with the aligned nothrow operator new[] in AllocateBlock, so the same alignment value must
// be passed here.
void TIEBitmap::BlockDeleter::operator()(uint8_t* p) const {
  ::operator delete[](p, std::align_val_t(kBlockAlign));
}

TIEBitmap::TIEBitmap() = default;

TIEBitmap::TIEBitmap(int width, int height, TIEPixelFormat pf) { Allocate(width, height, pf); }

TIEBitmap::~TIEBitmap() = default;

int TIEBitmap::BitCountOf(TIEPixelFormat pf) {
  // Indexed by the TIEPixelFormat value; a value outside the table gives 0 bits, which makes
  // RowLenOf return 0.
  static constexpr int kBits[kPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
  return pf >= 0 && pf < kPixelFormatCount ? kBits[pf] : 0;
}

int TIEBitmap::ChannelCountOf(TIEPixelFormat pf) {
  static constexpr int kChannels[kPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
  return pf >= 0 && pf < kPixelFormatCount ? kChannels[pf] : 0;
}

// Rounds the bit length up to a multiple of the alignment, then gives bytes: width 10 in 24-bit
// with 32-bit alignment is 240 bits, rounded to 256, so 32 bytes. The alignment must be whole
// bytes, so a value like 12 gives -1.
int64_t TIEBitmap::RowLenOf(int width, TIEPixelFormat pf, int bitAlignment) {
  if (width < 0 || bitAlignment <= 0 || bitAlignment % 8 != 0) return -1;
  const int64_t bits = int64_t{width} * BitCountOf(pf);
  return (bits + bitAlignment - 1) / bitAlignment * (bitAlignment / 8);
}

// Every field is reset before checking, so each return false leaves width, height and row length
// at 0. The alpha channel is not touched; callers deal with it.
bool TIEBitmap::AllocateBlock(int width, int height, TIEPixelFormat pf) {
  m_block.reset();
  m_bits = nullptr;
  m_palette.reset();
  m_width = m_height = 0;
  m_rowLen = 0;
  m_pixelFormat = pf;
  if (width < 0 || height < 0 || pf < ienull || pf >= kPixelFormatCount) {
    m_pixelFormat = ienull;
    return false;
  }
  const int64_t rowLen = RowLenOf(width, pf, m_bitAlignment);
  int64_t bytes = 0;
  // m_rowLen is an int, so rowLen must fit one. CheckedMul forms rowLen × height, and a false
  // return fails the call. The product is also capped at kMaxBlockBytes.
  if (rowLen < 0 || rowLen > std::numeric_limits<int>::max() || !CheckedMul(rowLen, height, bytes) ||
      bytes > kMaxBlockBytes) {
    return false;
  }
  // The palette comes first and is released again if the pixel block then fails.
  if (pf == ie8p) {
    m_palette.reset(new (std::nothrow) TRGB[256]);
    if (!m_palette) return false;
  }
  // A zero width or height needs no block: m_bits stays null while the size, for example 0 x 5, is
  // still recorded.
  if (bytes > 0) {
    // kBlockSpare bytes beyond RowLen x Height are reserved past the last row.
    auto* p = static_cast<uint8_t*>(::operator new[](static_cast<size_t>(bytes) + kBlockSpare,
                                                     std::align_val_t(kBlockAlign), std::nothrow));
    if (p == nullptr) {
      m_palette.reset();
      return false;
    }
    m_block.reset(p);
    m_bits = p;
  }
  m_width = width;
  m_height = height;
  m_rowLen = static_cast<int>(rowLen);
  return true;
}

bool TIEBitmap::Allocate(int width, int height, TIEPixelFormat pf) {
  // Same size and format with a block, or an empty buffer, returns at once: pixels and alpha
  // channel stay as they were.
  if (width == m_width && height == m_height && pf == m_pixelFormat && (m_bits || IsEmpty())) {
    return width >= 0 && height >= 0;
  }
  // A real size or format change drops the alpha channel, since it must match the image size.
  m_alpha.reset();
  m_full = false;
  return AllocateBlock(width, height, pf);
}

void TIEBitmap::FreeImage() {
  m_block.reset();
  m_bits = nullptr;
  m_palette.reset();
  m_alpha.reset();
  m_width = m_height = m_rowLen = 0;
  m_pixelFormat = ienull;
  m_full = false;
}

// Copies three raw bytes; x and y are not checked and must lie inside the image.
TRGB TIEBitmap::GetPixels_ie24RGB(int x, int y) const {
  TRGB v;
  std::memcpy(&v, ScanLine(y) + x * 3, 3);
  return v;
}

void TIEBitmap::SetPixels_ie24RGB(int x, int y, TRGB v) { std::memcpy(ScanLine(y) + x * 3, &v, 3); }

uint8_t TIEBitmap::GetPixels_ie8(int x, int y) const { return ScanLine(y)[x]; }

void TIEBitmap::SetPixels_ie8(int x, int y, uint8_t v) { ScanLine(y)[x] = v; }

bool TIEBitmap::GetPixels_ie1g(int x, int y) const {
  // Bit 7 of each byte is the leftmost pixel: x = 10 reads byte 1 with mask 0x20.
  return (ScanLine(y)[x >> 3] & (0x80 >> (x & 7))) != 0;
}

void TIEBitmap::SetPixels_ie1g(int x, int y, bool v) {
  uint8_t& byte = ScanLine(y)[x >> 3];
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
  byte = v ? (byte | mask) : (byte & ~mask);
}

bool TIEBitmap::SetWidth(int width) { return width == m_width || ResizeKeeping(width, m_height); }

bool TIEBitmap::SetHeight(int height) {
  return height == m_height || ResizeKeeping(m_width, height);
}

// Takes the alpha channel aside and moves the content into a local with SwitchTo, then allocates
// the new size and copies the overlap. On failure this buffer is left empty, and the old pixels
// and alpha channel are released with the locals. The alpha channel is resized by the same
// routine.
bool TIEBitmap::ResizeKeeping(int width, int height) {
  std::unique_ptr<TIEBitmap> alpha = std::move(m_alpha);
  TIEBitmap old;
  const int alignment = m_bitAlignment;
  const bool isAlpha = m_isAlpha;
  const TIELocation location = m_location;
  SwitchTo(old);
  m_bitAlignment = alignment;
  m_isAlpha = isAlpha;
  m_location = location;
  m_full = false;
  if (!AllocateBlock(width, height, old.m_pixelFormat)) return false;
  // Both ScanLine(0) rows are the top row, so rows line up from the top even when the heights
  // differ.
  CopyRowsFrom(old);
  if (alpha) {
    if (!alpha->ResizeKeeping(width, height)) return false;
    m_alpha = std::move(alpha);
  }
  return true;
}

// Copies the rows both buffers have, matched from the top, each as far as the shorter row.
void TIEBitmap::CopyRowsFrom(const TIEBitmap& source) {
  // The palette is copied only when both buffers are ie8p, and always as a whole 256 × 3 bytes.
  if (source.m_palette && m_palette) std::memcpy(m_palette.get(), source.m_palette.get(), 256 * 3);
  const int rows = std::min(m_height, source.m_height);
  const int bytes = std::min(m_rowLen, source.m_rowLen);
  for (int y = 0; y < rows; ++y) std::memcpy(ScanLine(y), source.ScanLine(y), bytes);
}

bool TIEBitmap::AssignImage(const TIEBitmap& source) {
  if (&source == this) return true;
  // The alpha channel and m_full are held aside and put back after the allocation, so this buffer
  // keeps its own.
  std::unique_ptr<TIEBitmap> alpha = std::move(m_alpha);
  const bool full = m_full;
  // Taking the source's alignment makes both blocks byte-identical in layout, which allows the
  // single block memcpy below.
  m_bitAlignment = source.m_bitAlignment;
  const bool ok = AllocateBlock(source.m_width, source.m_height, source.m_pixelFormat);
  if (ok) {
    if (source.m_bits && m_bits)
      std::memcpy(m_bits, source.m_bits, static_cast<size_t>(m_rowLen) * m_height);
    if (source.m_palette) std::memcpy(m_palette.get(), source.m_palette.get(), 256 * 3);
  }
  // These settings are copied even when the allocation failed.
  m_blackValue = source.m_blackValue;
  m_whiteValue = source.m_whiteValue;
  m_ditherMethod = source.m_ditherMethod;
  m_paletteUsed = source.m_paletteUsed;
  m_alpha = std::move(alpha);
  m_full = full;
  return ok;
}

// A deep copy: the alpha channel is copied with the same routine. If that copy fails, the whole
// image is freed rather than kept half copied.
bool TIEBitmap::Assign(const TIEBitmap& source) {
  if (&source == this) return true;
  if (!AssignImage(source)) {
    m_alpha.reset();
    return false;
  }
  m_full = source.m_full;
  m_isAlpha = source.m_isAlpha;
  if (source.m_alpha) {
    auto alpha = std::make_unique<TIEBitmap>();
    if (!alpha->Assign(*source.m_alpha)) {
      FreeImage();
      return false;
    }
    m_alpha = std::move(alpha);
  } else {
    m_alpha.reset();
  }
  return true;
}

// The unique_ptr moves release whatever block, palette and alpha channel the target held before.
// This buffer keeps its alignment, location, alpha flag, gray range and dither settings, and ends
// up 0 x 0 and ienull.
void TIEBitmap::SwitchTo(TIEBitmap& target) {
  if (&target == this) return;
  target.m_width = m_width;
  target.m_height = m_height;
  target.m_pixelFormat = m_pixelFormat;
  target.m_rowLen = m_rowLen;
  target.m_bitAlignment = m_bitAlignment;
  target.m_block = std::move(m_block);
  target.m_bits = m_bits;
  target.m_palette = std::move(m_palette);
  target.m_alpha = std::move(m_alpha);
  target.m_full = m_full;
  target.m_isAlpha = m_isAlpha;
  target.m_location = m_location;
  target.m_blackValue = m_blackValue;
  target.m_whiteValue = m_whiteValue;
  target.m_ditherMethod = m_ditherMethod;
  target.m_paletteUsed = m_paletteUsed;
  m_bits = nullptr;
  m_width = m_height = m_rowLen = 0;
  m_pixelFormat = ienull;
  m_full = false;
}

// Only equal formats, or ie1g into ie24RGB, are copied; any other pair, or an empty buffer,
// returns without doing anything.
void TIEBitmap::CopyRectTo(TIEBitmap& target, int srcX, int srcY, int dstX, int dstY, int width,
                           int height) const {
  const bool oneBitToRgb = m_pixelFormat == ie1g && target.m_pixelFormat == ie24RGB;
  if (m_pixelFormat != target.m_pixelFormat && !oneBitToRgb) return;
  if (IsEmpty() || target.IsEmpty()) return;
  // A negative target position moves the source start by the same amount.
  int64_t sx = srcX, sy = srcY, dx = dstX, dy = dstY, w = width, h = height;
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  // A negative source start likewise moves the destination start right and shortens the width.
  if (sx < 0) {
    dx -= sx;
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    dy -= sy;
    h += sy;
    sy = 0;
  }
  // Then w and h are cut to what both buffers hold from their start points; nothing is copied when
  // either ends up 0 or less.
  w = std::min({w, int64_t{m_width} - sx, int64_t{target.m_width} - dx});
  h = std::min({h, int64_t{m_height} - sy, int64_t{target.m_height} - dy});
  if (w <= 0 || h <= 0) return;
  // When both buffers are ie8p, the target takes the source palette so that the copied indices
  // keep their colours.
  if (m_palette && target.m_palette && m_pixelFormat == target.m_pixelFormat)
    std::memcpy(target.m_palette.get(), m_palette.get(), 256 * 3);
  if (oneBitToRgb) {
    for (int64_t y = 0; y < h; ++y) {
      const uint8_t* s = ScanLine(static_cast<int>(sy + y));
      uint8_t* d = target.ScanLine(static_cast<int>(dy + y)) + dx * 3;
      for (int64_t x = 0; x < w; ++x, d += 3) {
        const int64_t bx = sx + x;
        // A set bit becomes white (255, 255, 255), a clear bit black.
        const uint8_t v = (s[bx >> 3] & (0x80 >> (bx & 7))) ? 255 : 0;
        d[0] = d[1] = d[2] = v;
      }
    }
    return;
  }
  // Bits are copied one at a time because source and target bit offsets within a byte may differ.
  if (m_pixelFormat == ie1g) {
    for (int64_t y = 0; y < h; ++y) {
      const uint8_t* s = ScanLine(static_cast<int>(sy + y));
      uint8_t* d = target.ScanLine(static_cast<int>(dy + y));
      for (int64_t x = 0; x < w; ++x) {
        const int64_t bs = sx + x, bd = dx + x;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (bd & 7));
        if (s[bs >> 3] & (0x80 >> (bs & 7)))
          d[bd >> 3] |= mask;
        else
          d[bd >> 3] &= static_cast<uint8_t>(~mask);
      }
    }
    return;
  }
  // Byte formats copy w × bpp bytes per row with one memcpy.
  const int bpp = BitCount() / 8;
  for (int64_t y = 0; y < h; ++y) {
    std::memcpy(target.ScanLine(static_cast<int>(dy + y)) + dx * bpp,
                ScanLine(static_cast<int>(sy + y)) + sx * bpp, static_cast<size_t>(w * bpp));
  }
}

namespace {

// Writes each pixel by memcpy of sizeof(T) bytes, so T's size must equal the pixel size of the
// format. Row padding is left untouched.
template <typename T>
void FillRows(TIEBitmap& bmp, const T& value) {
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x) std::memcpy(row + x * sizeof(T), &value, sizeof(T));
  }
}

}  // namespace

void TIEBitmap::Fill(double value) {
  if (IsEmpty()) return;
  // The double is truncated to an integer to read it as a TColor; the gray formats below reuse the
  // same truncation.
  const TColor color = static_cast<TColor>(static_cast<int64_t>(value));
  const TRGB rgb = TColor2TRGB(color);
  const bool rgbWhite = rgb.r == 255 && rgb.g == 255 && rgb.b == 255;
  bool white = false;
  switch (m_pixelFormat) {
    case ienull:
      return;
    case ie1g: {
      const uint8_t byte = value != 0 ? 0xFF : 0x00;
      // ie1g sets every byte of the row, padding included: any non-zero value is all white.
      for (int y = 0; y < m_height; ++y) std::memset(ScanLine(y), byte, m_rowLen);
      white = value != 0;
      break;
    }
    case ie8p:
    case ie8g: {
      const auto byte = static_cast<uint8_t>(static_cast<int64_t>(value));
      for (int y = 0; y < m_height; ++y) std::memset(ScanLine(y), byte, m_width);
      white = byte == 255;
      break;
    }
    case ie16g: {
      const auto word = static_cast<uint16_t>(static_cast<int64_t>(value));
      FillRows(*this, word);
      // m_full records a "white" fill: 255 for bytes, 65535 for words, 1.0 or more for floats, and
      // a white TColor for the colour formats.
      white = word == 65535;
      break;
    }
    case ie32f: {
      const auto f = static_cast<float>(value);
      FillRows(*this, f);
      white = f >= 1.0f;
      break;
    }
    case ie24RGB:
      FillRows(*this, rgb);
      white = rgbWhite;
      break;
    case ie48RGB:
      // Scaling by 257 maps 0..255 onto 0..65535 exactly, for example 255 to 65535 and 128 to
      // 32896.
      FillRows(*this, TRGB48{static_cast<uint16_t>(rgb.r * 257), static_cast<uint16_t>(rgb.g * 257),
                             static_cast<uint16_t>(rgb.b * 257)});
      white = rgbWhite;
      break;
    case ie32RGB:
      FillRows(*this, TRGBA{rgb.b, rgb.g, rgb.r, 255});
      white = rgbWhite;
      break;
    case ieCMYK:
    // A single pixel is passed through ConvertToPixelFormat, so the fill equals what a conversion
    // would give. If that fails, the buffer and m_full are left unchanged.
    case ieCIELab: {
      // Fill one pixel in 24-bit and convert it with the ordinary conversion.
      TIEBitmap one(1, 1, ie24RGB);
      if (one.IsEmpty()) return;
      one.SetPixels_ie24RGB(0, 0, rgb);
      if (!one.ConvertToPixelFormat(m_pixelFormat)) return;
      const int bytes = BitCount() / 8;
      const uint8_t* px = one.ScanLine(0);
      for (int y = 0; y < m_height; ++y) {
        uint8_t* row = ScanLine(y);
        for (int x = 0; x < m_width; ++x) std::memcpy(row + x * bytes, px, bytes);
      }
      white = rgbWhite;
      break;
    }
  }
  m_full = white;
}

// Created only on first request. A location of ieTBitmap becomes ieMemory for the alpha channel,
// and any other location is inherited.
TIEBitmap* TIEBitmap::AlphaChannel() {
  if (!m_alpha) {
    auto alpha = std::make_unique<TIEBitmap>();
    alpha->m_isAlpha = true;
    alpha->m_location = m_location == ieTBitmap ? ieMemory : m_location;
    if (alpha->Allocate(m_width, m_height, ie8g)) alpha->Fill(255);
    // Set even when Allocate failed or the image is 0 x 0, so an empty alpha channel still reports
    // Full.
    alpha->m_full = true;
    m_alpha = std::move(alpha);
  }
  return m_alpha.get();
}

// Blending needs an ie24RGB image with an alpha channel of the same size; in every other case the
// alpha channel is only dropped.
void TIEBitmap::RemoveAlphaChannel(bool merge, TColor color) {
  if (!m_alpha) return;
  if (merge && m_pixelFormat == ie24RGB && m_alpha->m_width == m_width &&
      m_alpha->m_height == m_height) {
    const TRGB bg = TColor2TRGB(color);
    const int bgc[3] = {bg.b, bg.g, bg.r};
    for (int y = 0; y < m_height; ++y) {
      uint8_t* p = ScanLine(y);
      const uint8_t* a = m_alpha->ScanLine(y);
      for (int x = 0; x < m_width; ++x, p += 3) {
        // Multiplying by 1024 and shifting by 18 divides by 262144, which is 256 × 1024, so each
        // channel becomes bg + (p − bg) × a / 256. Example: a 255, p 200, bg 0 gives 199.
        const int64_t weight = int64_t{a[x]} * 1024;
        for (int c = 0; c < 3; ++c) {
          // Arithmetic shift of the signed product, as the blend formula specifies.
          p[c] = static_cast<uint8_t>((((p[c] - bgc[c]) * weight) >> 18) + bgc[c]);
        }
      }
    }
  }
  m_alpha.reset();
}

// A null argument removes the channel. A mismatching buffer is destroyed with the parameter, and
// the current alpha channel is kept.
bool TIEBitmap::ReplaceAlphaChannel(std::unique_ptr<TIEBitmap> alpha) {
  if (!alpha) {
    m_alpha.reset();
    return true;
  }
  if (alpha->m_width != m_width || alpha->m_height != m_height || alpha->m_pixelFormat != ie8g)
    return false;
  alpha->m_isAlpha = true;
  // An alpha channel cannot carry its own alpha channel.
  alpha->m_alpha.reset();
  m_alpha = std::move(alpha);
  return true;
}

// Compares m_width bytes per row, so it is meaningful for 8-bit buffers. It stops at the first
// byte that is not 255, and an empty buffer counts as full.
void TIEBitmap::SyncFull() {
  bool full = true;
  for (int y = 0; y < m_height && full; ++y) {
    const uint8_t* row = ScanLine(y);
    for (int x = 0; x < m_width; ++x) {
      if (row[x] != 255) {
        full = false;
        break;
      }
    }
  }
  m_full = full;
}

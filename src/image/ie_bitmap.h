// The in-memory raster image: size, pixel format, bottom-up padded rows, palette, alpha channel.
#pragma once

#include <cstdint>
#include <memory>

#include "image/ie_types.h"

/// One picture. Rows are stored bottom-up (row Height-1 first) in one block, each padded to
/// `BitAlignment` bits (32 by default). Row 0 is the top row of the picture; reach rows only
/// through `ScanLine`.
///
/// Allocation is checked: an impossible size (negative, overflowing, or more than the machine can
/// give) leaves the buffer empty and the call returns false. Nothing here throws.
class TIEBitmap {
 public:
  TIEBitmap();
  TIEBitmap(int width, int height, TIEPixelFormat pf);
  ~TIEBitmap();
  TIEBitmap(const TIEBitmap&) = delete;
  TIEBitmap& operator=(const TIEBitmap&) = delete;

  /// Gives the buffer this size and format. Does nothing when all three are unchanged. The new
  /// content is undefined (a palette for `ie8p` too); the alpha channel is freed. Returns false and
  /// leaves the buffer empty when the size is invalid or memory cannot be had.
  bool Allocate(int width, int height, TIEPixelFormat pf);
  /// Frees everything; the buffer becomes empty (`ienull`, 0 x 0).
  void FreeImage();

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  TIEPixelFormat PixelFormat() const { return m_pixelFormat; }
  int BitCount() const { return BitCountOf(m_pixelFormat); }
  int ChannelCount() const { return ChannelCountOf(m_pixelFormat); }
  /// Bytes per stored row, padding included.
  int RowLen() const { return m_rowLen; }
  bool IsEmpty() const { return m_width == 0 || m_height == 0; }
  int BitAlignment() const { return m_bitAlignment; }
  /// Row padding in bits (8, 16 or 32). Takes effect at the next allocation.
  void SetBitAlignment(int bits) { m_bitAlignment = bits; }
  TIELocation Location() const { return m_location; }

  static int BitCountOf(TIEPixelFormat pf);
  static int ChannelCountOf(TIEPixelFormat pf);
  /// Row length in bytes for a width, or -1 when it does not fit.
  static int64_t RowLenOf(int width, TIEPixelFormat pf, int bitAlignment = 32);

  /// Address of row y (0 = top). y must be in 0..Height-1.
  uint8_t* ScanLine(int y) { return m_bits + static_cast<size_t>(m_rowLen) * (m_height - 1 - y); }
  const uint8_t* ScanLine(int y) const {
    return m_bits + static_cast<size_t>(m_rowLen) * (m_height - 1 - y);
  }
  /// Start of the pixel block (the bottom row). The block holds RowLen x Height bytes.
  uint8_t* Bits() { return m_bits; }
  const uint8_t* Bits() const { return m_bits; }

  /// 256 palette entries for `ie8p`, otherwise nullptr.
  TRGB* Palette() { return m_palette.get(); }
  const TRGB* Palette() const { return m_palette.get(); }

  // Single-pixel access, for tests and rare spots.
  TRGB GetPixels_ie24RGB(int x, int y) const;
  void SetPixels_ie24RGB(int x, int y, TRGB v);
  uint8_t GetPixels_ie8(int x, int y) const;
  void SetPixels_ie8(int x, int y, uint8_t v);
  bool GetPixels_ie1g(int x, int y) const;
  void SetPixels_ie1g(int x, int y, bool v);

  /// Change one dimension keeping the overlapping content (rows matched from the top). The new
  /// area is undefined; the alpha channel follows; `Full` becomes false. False on failure.
  bool SetWidth(int width);
  bool SetHeight(int height);
  /// Converts the pixels to another format (see `ConvertToPixelFormat`); the alpha channel stays.
  bool SetPixelFormat(TIEPixelFormat pf) { return ConvertToPixelFormat(pf); }
  bool ConvertToPixelFormat(TIEPixelFormat pf);

  /// A full copy: size, format, pixels, palette, `Full` flag and alpha channel (removed when the
  /// source has none).
  bool Assign(const TIEBitmap& source);
  /// Copies size, format, pixels and palette; this buffer's alpha channel is left as it is.
  bool AssignImage(const TIEBitmap& source);
  /// Moves everything into target (freeing what it held) and leaves this buffer empty.
  void SwitchTo(TIEBitmap& target);
  /// Copies a rectangle. A negative target position moves the source start by the same amount;
  /// the rectangle is then clipped to both buffers. Formats must match, except `ie1g` into
  /// `ie24RGB`.
  void CopyRectTo(TIEBitmap& target, int srcX, int srcY, int dstX, int dstY, int width,
                  int height) const;
  /// Sets every pixel. `ie1g`: non-zero is white; `ie8p`/`ie8g`: byte; `ie16g`: word; `ie32f`:
  /// float; colour formats: a `TColor`.
  void Fill(double value);

  /// The alpha channel, created all-255 (`Full`) when there is none.
  TIEBitmap* AlphaChannel();
  bool HasAlphaChannel() const { return m_alpha != nullptr; }
  /// The alpha channel when present, else nullptr; never creates one.
  TIEBitmap* AlphaChannelOrNull() { return m_alpha.get(); }
  const TIEBitmap* AlphaChannelOrNull() const { return m_alpha.get(); }
  /// Frees the alpha channel; with merge on an `ie24RGB` image each channel is first blended over
  /// the colour.
  void RemoveAlphaChannel(bool merge = false, TColor color = 0);
  /// Makes `alpha` (an `ie8g` buffer of this size) the alpha channel. A mismatching buffer is
  /// refused and false returned.
  bool ReplaceAlphaChannel(std::unique_ptr<TIEBitmap> alpha);

  /// On an alpha buffer: true when every value is 255.
  bool Full() const { return m_full; }
  void SetFull(bool full) { m_full = full; }
  void SyncFull();
  bool IsAlpha() const { return m_isAlpha; }

  double BlackValue() const { return m_blackValue; }
  double WhiteValue() const { return m_whiteValue; }
  void SetBlackValue(double v) { m_blackValue = v; }
  void SetWhiteValue(double v) { m_whiteValue = v; }
  TIEDitherMethod DitherMethod() const { return m_ditherMethod; }
  void SetDitherMethod(TIEDitherMethod m) { m_ditherMethod = m; }
  /// Palette colours used when converting to `ie8p` (2..256).
  int PaletteUsed() const { return m_paletteUsed; }
  void SetPaletteUsed(int n) { m_paletteUsed = n < 2 ? 2 : (n > 256 ? 256 : n); }

  /// Largest pixel block this program allocates, in bytes. Protects against lying headers and
  /// absurd parameters before the machine is asked.
  static constexpr int64_t kMaxBlockBytes = int64_t{1} << 34;  // 16 GiB

 private:
  struct BlockDeleter {
    void operator()(uint8_t* p) const;
  };
  bool AllocateBlock(int width, int height, TIEPixelFormat pf);
  bool ResizeKeeping(int width, int height);
  void CopyRowsFrom(const TIEBitmap& source);

  int m_width = 0;
  int m_height = 0;
  TIEPixelFormat m_pixelFormat = ienull;
  int m_rowLen = 0;
  int m_bitAlignment = 32;
  std::unique_ptr<uint8_t, BlockDeleter> m_block;
  uint8_t* m_bits = nullptr;
  std::unique_ptr<TRGB[]> m_palette;
  std::unique_ptr<TIEBitmap> m_alpha;
  bool m_full = false;
  bool m_isAlpha = false;
  TIELocation m_location = ieMemory;
  double m_blackValue = 0;
  double m_whiteValue = 0;
  TIEDitherMethod m_ditherMethod = ieOrdered;
  int m_paletteUsed = 256;
};

// Colour records, pixel formats and the small arithmetic helpers every pixel operation shares.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

/// Pixel formats; the numeric values are stored in files and never change.
enum TIEPixelFormat : int {
  ienull = 0,
  ie1g = 1,
  ie8p = 2,
  ie8g = 3,
  ie16g = 4,
  ie24RGB = 5,
  ie32f = 6,
  ieCMYK = 7,
  ie48RGB = 8,
  ieCIELab = 9,
  ie32RGB = 10,
};
inline constexpr int kPixelFormatCount = 11;

/// A set of pixel formats, one bit per `TIEPixelFormat` value. Empty means "any format".
using TIEPixelFormatSet = uint32_t;
constexpr TIEPixelFormatSet PixelFormatBit(TIEPixelFormat pf) { return 1u << pf; }

/// Where the rows of a buffer live. Only `ieMemory` is used; the others exist for the stored value.
enum TIELocation : int { ieMemory = 0, ieFile = 1, ieTBitmap = 2 };

/// How a conversion to `ie1g` decides black or white.
enum TIEDitherMethod : int { ieOrdered = 0, ieThreshold = 1 };

#pragma pack(push, 1)
/// Blue, green, red bytes in memory order (a pixel of `ie24RGB`).
struct TRGB {
  uint8_t b = 0, g = 0, r = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};
/// Red, green, blue 16-bit words in memory order (a pixel of `ie48RGB`).
struct TRGB48 {
  uint16_t r = 0, g = 0, b = 0;
  friend bool operator==(const TRGB48&, const TRGB48&) = default;
};
/// Blue, green, red, alpha bytes (a pixel of `ie32RGB`).
struct TRGBA {
  uint8_t b = 0, g = 0, r = 0, a = 0;
  friend bool operator==(const TRGBA&, const TRGBA&) = default;
};
/// Cyan, magenta, yellow, black, each stored inverted: 255 means no ink.
struct TCMYK {
  uint8_t c = 0, m = 0, y = 0, k = 0;
  friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
/// L* stored as L* x 2.5 in an unsigned byte, a* and b* as signed bytes.
struct TCIELab {
  uint8_t l = 0;
  int8_t a = 0, b = 0;
  friend bool operator==(const TCIELab&, const TCIELab&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TRGB) == 3 && sizeof(TRGB48) == 6 && sizeof(TRGBA) == 4);
static_assert(sizeof(TCMYK) == 4 && sizeof(TCIELab) == 3);

/// A window-system colour: 0x00BBGGRR. Values with the high bit set name system colours.
using TColor = int32_t;
inline constexpr TColor kColorButtonFace = 0x00F0F0F0;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

/// Resolves a system colour (high bit set) to RGB. The only system colour the program relies on is
/// the button face; every other system colour resolves to it as well.
inline uint32_t ResolveColor(TColor c) {
  return c < 0 ? static_cast<uint32_t>(kColorButtonFace) : static_cast<uint32_t>(c);
}

/// Low byte is red, second byte green, third byte blue.
inline TRGB TColor2TRGB(TColor c) {
  const uint32_t v = ResolveColor(c);
  return TRGB{static_cast<uint8_t>((v >> 16) & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF),
              static_cast<uint8_t>(v & 0xFF)};
}
inline TColor TRGB2TColor(TRGB c) {
  return static_cast<TColor>(c.r | (c.g << 8) | (c.b << 16));
}

inline constexpr int gRedToGrayCoef = 21;
inline constexpr int gGreenToGrayCoef = 71;
inline constexpr int gBlueToGrayCoef = 8;

/// Gray level of a colour: (21 R + 71 G + 8 B) div 100.
inline constexpr int GrayOf(int r, int g, int b) {
  return (gRedToGrayCoef * r + gGreenToGrayCoef * g + gBlueToGrayCoef * b) / 100;
}
inline constexpr int GrayOf(TRGB c) { return GrayOf(c.r, c.g, c.b); }

/// Clamps to 0..255.
inline constexpr uint8_t ClampByte(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline constexpr uint8_t ClampByte(int64_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

/// Rounds to the nearest integer, ties to the even neighbour (the system's "Round").
inline double RoundEven(double v) { return std::nearbyint(v); }
inline int64_t RoundEvenInt(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

/// Truncation toward zero.
inline int64_t Trunc(double v) { return static_cast<int64_t>(v); }

/// a * b for sizes, or false when the product overflows or either factor is negative.
inline bool CheckedMul(int64_t a, int64_t b, int64_t& out) {
  if (a < 0 || b < 0) return false;
  if (a != 0 && b > std::numeric_limits<int64_t>::max() / a) return false;
  out = a * b;
  return true;
}

/// Progress callback: sender and percent 0..100. Optional everywhere; called synchronously.
using TIEProgressEvent = std::function<void(void* sender, int percent)>;

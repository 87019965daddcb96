// Pixel format conversions. Every pair goes through 24-bit RGB except the direct 8-bit gray to
// 16-bit gray and 48-bit RGB rules.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/ie_bitmap.h"
#include "image/ie_quantizer.h"

namespace {

// Classic 8x8 Bayer matrix, values 0..63.
constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// Cut-off of the threshold (not ordered) 1-bit conversion: a gray level above 127 becomes white.
constexpr int kThreshold = 127;

// CIE L*a*b* with the D65 white point, sRGB primaries and companding.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

// The sRGB transfer curve and its inverse, on values in 0..1.
double SrgbToLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double LinearToSrgb(double c) {
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}
// Cube root above (6/29)³, with the linear segment below it so that very dark values stay finite
// and continuous.
double LabF(double t) {
  constexpr double d = 6.0 / 29.0;
  return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
}
double LabFInv(double t) {
  constexpr double d = 6.0 / 29.0;
  return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29.0);
}
// Clamps to 0..1, then rounds: 0.5 gives 127.5, which rounds to 128.
uint8_t UnitToByte(double v) {
  return ClampByte(static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)));
}

// The stored L is scaled by 2.5, so 250 means L 100 and is divided back here. Colours outside the
// sRGB range are clamped by UnitToByte, and the result is built in b, g, r field order.
TRGB LabToRgb(const TCIELab& lab) {
  const double l = lab.l / 2.5;
  const double fy = (l + 16.0) / 116.0;
  const double fx = fy + lab.a / 500.0;
  const double fz = fy - lab.b / 200.0;
  const double x = kXn * LabFInv(fx), y = kYn * LabFInv(fy), z = kZn * LabFInv(fz);
  const double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
  const double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
  const double b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
  return TRGB{UnitToByte(LinearToSrgb(b)), UnitToByte(LinearToSrgb(g)),
              UnitToByte(LinearToSrgb(r))};
}

// White (255, 255, 255) gives L 100, stored as 250. a and b are rounded and clamped to the signed
// byte range −128..127.
TCIELab RgbToLab(const TRGB& c) {
  const double r = SrgbToLinear(c.r / 255.0), g = SrgbToLinear(c.g / 255.0),
               b = SrgbToLinear(c.b / 255.0);
  const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  const double fx = LabF(x / kXn), fy = LabF(y / kYn), fz = LabF(z / kZn);
  const double l = 116.0 * fy - 16.0;
  const double a = 500.0 * (fx - fy);
  const double bb = 200.0 * (fy - fz);
  TCIELab out;
  out.l = ClampByte(static_cast<int>(std::lround(l * 2.5)));
  out.a = static_cast<int8_t>(std::clamp<long>(std::lround(a), -128, 127));
  out.b = static_cast<int8_t>(std::clamp<long>(std::lround(bb), -128, 127));
  return out;
}

// One row of any format into 24-bit pixels.
void RowToRgb(const TIEBitmap& src, int y, TRGB* out) {
  const uint8_t* s = src.ScanLine(y);
  const int w = src.Width();
  switch (src.PixelFormat()) {
    case ie1g:
      for (int x = 0; x < w; ++x) {
        const uint8_t v = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        out[x] = TRGB{v, v, v};
      }
      break;
    case ie8p: {
      const TRGB* pal = src.Palette();
      // Any byte is a valid index because the palette always has 256 entries.
      for (int x = 0; x < w; ++x) out[x] = pal[s[x]];
      break;
    }
    case ie8g:
      for (int x = 0; x < w; ++x) out[x] = TRGB{s[x], s[x], s[x]};
      break;
    case ie16g: {
      const double black = src.BlackValue(), white = src.WhiteValue();
      const double range = white - black;
      for (int x = 0; x < w; ++x) {
        uint16_t v;
        std::memcpy(&v, s + 2 * x, 2);
        uint8_t g;
        // Maps the black..white range onto 0..255 after clamping, and works when black is above
        // white too. Example: black 0, white 4095, v 2048 gives 127.5, truncated to 127.
        if (range != 0) {
          const double lo = std::min(black, white), hi = std::max(black, white);
          const double c = std::clamp(static_cast<double>(v), lo, hi);
          g = ClampByte(static_cast<int>(Trunc((c - black) / range * 255.0)));
        } else {
          // With no usable range (black equals white), the high byte is taken: 0xABCD gives 0xAB.
          g = static_cast<uint8_t>(v >> 8);
        }
        out[x] = TRGB{g, g, g};
      }
      break;
    }
    case ie32f:
      for (int x = 0; x < w; ++x) {
        float v;
        std::memcpy(&v, s + 4 * x, 4);
        // Clamped first: a stored float may be out of range or not a number.
        const double c = std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0);
        const auto g = static_cast<uint8_t>(Trunc(c * 255.0));
        out[x] = TRGB{g, g, g};
      }
      break;
    case ieCMYK:
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = s + 4 * x;
        // Each of the first three bytes is scaled by the fourth, so a fourth byte of 0 gives black
        // whatever the others hold.
        out[x] = TRGB{static_cast<uint8_t>(p[2] * p[3] / 255), static_cast<uint8_t>(p[1] * p[3] / 255),
                      static_cast<uint8_t>(p[0] * p[3] / 255)};
      }
      break;
    case ie24RGB:
      std::memcpy(out, s, static_cast<size_t>(w) * 3);
      break;
    case ie48RGB:
      for (int x = 0; x < w; ++x) {
        TRGB48 v;
        std::memcpy(&v, s + 6 * x, 6);
        // Only the high byte of each 16-bit channel is kept, and the b, g, r fields are taken from
        // the stored fields of the same name.
        out[x] = TRGB{static_cast<uint8_t>(v.b >> 8), static_cast<uint8_t>(v.g >> 8),
                      static_cast<uint8_t>(v.r >> 8)};
      }
      break;
    case ieCIELab:
      for (int x = 0; x < w; ++x) {
        TCIELab v;
        std::memcpy(&v, s + 3 * x, 3);
        out[x] = LabToRgb(v);
      }
      break;
    case ie32RGB:
      // The first three bytes fill b, g, r, and the fourth byte is ignored.
      for (int x = 0; x < w; ++x) out[x] = TRGB{s[4 * x], s[4 * x + 1], s[4 * x + 2]};
      break;
    case ienull:
      break;
  }
}

// One row of 24-bit pixels into the target format (not `ie8p`, which needs the whole image).
void RowFromRgb(const TRGB* in, TIEBitmap& dst, int y) {
  uint8_t* d = dst.ScanLine(y);
  const int w = dst.Width();
  switch (dst.PixelFormat()) {
    case ie1g: {
      // The row is cleared first, padding included, because white pixels are only ORed in.
      std::memset(d, 0, dst.RowLen());
      const bool ordered = dst.DitherMethod() == ieOrdered;
      for (int x = 0; x < w; ++x) {
        const int gray = GrayOf(in[x]);
        // Ordered mode compares the 0..63 Bayer cell with gray / 4: gray 128 gives 32, so the 32
        // cells valued 0..31 turn white, a 50% pattern.
        const bool white = ordered ? kBayer8[y & 7][x & 7] < gray / 4 : gray > kThreshold;
        if (white) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      break;
    }
    case ie8g:
      for (int x = 0; x < w; ++x) d[x] = static_cast<uint8_t>(GrayOf(in[x]));
      break;
    case ie16g:
      for (int x = 0; x < w; ++x) {
        // The three weights sum to 257000, so white 255, 255, 255 gives 255 × 257 = 65535, the top
        // of the word range.
        const auto v = static_cast<uint16_t>(
            (int64_t{in[x].r} * 54484 + int64_t{in[x].g} * 183241 + int64_t{in[x].b} * 19275) /
            1000);
        std::memcpy(d + 2 * x, &v, 2);
      }
      break;
    case ie32f:
      for (int x = 0; x < w; ++x) {
        // The luminance weights sum to 1, so the float lies in 0..1.
        const auto v = static_cast<float>((0.2126 * in[x].r + 0.7152 * in[x].g + 0.0722 * in[x].b) /
                                          255.0);
        std::memcpy(d + 4 * x, &v, 4);
      }
      break;
    case ieCMYK:
      for (int x = 0; x < w; ++x) {
        // The largest channel becomes the fourth byte, and the others are scaled so that it reads
        // 255. Example: r 200, g 100, b 50 stores 255, 127, 63, 200. The floor of 1 keeps black
        // from dividing by zero, storing 0, 0, 0, 1.
        const int k = std::max({1, int{in[x].r}, int{in[x].g}, int{in[x].b}});
        uint8_t* p = d + 4 * x;
        p[0] = static_cast<uint8_t>(in[x].r * 255 / k);
        p[1] = static_cast<uint8_t>(in[x].g * 255 / k);
        p[2] = static_cast<uint8_t>(in[x].b * 255 / k);
        p[3] = static_cast<uint8_t>(k);
      }
      break;
    case ie24RGB:
      std::memcpy(d, in, static_cast<size_t>(w) * 3);
      break;
    case ie48RGB:
      for (int x = 0; x < w; ++x) {
        const TRGB48 v{static_cast<uint16_t>(in[x].r * 257), static_cast<uint16_t>(in[x].g * 257),
                       static_cast<uint16_t>(in[x].b * 257)};
        std::memcpy(d + 6 * x, &v, 6);
      }
      break;
    case ieCIELab:
      for (int x = 0; x < w; ++x) {
        const TCIELab v = RgbToLab(in[x]);
        std::memcpy(d + 3 * x, &v, 3);
      }
      break;
    case ie32RGB:
      for (int x = 0; x < w; ++x) {
        uint8_t* p = d + 4 * x;
        p[0] = in[x].b;
        p[1] = in[x].g;
        p[2] = in[x].r;
        p[3] = 255;
      }
      break;
    case ie8p:
    case ienull:
      break;
  }
}

}  // namespace

// The alpha channel is set aside and the old pixels moved into a local before the new block is
// made, so a failed allocation can move both back unchanged. 8-bit gray into 16-bit gray or 48-bit
// RGB is widened directly. ie8p quantises the whole image at once, and every other pair goes row
// by row through 24-bit.
bool TIEBitmap::ConvertToPixelFormat(TIEPixelFormat pf) {
  if (pf == m_pixelFormat) return true;
  if (pf < ienull || pf >= kPixelFormatCount) return false;
  if (pf == ienull) {
    std::unique_ptr<TIEBitmap> alpha = std::move(m_alpha);
    FreeImage();
    return true;
  }
  std::unique_ptr<TIEBitmap> alpha = std::move(m_alpha);
  TIEBitmap old;
  SwitchTo(old);
  const bool wasAlpha = old.m_isAlpha;
  m_isAlpha = wasAlpha;
  const int w = old.m_width, h = old.m_height;
  // Allocates with this buffer's bit alignment, which SwitchTo leaves in place.
  if (!AllocateBlock(w, h, pf)) {
    // Put the old image back: a failed conversion leaves the buffer as it was.
    old.SwitchTo(*this);
    m_alpha = std::move(alpha);
    return false;
  }
  const TIEPixelFormat from = old.m_pixelFormat;
  // The direct path keeps full precision by scaling with 257: gray 200 becomes 51400, written once
  // for 16-bit gray or into all three channels for 48-bit RGB.
  if (from == ie8g && (pf == ie16g || pf == ie48RGB)) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = old.ScanLine(y);
      uint16_t* d = reinterpret_cast<uint16_t*>(ScanLine(y));
      const int per = pf == ie16g ? 1 : 3;
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < per; ++c) d[x * per + c] = static_cast<uint16_t>(s[x] * 257);
    }
  } else if (pf == ie8p) {
    // The quantiser needs the whole image in 24-bit first.
    TIEBitmap rgb;
    // A 24-bit source is moved, not copied, into the quantiser input.
    if (from == ie24RGB) {
      old.SwitchTo(rgb);
    } else {
      if (!rgb.Allocate(w, h, ie24RGB)) {
        FreeImage();
        return false;
      }
      for (int y = 0; y < h; ++y) RowToRgb(old, y, reinterpret_cast<TRGB*>(rgb.ScanLine(y)));
    }
    TIEQuantizer quantizer(rgb, m_paletteUsed);
    TRGB* pal = Palette();
    // Entries past the quantiser's colour count are left as zeroed TRGB values.
    std::fill(pal, pal + 256, TRGB{});
    const auto& colors = quantizer.Palette();
    std::copy(colors.begin(), colors.end(), pal);
    for (int y = 0; y < h; ++y) {
      const TRGB* s = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
      uint8_t* d = ScanLine(y);
      for (int x = 0; x < w; ++x) d[x] = static_cast<uint8_t>(quantizer.ColorIndex(s[x]));
    }
  } else {
    // At least one entry, so data() has storage even for a zero width.
    std::vector<TRGB> row(static_cast<size_t>(std::max(w, 1)));
    for (int y = 0; y < h; ++y) {
      RowToRgb(old, y, row.data());
      RowFromRgb(row.data(), *this, y);
    }
  }
  // The alpha channel comes back unchanged: conversion never touches it.
  m_alpha = std::move(alpha);
  return true;
}

// Tone and colour operations: per-channel mappings through 256-entry tables, HSL shifts, gray,
// negative and histogram equalisation. They change pixel values in place and leave the alpha
// channel alone.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "image/processor.h"

namespace {

using Table = std::array<uint8_t, 256>;

// Runs every pixel of a 24-bit image through one table per channel.
template <typename Progress>
void MapChannels(TIEBitmap& bmp, const Table& red, const Table& green, const Table& blue,
                 Progress&& progress) {
  const int w = bmp.Width(), h = bmp.Height();
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = blue[p[0]];
      p[1] = green[p[1]];
      p[2] = red[p[2]];
    }
    progress(y);
  }
}

// Row percentage used by the operations that report "after row y": trunc(y * 100 / height).
int RowPercent(int y, int height) {
  return static_cast<int>(int64_t{y} * 100 / height);
}

// Converts r, g, b in 0..1 to hue, saturation, lightness, each in 0..1.
void RgbToHsl(double r, double g, double b, double& hue, double& sat, double& light) {
  const double mx = std::max(r, std::max(g, b));
  const double mn = std::min(r, std::min(g, b));
  light = (mx + mn) / 2;
  if (mx == mn) {
    sat = 0;
    hue = 0;
    return;
  }
  const double delta = mx - mn;
  sat = light < 0.5 ? delta / (mx + mn) : delta / (2 - mx - mn);
  if (mx == r)
    hue = (g - b) / delta;
  else if (mx == g)
    hue = (b - r) / delta + 2;
  else
    hue = (r - g) / delta + 4;
  hue = hue / 6;
  if (hue < 0) hue += 1;
}

// Brings a hue back once into 0..1.
double WrapOnce(double h) {
  if (h < 0) return h + 1;
  if (h > 1) return h - 1;
  return h;
}

double HueToChannel(double m1, double m2, double h) {
  h = WrapOnce(h);
  if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

uint8_t UnitToChannel(double v) {
  const double scaled = std::clamp(v * 255, -1.0, 256.0);
  return ClampByte(RoundEvenInt(scaled));
}

// Inverts `count` bytes.
void InvertBytes(uint8_t* p, size_t count) {
  for (size_t i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
}

void InvertWords(uint8_t* row, size_t count) {
  // Rows of 16-bit formats are 2-byte aligned (blocks are 64-byte aligned, row lengths even).
  auto* p = reinterpret_cast<uint16_t*>(row);
  for (size_t i = 0; i < count; ++i) p[i] = static_cast<uint16_t>(65535 - p[i]);
}

}  // namespace

void ZUzizuVaZire::IntensityRGBall(int red, int green, int blue) {
  if (red == 0 && green == 0 && blue == 0) return;
  if (!Prepare(PixelFormatBit(ie24RGB))) return;
  Table tr, tg, tb;
  for (int v = 0; v < 256; ++v) {
    tr[v] = ClampByte(int64_t{v} + red);
    tg[v] = ClampByte(int64_t{v} + green);
    tb[v] = ClampByte(int64_t{v} + blue);
  }
  const int h = m_bitmap->Height();
  MapChannels(*m_bitmap, tr, tg, tb, [&](int y) {
    if (HasProgress()) DoProgress(RowPercent(y, h));
  });
  Changed();
}

void ZUzizuVaZire::Contrast(double amount) {
  if (amount == 0 || std::isnan(amount)) return;
  if (!Prepare(PixelFormatBit(ie24RGB))) return;
  TIEBitmap& bmp = *m_bitmap;
  const int w = bmp.Width(), h = bmp.Height();
  // Mean per channel: each row's sum div width, those summed, div height.
  int64_t rowMeanSum[3] = {0, 0, 0};
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = bmp.ScanLine(y);
    int64_t sum[3] = {0, 0, 0};
    for (int x = 0; x < w; ++x, p += 3) {
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
    }
    for (int c = 0; c < 3; ++c) rowMeanSum[c] += sum[c] / w;
  }
  const double f = amount >= 0 ? amount / 10 + 1 : 1 - std::sqrt(-amount) / 10;
  Table tables[3];  // blue, green, red
  for (int c = 0; c < 3; ++c) {
    const int64_t mean = rowMeanSum[c] / h;
    for (int v = 0; v < 256; ++v) {
      const double mapped = (static_cast<double>(v - mean)) * f + static_cast<double>(mean);
      // Clamp before rounding so an enormous amount cannot overflow the integer conversion.
      const double bounded = std::clamp(mapped, -1.0, 256.0);
      tables[c][v] = ClampByte(RoundEvenInt(bounded));
    }
  }
  MapChannels(bmp, tables[2], tables[1], tables[0], [&](int y) {
    if (HasProgress()) DoProgress(RowPercent(y, h));
  });
  Changed();
}

void ZUzizuVaZire::HSLvar(int hue, int saturation, int lightness) {
  if (hue == 0 && saturation == 0 && lightness == 0) return;
  if (!Prepare(PixelFormatBit(ie24RGB))) return;
  const double dH = hue / 360.0, dS = saturation / 100.0, dL = lightness / 100.0;
  TIEBitmap& bmp = *m_bitmap;
  const int w = bmp.Width(), h = bmp.Height();
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      double hh, s, l;
      RgbToHsl(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, hh, s, l);
      hh = WrapOnce(hh + dH);
      s = std::clamp(s + dS, 0.0, 1.0);
      l = std::clamp(l + dL, 0.0, 1.0);
      double r, g, b;
      if (s == 0) {
        r = g = b = l;
      } else {
        const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
        const double m1 = 2 * l - m2;
        r = HueToChannel(m1, m2, hh + 1.0 / 3.0);
        g = HueToChannel(m1, m2, hh);
        b = HueToChannel(m1, m2, hh - 1.0 / 3.0);
      }
      p[0] = UnitToChannel(b);
      p[1] = UnitToChannel(g);
      p[2] = UnitToChannel(r);
    }
    if (HasProgress()) DoProgress(RowPercent(y, h));
  }
  Changed();
}

void ZUzizuVaZire::GammaCorrect(double gamma, TIEChannels channels) {
  // A gamma of 0 or below (or NaN) has no meaningful curve; treat it as an invalid argument.
  if (!(gamma > 0) || gamma == 1.0) return;
  channels &= iecRed | iecGreen | iecBlue;
  if (channels == 0) return;
  if (!Prepare(PixelFormatBit(ie24RGB) | PixelFormatBit(ie48RGB))) return;
  TIEBitmap& bmp = *m_bitmap;
  const int w = bmp.Width(), h = bmp.Height();
  const double e = 1 / gamma;
  const bool doR = channels & iecRed, doG = channels & iecGreen, doB = channels & iecBlue;
  if (bmp.PixelFormat() == ie24RGB) {
    Table t, id;
    for (int i = 0; i < 256; ++i) {
      const double v = i == 0 ? (e > 0 ? 0.0 : 1.0) : std::pow(i / 255.0, e);
      t[i] = ClampByte(RoundEvenInt(std::clamp(255 * v, -1.0, 256.0)));
      id[i] = static_cast<uint8_t>(i);
    }
    MapChannels(bmp, doR ? t : id, doG ? t : id, doB ? t : id, [&](int y) {
      if (HasProgress()) DoProgress(RowPercent(y, h));
    });
  } else {
    std::vector<uint16_t> t(65536);
    for (int i = 0; i < 65536; ++i) {
      const double v = i == 0 ? (e > 0 ? 0.0 : 1.0) : std::pow(i / 65535.0, e);
      t[i] = static_cast<uint16_t>(RoundEvenInt(std::clamp(65535 * v, 0.0, 65535.0)));
    }
    for (int y = 0; y < h; ++y) {
      auto* p = reinterpret_cast<TRGB48*>(bmp.ScanLine(y));
      for (int x = 0; x < w; ++x) {
        if (doR) p[x].r = t[p[x].r];
        if (doG) p[x].g = t[p[x].g];
        if (doB) p[x].b = t[p[x].b];
      }
      if (HasProgress()) DoProgress(RowPercent(y, h));
    }
  }
  Changed();
}

void ZUzizuVaZire::ConvertToGray() {
  if (!Prepare(0)) return;
  TIEBitmap& bmp = *m_bitmap;
  if (bmp.PixelFormat() != ie24RGB) return;
  const int w = bmp.Width(), h = bmp.Height();
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      // 21 R + 71 G + 8 B fits in 16 bits; the division by 100 becomes a multiply and shift.
      const unsigned sum = gRedToGrayCoef * p[2] + gGreenToGrayCoef * p[1] + gBlueToGrayCoef * p[0];
      const auto g = static_cast<uint8_t>(sum / 100u);
      p[0] = p[1] = p[2] = g;
    }
    if (HasProgress()) DoProgress(RowPercent(y, h));
  }
  Changed();
}

void ZUzizuVaZire::Negative() {
  if (!Prepare(0)) return;
  TIEBitmap& bmp = *m_bitmap;
  const int w = bmp.Width(), h = bmp.Height();
  const auto pixels = static_cast<size_t>(w);
  const TIEPixelFormat pf = bmp.PixelFormat();
  if (pf == ieCIELab) {
    // Lab has no simple inverse: invert in RGB and come back.
    if (!bmp.ConvertToPixelFormat(ie24RGB)) return;
    for (int y = 0; y < h; ++y) {
      InvertBytes(bmp.ScanLine(y), pixels * 3);
      if (HasProgress()) DoProgress(RowPercent(y, h));
    }
    bmp.ConvertToPixelFormat(ieCIELab);
    Changed();
    return;
  }
  if (pf == ie8p) {
    InvertBytes(reinterpret_cast<uint8_t*>(bmp.Palette()), 256 * 3);
    if (HasProgress()) DoProgress(100);
    Changed();
    return;
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    switch (pf) {
      case ie1g:
        InvertBytes(row, (pixels + 7) / 8);
        break;
      case ie8g:
        InvertBytes(row, pixels);
        break;
      case ie24RGB:
        InvertBytes(row, pixels * 3);
        break;
      case ieCMYK:
        InvertBytes(row, pixels * 4);
        break;
      case ie32RGB: {
        // The fourth byte is an alpha value, not a colour: it keeps its value.
        for (size_t x = 0; x < pixels; ++x) InvertBytes(row + x * 4, 3);
        break;
      }
      case ie16g:
        InvertWords(row, pixels);
        break;
      case ie48RGB:
        InvertWords(row, pixels * 3);
        break;
      case ie32f: {
        auto* p = reinterpret_cast<float*>(row);
        for (size_t x = 0; x < pixels; ++x) p[x] = 1.0f - p[x];
        break;
      }
      default:
        return;
    }
    if (HasProgress()) DoProgress(RowPercent(y, h));
  }
  Changed();
}

void ZUzizuVaZire::HistAutoEqualize() {
  if (!Prepare(PixelFormatBit(ie24RGB))) return;
  TIEBitmap& bmp = *m_bitmap;
  const int w = bmp.Width(), h = bmp.Height();

  // 64-bit counters: a very large image can hold more than 2^32 pixels of one level.
  std::array<uint64_t, 256> count{};
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) ++count[GrayOf(p[2], p[1], p[0])];
  }

  const double target = static_cast<double>(w) * static_cast<double>(h) / 256;
  Table left, right;
  double acc = 0;
  int k = 0;
  for (int v = 0; v < 256; ++v) {
    left[v] = static_cast<uint8_t>(std::min(k, 255));
    acc += static_cast<double>(count[v]);
    while (acc > target) {
      acc -= target;
      ++k;
    }
    right[v] = static_cast<uint8_t>(std::min(k, 255));
  }

  // Every neighbourhood mean reads the unchanged input: keep copies of the input rows y-1, y and
  // y+1, each padded with one repeated pixel at both ends, and write row y in place.
  const size_t padded = (static_cast<size_t>(w) + 2) * 3;
  std::vector<uint8_t> rows;
  try {
    rows.resize(padded * 3);
  } catch (const std::bad_alloc&) {
    return;
  }
  uint8_t* buf[3] = {rows.data(), rows.data() + padded, rows.data() + 2 * padded};
  auto load = [&](int y, uint8_t* dst) {
    std::memcpy(dst + 3, bmp.ScanLine(y), static_cast<size_t>(w) * 3);
    std::memcpy(dst, dst + 3, 3);
    std::memcpy(dst + 3 + static_cast<size_t>(w) * 3, dst + static_cast<size_t>(w) * 3, 3);
  };
  load(0, buf[1]);
  std::memcpy(buf[0], buf[1], padded);
  if (h > 1)
    load(1, buf[2]);
  else
    std::memcpy(buf[2], buf[1], padded);

  for (int y = 0; y < h; ++y) {
    const uint8_t* up = buf[0];
    const uint8_t* mid = buf[1];
    const uint8_t* down = buf[2];
    uint8_t* out = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const size_t i = (static_cast<size_t>(x) + 1) * 3;
      const uint8_t b = mid[i], g = mid[i + 1], r = mid[i + 2];
      const int gray = GrayOf(r, g, b);
      uint8_t* o = out + static_cast<size_t>(x) * 3;
      if (left[gray] == right[gray]) {
        o[0] = left[b];
        o[1] = left[g];
        o[2] = left[r];
        continue;
      }
      int mean[3];
      for (int c = 0; c < 3; ++c) {
        const size_t a = i - 3 + c, m = i + c, z = i + 3 + c;
        mean[c] =
            (up[a] + up[m] + up[z] + mid[a] + mid[m] + mid[z] + down[a] + down[m] + down[z]) / 9;
      }
      const int ga = GrayOf(mean[2], mean[1], mean[0]);
      if (ga > right[gray]) {
        o[0] = right[b];
        o[1] = right[g];
        o[2] = right[r];
      } else if (ga < left[gray]) {
        o[0] = left[b];
        o[1] = left[g];
        o[2] = left[r];
      } else {
        o[0] = static_cast<uint8_t>(mean[0]);
        o[1] = static_cast<uint8_t>(mean[1]);
        o[2] = static_cast<uint8_t>(mean[2]);
      }
    }
    // Rotate: the old middle row becomes the upper row; load input row y+2 (or repeat the last).
    uint8_t* spare = buf[0];
    buf[0] = buf[1];
    buf[1] = buf[2];
    buf[2] = spare;
    if (y + 2 < h)
      load(y + 2, buf[2]);
    else
      std::memcpy(buf[2], buf[1], padded);
    if (HasProgress()) DoProgress(RowPercent(y, h));
  }
  Changed();
}

#include "watermark/mark_pictures.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Coverage (0..1) of a pixel by a rounded rectangle, from the signed distance to its outline.
double RoundRectCoverage(double px, double py, double left, double top, double right, double bottom,
                         double radius) {
  const double cx = std::clamp(px, left + radius, right - radius);
  const double cy = std::clamp(py, top + radius, bottom - radius);
  const double dist = std::hypot(px - cx, py - cy) - radius;
  return std::clamp(0.5 - dist, 0.0, 1.0);
}

uint8_t Mix(double a, double b, double t) {
  return static_cast<uint8_t>(std::lround(a + (b - a) * std::clamp(t, 0.0, 1.0)));
}

}  // namespace

bool MakeLogoPicture(TIEBitmap& out) {
  constexpr int kWidth = 330, kHeight = 50;
  TIEBitmap bmp;
  if (!bmp.Allocate(kWidth, kHeight, ie24RGB)) return false;
  auto alpha = std::make_unique<TIEBitmap>();
  if (!alpha->Allocate(kWidth, kHeight, ie8g)) return false;
  for (int y = 0; y < kHeight; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(bmp.ScanLine(y));
    uint8_t* a = alpha->ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // Badge: a deep blue to teal gradient with a lighter band across the upper half.
      const double t = px / kWidth;
      TRGB c{Mix(140, 160, t), Mix(60, 130, t), Mix(20, 30, t)};
      if (py < kHeight * 0.45) {
        c = TRGB{Mix(c.b, 255, 0.25), Mix(c.g, 255, 0.25), Mix(c.r, 255, 0.25)};
      }
      // A quill-like stroke: a slanted white band near the left end.
      const double band = std::abs((px - 30) - (kHeight - py) * 0.6);
      if (band < 4 && py > 8 && py < kHeight - 8) c = TRGB{250, 250, 250};
      // Three stripes standing for lettering.
      for (int s = 0; s < 3; ++s) {
        const double sy = 16 + s * 9;
        if (px > 70 && px < 300 - s * 40 && std::abs(py - sy) < 2.5) c = TRGB{245, 245, 245};
      }
      row[x] = c;
      const double cov = RoundRectCoverage(px, py, 1, 1, kWidth - 1, kHeight - 1, 18);
      a[x] = static_cast<uint8_t>(std::lround(cov * 230));
    }
  }
  alpha->SetFull(false);
  if (!bmp.ReplaceAlphaChannel(std::move(alpha))) return false;
  bmp.SwitchTo(out);
  return true;
}

bool MakeSamplePicture(TIEBitmap& out) {
  constexpr int kWidth = 320, kHeight = 240;
  TIEBitmap bmp;
  if (!bmp.Allocate(kWidth, kHeight, ie24RGB)) return false;
  for (int y = 0; y < kHeight; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(bmp.ScanLine(y));
    for (int x = 0; x < kWidth; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // Sky from deep to pale blue.
      const double t = py / 150.0;
      TRGB c{Mix(200, 250, t), Mix(120, 215, t), Mix(60, 170, t)};
      // Sun with a soft rim.
      const double sun = std::hypot(px - 240, py - 60) - 22;
      if (sun < 1) {
        const double k = std::clamp(0.5 - sun, 0.0, 1.0);
        c = TRGB{Mix(c.b, 120, k), Mix(c.g, 230, k), Mix(c.r, 255, k)};
      }
      // Two rows of hills, then a field.
      const double far = 150 + 18 * std::sin(px / 37.0) + 8 * std::sin(px / 13.0 + 1);
      const double near = 175 + 14 * std::sin(px / 51.0 + 2);
      if (py > far) c = TRGB{Mix(90, 70, (py - far) / 60), 130, 70};
      if (py > near) {
        const double stripe = std::fmod(px + (py - near) * 1.5, 24.0) < 12 ? 1.0 : 0.0;
        c = TRGB{40, static_cast<uint8_t>(150 + 20 * stripe),
                 static_cast<uint8_t>(60 + 30 * stripe)};
      }
      row[x] = c;
    }
  }
  bmp.SwitchTo(out);
  return true;
}

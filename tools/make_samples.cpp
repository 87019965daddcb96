// Draws a few sample pictures with the program's own writers, for `make run` and for trying the
// batch tool: a photo-like JPEG, a PNG with transparency, a palette BMP and a black-and-white BMP.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "image/ie_bitmap.h"
#include "io/image_io.h"

namespace {

// Allocates a 24-bit w x h bitmap and fills it by calling f for each pixel, writing every row
// directly through ScanLine as an array of TRGB.
void Paint(TIEBitmap& bmp, int w, int h, TRGB (*f)(int, int, int, int)) {
  bmp.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(bmp.ScanLine(y));
    for (int x = 0; x < w; ++x) row[x] = f(x, y, w, h);
  }
}

TRGB Landscape(int x, int y, int w, int h) {
  const double fx = double(x) / w, fy = double(y) / h;
  const double hill = 0.6 + 0.1 * std::sin(fx * 9) + 0.05 * std::sin(fx * 23 + 1);
  if (fy < hill) {  // sky, lighter toward the horizon, with a sun
    const double sun = std::hypot(fx - 0.75, fy - 0.2);
    if (sun < 0.06) return TRGB{120, 230, 255};
    return TRGB{static_cast<uint8_t>(255 - 80 * fy), static_cast<uint8_t>(200 - 60 * fy),
                static_cast<uint8_t>(120 + 60 * fy)};
  }
  // grass lies in 0..1, so each channel moves over a small fixed band: the first runs from 30 to
  // 50.
  const double grass = 0.5 + 0.5 * std::sin(x * 0.7 + y * 1.3) * std::cos(y * 0.45);
  return TRGB{static_cast<uint8_t>(30 + 20 * grass), static_cast<uint8_t>(110 + 70 * grass),
              static_cast<uint8_t>(40 + 30 * grass)};
}

// Diagonal bands 16 pixels wide along x + y cycle through four colours; (20, 5) gives 25 / 16 = 1,
// the second colour.
TRGB Stripes(int x, int y, int, int) {
  static const TRGB colors[] = {{40, 40, 200}, {40, 200, 40}, {200, 40, 40}, {200, 200, 40}};
  return colors[((x + y) / 16) % 4];
}

// Squares of 8 by 8 pixels, holding only pure black and pure white, so the 1-bit save below loses
// nothing.
TRGB Checker(int x, int y, int, int) {
  return ((x / 8) + (y / 8)) % 2 ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
}

// The sample layout is set before the write; the result is printed and also returned, so main can
// report a failure at the end.
bool Save(TIEBitmap& bmp, const std::string& path, int spp, int bps) {
  TImageIO io(bmp);
  io.Params().SAMPLESPERPIXEL = spp;
  io.Params().BITSPERSAMPLE = bps;
  io.SaveToFile(path);
  std::printf("  %s (%d x %d)%s\n", path.c_str(), bmp.Width(), bmp.Height(),
              io.Aborted() ? " FAILED" : "");
  return !io.Aborted();
}

}  // namespace

// Exits with 2 on wrong usage, 1 if any picture failed or an exception escaped, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fprintf(stderr, "Usage: quillmere-samples FOLDER\nDraws sample pictures into FOLDER.\n");
    return 2;
  }
  const std::string dir = argv[1];
  try {
    std::filesystem::create_directories(dir);
    std::printf("Drawing sample pictures into %s\n", dir.c_str());
    bool ok = true;
    TIEBitmap photo;
    Paint(photo, 800, 600, Landscape);
    // ok &= lets the later pictures still be drawn after one save fails.
    ok &= Save(photo, dir + "/landscape.jpg", 3, 8);

    TIEBitmap badge;
    Paint(badge, 200, 200, Stripes);
    TIEBitmap* alpha = badge.AlphaChannel();
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x)
        alpha->SetPixels_ie8(x, y, std::hypot(x - 100, y - 100) < 90 ? 255 : 0);
    ok &= Save(badge, dir + "/badge.png", 3, 8);

    TIEBitmap stripes;
    Paint(stripes, 160, 120, Stripes);
    // One 8-bit sample per pixel gives the palette BMP; the checker below uses 1 bit per sample
    // for black and white.
    ok &= Save(stripes, dir + "/stripes.bmp", 1, 8);

    TIEBitmap checker;
    Paint(checker, 64, 64, Checker);
    ok &= Save(checker, dir + "/checker.bmp", 1, 1);
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

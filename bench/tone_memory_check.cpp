// One-off check of the extra memory each tone and filter operation takes on a large image.
// Usage: tone_memory_check <operation> [width height]   (default 10000 x 10000, 24-bit)
// Run each operation in its own process: the figure is the peak resident size after the
// operation minus the peak before it (getrusage), so it shows the largest work allocation.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "image/ie_bitmap.h"
#include "image/processor.h"

namespace {

long PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string, std::function<void(ZUzizuVaZire&)>> ops = {
      {"intensity", [](ZUzizuVaZire& p) { p.IntensityRGBall(10, 10, 10); }},
      {"contrast", [](ZUzizuVaZire& p) { p.Contrast(10); }},
      {"hsl", [](ZUzizuVaZire& p) { p.HSLvar(20, 10, 5); }},
      {"gamma", [](ZUzizuVaZire& p) { p.GammaCorrect(2.2, iecRed | iecGreen | iecBlue); }},
      {"gray", [](ZUzizuVaZire& p) { p.ConvertToGray(); }},
      {"negative", [](ZUzizuVaZire& p) { p.Negative(); }},
      {"equalize", [](ZUzizuVaZire& p) { p.HistAutoEqualize(); }},
      {"blur", [](ZUzizuVaZire& p) { p.Blur(2.0); }},
      {"blur50", [](ZUzizuVaZire& p) { p.Blur(50.0); }},
      {"sharpen", [](ZUzizuVaZire& p) { p.Sharpen(10, 5); }},
      {"filter", [](ZUzizuVaZire& p) { p.ApplyFilterPreset(8); }},
      {"edges", [](ZUzizuVaZire& p) { p.EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true); }},
  };
  const auto op = argc > 1 ? ops.find(argv[1]) : ops.end();
  if (op == ops.end()) {
    std::fprintf(stderr, "usage: %s <operation> [width height]; operations:", argv[0]);
    for (const auto& [name, fn] : ops) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const int width = argc > 3 ? std::atoi(argv[2]) : 10000;
  const int height = argc > 3 ? std::atoi(argv[3]) : 10000;
  TIEBitmap bmp;
  if (!bmp.Allocate(width, height, ie24RGB)) {
    std::fprintf(stderr, "cannot allocate %d x %d\n", width, height);
    return 1;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < width * 3; ++x)
      p[x] = static_cast<uint8_t>((x / 7 + y / 5 + ((x * y) >> 9)) & 0xFF);
  }
  const long before = PeakRssMb();
  ZUzizuVaZire proc(&bmp);
  const auto t0 = std::chrono::steady_clock::now();
  op->second(proc);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-10s image %ld MB, extra peak %ld MB, %.2f s wall\n", argv[1], before,
              PeakRssMb() - before, seconds);
  return 0;
}

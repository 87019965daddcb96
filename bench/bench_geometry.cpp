// Benchmarks of the geometric operations on a 12-megapixel (4000 x 3000) 24-bit image, one
// thread. bench/peers_geometry.sh times the same work in ImageMagick and libvips.
#include <benchmark/benchmark.h>

#include "image/ie_bitmap.h"
#include "image/processor.h"

namespace {

constexpr int kW = 4000, kH = 3000;

// Smooth gradients with some texture, so that no operation meets a trivial image.
const TIEBitmap& Source() {
  // Channel 0 ramps from 0 to 254 across the width: x = 3999 gives 3999 * 255 / 4000 = 254.
  // Channel 1 ramps down the height in the same way. Channel 2 adds texture by XOR.
  static TIEBitmap* src = [] {
    auto* bmp = new TIEBitmap(kW, kH, ie24RGB);
    for (int y = 0; y < kH; ++y) {
      uint8_t* p = bmp->ScanLine(y);
      for (int x = 0; x < kW; ++x, p += 3) {
        p[0] = static_cast<uint8_t>(x * 255 / kW);
        p[1] = static_cast<uint8_t>(y * 255 / kH);
        p[2] = static_cast<uint8_t>((x * 7 + y * 13) ^ (x >> 3));
      }
    }
    return bmp;
  }();
  return *src;
}

// Every iteration rebuilds the image with Assign, outside the timed region. Crop, rotate and
// resample change the image's size, so the next run needs a full copy, not a byte copy into the
// old buffer. The processor is built inside the timed region, so its construction counts in each
// result. No items-processed count is set here.
template <typename Op>
void Run(benchmark::State& state, Op op) {
  const TIEBitmap& src = Source();
  TIEBitmap img;
  for (auto _ : state) {
    state.PauseTiming();
    img.Assign(src);
    state.ResumeTiming();
    ZUzizuVaZire proc(&img);
    op(proc);
    benchmark::DoNotOptimize(img.Bits());
  }
}

void BM_Crop(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.Crop(500, 400, 3499, 2599); });
}
void BM_FlipHorizontal(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.Flip(fdHorizontal); });
}
void BM_FlipVertical(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.Flip(fdVertical); });
}
void BM_Rotate90(benchmark::State& s) {
  // The second Rotate argument is true for the shear benchmarks and false for the nearest one. The
  // fourth argument is 0 in every call.
  Run(s, [](ZUzizuVaZire& p) { p.Rotate(90, true, ierFast, 0); });
}
void BM_Rotate180(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.Rotate(180, true, ierFast, 0); });
}
void BM_Rotate30Shear(benchmark::State& s) {
  // Rotate30Shear and Rotate30Nearest differ only in the second argument. Rotate30Bilinear differs
  // from Rotate30Shear only in the interpolation.
  Run(s, [](ZUzizuVaZire& p) { p.Rotate(30, true, ierFast, 0); });
}
void BM_Rotate30Nearest(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.Rotate(30, false, ierFast, 0); });
}
void BM_Rotate30Bilinear(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.Rotate(30, true, ierBilinear, 0); });
}
void BM_ResizeHalf(benchmark::State& s) {
  // The benchmark argument carries the filter enumerator as an integer, and it is cast back here.
  const auto filter = static_cast<TResampleFilter>(s.range(0));
  // The target is 2000 x 1500, a quarter of the source pixels.
  Run(s, [filter](ZUzizuVaZire& p) { p.Resample(kW / 2, kH / 2, filter); });
}
void BM_ResizeDouble(benchmark::State& s) {
  const auto filter = static_cast<TResampleFilter>(s.range(0));
  // The target is 8000 x 6000, which gives 48,000,000 output pixels.
  Run(s, [filter](ZUzizuVaZire& p) { p.Resample(kW * 2, kH * 2, filter); });
}

BENCHMARK(BM_Crop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipHorizontal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipVertical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate30Shear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate30Nearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate30Bilinear)->Unit(benchmark::kMillisecond);
// Each Arg registers a separate run, one for each of the five filters.
BENCHMARK(BM_ResizeHalf)
    ->Arg(rfLanczos3)
    ->Arg(rfMitchell)
    ->Arg(rfTriangle)
    ->Arg(rfNone)
    ->Arg(rfFastLinear)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeDouble)->Arg(rfLanczos3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

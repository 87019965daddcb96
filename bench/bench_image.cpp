// Benchmarks of the image buffer and its conversions on a 12-megapixel 24-bit image.
#include <benchmark/benchmark.h>

#include "image/ie_bitmap.h"

namespace {

void FillPattern(TIEBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.RowLen(); ++x) p[x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
}

void BM_ConvertToGray8(benchmark::State& state) {
  TIEBitmap src(4000, 3000, ie24RGB);
  FillPattern(src);
  for (auto _ : state) {
    TIEBitmap work;
    work.Assign(src);
    work.ConvertToPixelFormat(ie8g);
    benchmark::DoNotOptimize(work.Bits());
  }
}
BENCHMARK(BM_ConvertToGray8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

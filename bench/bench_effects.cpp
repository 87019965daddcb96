// Benchmarks of the distortion and correction effects and the morphological filter on a
// 12-megapixel 24-bit image. Each iteration restores the source pixels first (not timed).
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

#include "image/ie_bitmap.h"
#include "image/processor.h"

namespace {

// The benchmark works on a 4000 x 3000 image, 12,000,000 pixels. The restore copy in RunEffect and
// the item count both derive from these two constants.
constexpr int kW = 4000;
constexpr int kH = 3000;

const TIEBitmap& Source() {
  // The source is built once, on the first call, by an initializer that C++ runs exactly once for
  // a function-local static. The pointer is never deleted, so the image stays valid until the
  // process exits.
  static const TIEBitmap* src = [] {
    auto* bmp = new TIEBitmap(kW, kH, ie24RGB);
    for (int y = 0; y < kH; ++y) {
      uint8_t* p = bmp->ScanLine(y);
      // The index x counts bytes, not pixels, so the three channels of a pixel differ. The term (x
      // * y >> 9) adds variation that grows with both coordinates. For example, x = 10 and y = 100
      // give 70 + 1300 + 1 = 1371, which is stored as 91.
      for (int x = 0; x < kW * 3; ++x) p[x] = static_cast<uint8_t>(x * 7 + y * 13 + (x * y >> 9));
    }
    return bmp;
  }();
  return *src;
}

// The working copy and its processor are made once, before timing starts. The memcpy restore
// assumes each effect leaves the buffer as Assign laid it out, with RowLen() bytes per row for kH
// rows.
void RunEffect(benchmark::State& state, const std::function<void(ZUzizuVaZire&)>& op) {
  TIEBitmap work;
  work.Assign(Source());
  ZUzizuVaZire proc(&work);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.Bits(), Source().Bits(), static_cast<size_t>(work.RowLen()) * kH);
    state.ResumeTiming();
    op(proc);
    // DoNotOptimize keeps the pixel buffer observable, so the compiler cannot drop the effect's
    // writes as unused.
    benchmark::DoNotOptimize(work.Bits());
  }
  // Each iteration counts all pixels of the image, 12,000,000, so the report gives throughput in
  // pixels per second.
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}

void BM_BumpMapping(benchmark::State& state) {
  RunEffect(state, [](ZUzizuVaZire& p) {
    p.BumpMapping(1500, 1000, 2000, 1500, 30, TRGB{200, 220, 255});
  });
}
void BM_Lens(benchmark::State& state) {
  RunEffect(state, [](ZUzizuVaZire& p) { p.Lens(kW / 2, kH / 2, kW, kH, 1.6); });
}
void BM_Wave(benchmark::State& state) {
  RunEffect(state, [](ZUzizuVaZire& p) { p.Wave(6, 40, 30, false); });
}
void BM_WaveReflective(benchmark::State& state) {
  RunEffect(state, [](ZUzizuVaZire& p) { p.Wave(1, 40, 30, true); });
}
void BM_RemoveRedEyes(benchmark::State& state) {
  RunEffect(state, [](ZUzizuVaZire& p) { p.RemoveRedEyes(); });
}
void BM_MorphFilter(benchmark::State& state) {
  // The window and the operation come from the Args pairs registered below.
  const int window = static_cast<int>(state.range(0));
  const int op = static_cast<int>(state.range(1));
  RunEffect(state, [=](ZUzizuVaZire& p) { p.MorphFilter(window, op); });
}

BENCHMARK(BM_BumpMapping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveReflective)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveRedEyes)->Unit(benchmark::kMillisecond);
// window, op: dilate 3, dilate 31, opening 15, closing 101
BENCHMARK(BM_MorphFilter)
    ->Args({3, 0})
    ->Args({31, 0})
    ->Args({15, 2})
    ->Args({101, 3})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

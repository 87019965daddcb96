// Tone and colour operations on a 12-megapixel 24-bit image, single-threaded. Each iteration
// restores the input first (outside the timed region), so every run sees the same pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

#include "image/ie_bitmap.h"
#include "image/processor.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// A smooth photo-like pattern with some texture, so tables and branches see varied values.
void FillPhotoLike(TIEBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x, p += 3) {
      p[0] = static_cast<uint8_t>((x / 16 + y / 9) & 0xFF);
      p[1] = static_cast<uint8_t>((x * y / 4096 + (x ^ y)) & 0xFF);
      p[2] = static_cast<uint8_t>(((x + 2 * y) / 24 + (x * 7 & 15)) & 0xFF);
    }
  }
}

const TIEBitmap& Source() {
  static TIEBitmap src(kWidth, kHeight, ie24RGB);
  static const bool filled = (FillPhotoLike(src), true);
  (void)filled;
  return src;
}

void Run(benchmark::State& state, const std::function<void(ZUzizuVaZire&)>& op) {
  TIEBitmap work;
  work.Assign(Source());
  ZUzizuVaZire proc(&work);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.Bits(), Source().Bits(), static_cast<size_t>(work.RowLen()) * kHeight);
    state.ResumeTiming();
    op(proc);
    benchmark::DoNotOptimize(work.Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void BM_IntensityRGBall(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.IntensityRGBall(20, 20, 20); });
}
void BM_Contrast(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.Contrast(15); });
}
void BM_HSLvar(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.HSLvar(30, 10, 5); });
}
void BM_GammaCorrect(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.GammaCorrect(2.2, iecRed | iecGreen | iecBlue); });
}
void BM_ConvertToGray(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.ConvertToGray(); });
}
void BM_Negative(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.Negative(); });
}
void BM_HistAutoEqualize(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.HistAutoEqualize(); });
}

BENCHMARK(BM_IntensityRGBall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Contrast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HSLvar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GammaCorrect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Negative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistAutoEqualize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

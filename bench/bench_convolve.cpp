// Convolution filters on a 12-megapixel 24-bit image, single-threaded. Each iteration
// restores the input first (outside the timed region), so every run sees the same pixels.
#include "bench_source.h"

namespace {

using bench::Run;

void BM_Blur2(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.Blur(2.0); });
}
void BM_Blur8(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.Blur(8.0); });
}
void BM_Sharpen(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.Sharpen(10, 5); });
}
void BM_ApplyFilterPreset(benchmark::State& s) {
  const int index = static_cast<int>(s.range(0));
  Run(s, [index](ZUzizuVaZire& p) { p.ApplyFilterPreset(index); });
}
void BM_EdgeDetect(benchmark::State& s) {
  Run(s, [](ZUzizuVaZire& p) { p.EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true); });
}

BENCHMARK(BM_Blur2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyFilterPreset)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeDetect)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

// Tone and colour operations on a 12-megapixel 24-bit image, single-threaded. Each iteration
// restores the input first (outside the timed region), so every run sees the same pixels.
#include "bench_source.h"

namespace {

using bench::Run;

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

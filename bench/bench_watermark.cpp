// Watermark composition on a 24-megapixel photograph-like image, against one plain pass that
// inverts every byte of the same buffer (what a negative costs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include <QGuiApplication>

#include "image/ie_bitmap.h"
#include "image/processor.h"
#include "watermark/text_renderer.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// Smooth gradients with some texture, like a photograph.
void FillPhoto(TIEBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x, p += 3) {
      const int noise = (x * 131 + y * 71) % 17;
      p[0] = static_cast<uint8_t>(80 + 60 * std::sin(x / 700.0) + noise);
      p[1] = static_cast<uint8_t>(110 + 50 * std::cos(y / 500.0) + noise);
      p[2] = static_cast<uint8_t>(120 + 40 * std::sin((x + y) / 900.0) + noise);
    }
  }
}

const TIEBitmap& Photo() {
  static TIEBitmap* photo = [] {
    auto* bmp = new TIEBitmap(kWidth, kHeight, ie24RGB);
    FillPhoto(*bmp);
    return bmp;
  }();
  return *photo;
}

void BM_InvertBytes(benchmark::State& state) {
  TIEBitmap work;
  work.Assign(Photo());
  for (auto _ : state) {
    for (int y = 0; y < work.Height(); ++y) {
      uint8_t* p = work.ScanLine(y);
      for (int i = 0; i < work.Width() * 3; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
    }
    benchmark::DoNotOptimize(work.Bits());
  }
}
BENCHMARK(BM_InvertBytes)->Unit(benchmark::kMillisecond);

void BM_Negative(benchmark::State& state) {
  TIEBitmap work;
  work.Assign(Photo());
  ZUzizuVaZire proc(&work);
  for (auto _ : state) {
    proc.Negative();
    benchmark::DoNotOptimize(work.Bits());
  }
}
BENCHMARK(BM_Negative)->Unit(benchmark::kMillisecond);

void BM_WatermarkTiled(benchmark::State& state) {
  TMarkSettings s;
  s.FontFamilies = CollectFontFamilies();
  s.TextEnabled = true;
  s.Text = "Tarnwick Quillmere\r\nsample";
  s.FontSize = "24";
  s.FontColor = 0x00FFFFFF;
  s.TextOpacity = 80;
  s.ImageEnabled = true;
  s.ImageSize = 100;
  s.ImageOpacity = 60;
  s.TextSide = 1;
  s.FrameEnabled = true;
  s.BorderSize = "3";
  s.FrameOpacity = 40;
  s.SinglePlacement = false;
  s.Anchor = 4;
  s.StepX = "0";
  s.StepY = "0";
  // As the filter chain calls it: the image is both source and target. The photo is restored
  // before each iteration, outside the timed region.
  TIEBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(Photo());
    state.ResumeTiming();
    if (!ComposeWatermark(s, work, work)) state.SkipWithError("composition failed");
    benchmark::DoNotOptimize(work.Bits());
  }
}
BENCHMARK(BM_WatermarkTiled)->Unit(benchmark::kMillisecond);

void BM_WatermarkSingle(benchmark::State& state) {
  TMarkSettings s;
  s.TextEnabled = true;
  s.Text = "Tarnwick Quillmere";
  s.FontSize = "36";
  s.ImageEnabled = true;
  s.TextSide = 0;
  s.Anchor = 8;
  // As the filter chain calls it: the image is both source and target. The photo is restored
  // before each iteration, outside the timed region.
  TIEBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(Photo());
    state.ResumeTiming();
    if (!ComposeWatermark(s, work, work)) state.SkipWithError("composition failed");
    benchmark::DoNotOptimize(work.Bits());
  }
}
BENCHMARK(BM_WatermarkSingle)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the text renderer needs fonts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

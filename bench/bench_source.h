// The shared input of the pixel-operation benchmarks: a 12-megapixel 24-bit photo-like image, and
// a runner that restores it before every iteration (outside the timed region).
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

#include "image/ie_bitmap.h"
#include "image/processor.h"

namespace bench {

inline constexpr int kWidth = 4000, kHeight = 3000;

// A smooth photo-like pattern with some texture, so tables and branches see varied values.
inline void FillPhotoLike(TIEBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x, p += 3) {
      p[0] = static_cast<uint8_t>((x / 16 + y / 9) & 0xFF);
      p[1] = static_cast<uint8_t>((x * y / 4096 + (x ^ y)) & 0xFF);
      p[2] = static_cast<uint8_t>(((x + 2 * y) / 24 + (x * 7 & 15)) & 0xFF);
    }
  }
}

inline const TIEBitmap& Source() {
  static TIEBitmap src(kWidth, kHeight, ie24RGB);
  static const bool filled = (FillPhotoLike(src), true);
  (void)filled;
  return src;
}

inline void Run(benchmark::State& state, const std::function<void(ZUzizuVaZire&)>& op) {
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

}  // namespace bench

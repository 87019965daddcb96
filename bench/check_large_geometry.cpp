// One-off check that the geometric operations handle a 100-megapixel image (10000 x 10000,
// 24-bit, with an alpha channel) with bounded memory: for each operation it prints the peak
// resident memory above the image itself, the largest single allocation, and the number of heap
// allocations (which must not grow with the pixel count). Not part of ctest: it needs ~3 GB.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "image/ie_bitmap.h"
#include "image/processor.h"

namespace {

// The replaced operator new below updates both counters, and the loop in main zeroes them before
// each operation.
size_t g_allocs = 0;
size_t g_largest = 0;

// Peak resident set (VmHWM) in MiB; reset by writing 5 to /proc/self/clear_refs.
long PeakMiB() {
  // The VmHWM line holds kB after its 6-character prefix. atol skips the spaces and stops at "
  // kB", and dividing by 1024 gives MiB: "VmHWM:  2048000 kB" gives 2000. If the line is missing,
  // the result is -1.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  }
  return -1;
}
long CurrentMiB() {
  // This reads the current resident size from the VmRSS line, parsed the same way as PeakMiB, and
  // returns -1 if the line is missing.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  }
  return -1;
}
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

// Replacing the global operator new makes every scalar allocation update the count and the largest
// size. A zero-byte request is passed to malloc as 1 byte, so a null result always means failure,
// which throws bad_alloc.
void* operator new(size_t n) {
  ++g_allocs;
  if (n > g_largest) g_largest = n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory from these replacements comes from malloc, so both delete forms release it with free.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
// aligned_alloc needs a size that is a multiple of the alignment, so n is rounded up: n = 100 with
// alignment 64 gives 128. This nothrow form returns null on failure instead of throwing.
void* operator new[](size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  ++g_allocs;
  if (n > g_largest) g_largest = n;
  const size_t a = static_cast<size_t>(al);
  return std::aligned_alloc(a, (n + a - 1) / a * a);
}
// This frees memory obtained from aligned_alloc in the aligned array new above.
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}

int main(int argc, char** argv) {
  // The side defaults to 10000, which makes the 100-megapixel image. A single argument sets both
  // dimensions.
  const int side = argc > 1 ? std::atoi(argv[1]) : 10000;
  TIEBitmap src(side, side, ie24RGB);
  if (src.IsEmpty()) return 1;
  for (int y = 0; y < side; ++y) {
    uint8_t* p = src.ScanLine(y);
    for (int x = 0; x < side * 3; ++x) p[x] = static_cast<uint8_t>(x ^ y);
  }
  // The alpha channel is filled with 255 so that each operation has a second plane to carry along.
  src.AlphaChannel()->Fill(255);
  // The total is the RGB bytes, RowLen() times the rows, plus one alpha byte per pixel. For side
  // 10000 and a 30000-byte row, that is 400,000,000 bytes, printed as 381 MiB.
  const double imageMiB = (double(src.RowLen()) * side + double(side) * side) / 1048576.0;
  std::printf("image %dx%d 24-bit + alpha: %.0f MiB\n", side, side, imageMiB);
  std::printf("| %-26s | %8s | %12s | %12s | %10s | %7s |\n", "operation", "result", "peak above",
              "largest", "heap", "seconds");
  std::printf("| %-26s | %8s | %12s | %12s | %10s | %7s |\n", "", "", "image (MiB)", "alloc (MiB)",
              "allocs", "");

  // Operations whose sizes depend on side capture it by reference. The others take fixed
  // arguments.
  struct Op {
    const char* name;
    std::function<void(ZUzizuVaZire&)> run;
  } ops[] = {
      {"crop to 80%",
       [&](ZUzizuVaZire& p) { p.Crop(side / 10, side / 10, side * 9 / 10, side * 9 / 10); }},
      {"flip horizontal", [](ZUzizuVaZire& p) { p.Flip(fdHorizontal); }},
      {"flip vertical", [](ZUzizuVaZire& p) { p.Flip(fdVertical); }},
      {"rotate 90 (shear path)", [](ZUzizuVaZire& p) { p.Rotate(90, true, ierFast, 0); }},
      {"rotate 180", [](ZUzizuVaZire& p) { p.Rotate(180, true, ierFast, 0); }},
      {"rotate 30 three shears", [](ZUzizuVaZire& p) { p.Rotate(30, true, ierFast, 0); }},
      {"rotate 120 three shears", [](ZUzizuVaZire& p) { p.Rotate(120, true, ierFast, 0); }},
      {"rotate 30 nearest", [](ZUzizuVaZire& p) { p.Rotate(30, false, ierFast, 0); }},
      {"rotate 30 bilinear", [](ZUzizuVaZire& p) { p.Rotate(30, true, ierBilinear, 0); }},
      {"resize 50% Lanczos3", [&](ZUzizuVaZire& p) { p.Resample(side / 2, side / 2, rfLanczos3); }},
      {"resize 150% Lanczos3",
       [&](ZUzizuVaZire& p) { p.Resample(side * 3 / 2, side * 3 / 2, rfLanczos3); }},
      {"resize 50% rfNone", [&](ZUzizuVaZire& p) { p.Resample(side / 2, side / 2, rfNone); }},
      {"resize 50% fast linear",
       [&](ZUzizuVaZire& p) { p.Resample(side / 2, side / 2, rfFastLinear); }},
  };
  for (const Op& op : ops) {
    TIEBitmap img;
    // Each operation gets a fresh copy, because crop, rotate and resample change the image.
    img.Assign(src);
    // The baseline is read after the copy exists, so peak minus base shows only what the operation
    // adds. The counters are zeroed after Assign, so the copy's own allocation is not counted, but
    // the processor's construction is.
    const long base = CurrentMiB();
    ResetPeak();
    g_allocs = 0;
    g_largest = 0;
    ZUzizuVaZire proc(&img);
    const auto t0 = std::chrono::steady_clock::now();
    op.run(proc);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long peak = PeakMiB();
    char result[32];
    // The result column shows the output size: for example, "resize 50% Lanczos3" on the default
    // image prints 5000x5000.
    std::snprintf(result, sizeof result, "%dx%d", img.Width(), img.Height());
    std::printf("| %-26s | %8s | %12ld | %12.0f | %10zu | %7.1f |\n", op.name, result, peak - base,
                g_largest / 1048576.0, g_allocs, secs);
    // Flushing after each row prints it as soon as its operation ends, even if a later operation
    // runs long or the process is stopped.
    std::fflush(stdout);
  }
  return 0;
}

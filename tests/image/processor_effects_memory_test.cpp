// Work memory of the effects on a large image: at most one extra full-size buffer at a time, and
// a number of allocations that does not grow with the pixel count. This binary replaces the
// global allocation functions to measure the bytes alive during each operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#include "image/ie_bitmap.h"
#include "image/processor.h"

namespace {

std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};
std::atomic<int64_t> gCount{0};

// Each block carries its size and the offset back to the malloc'd start just before the pointer
// handed out; the offset is a multiple of the alignment so the pointer stays aligned.
void* CountedAlloc(size_t size, size_t align) noexcept {
  align = std::max<size_t>(align, 16);
  const size_t offset = align;
  const size_t total = (size + offset + align - 1) / align * align;
  auto* base = static_cast<unsigned char*>(std::aligned_alloc(align, total));
  if (base == nullptr) return nullptr;
  unsigned char* user = base + offset;
  reinterpret_cast<size_t*>(user)[-1] = offset;
  reinterpret_cast<size_t*>(user)[-2] = size;
  const int64_t live = gLive.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  int64_t peak = gPeak.load();
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  gCount.fetch_add(1);
  return user;
}

void CountedFree(void* p) noexcept {
  if (p == nullptr) return;
  auto* user = static_cast<unsigned char*>(p);
  const size_t offset = reinterpret_cast<size_t*>(user)[-1];
  const size_t size = reinterpret_cast<size_t*>(user)[-2];
  gLive.fetch_sub(static_cast<int64_t>(size));
  std::free(user - offset);
}

void* CountedAllocOrThrow(size_t size, size_t align) {
  void* p = CountedAlloc(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(size_t n) {
  return CountedAllocOrThrow(n, 16);
}
void* operator new[](size_t n) {
  return CountedAllocOrThrow(n, 16);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return CountedAlloc(n, 16);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return CountedAlloc(n, 16);
}
void* operator new(size_t n, std::align_val_t a) {
  return CountedAllocOrThrow(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a) {
  return CountedAllocOrThrow(n, static_cast<size_t>(a));
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return CountedAlloc(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return CountedAlloc(n, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept {
  CountedFree(p);
}
void operator delete[](void* p) noexcept {
  CountedFree(p);
}
void operator delete(void* p, size_t) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, size_t) noexcept {
  CountedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  CountedFree(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  CountedFree(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  CountedFree(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  CountedFree(p);
}

namespace {

TEST(EffectsMemory, AtMostOneExtraImageAndNoPerPixelAllocation) {
  constexpr int kW = 1200;
  constexpr int kH = 900;
  constexpr int64_t kImageBytes = int64_t{kW} * 3 * kH;
  // Tables, rolling rows and column strips: well below one image.
  constexpr int64_t kSmall = 2 << 20;
  struct Case {
    const char* name;
    std::function<void(ZUzizuVaZire&)> run;
    bool needsImageBuffer;
  } cases[] = {
      {"BumpMapping",
       [](ZUzizuVaZire& p) {
         p.BumpMapping(300, 200, 400, 300, 30, TRGB{200, 220, 255});
       },
       false},
      // A lens over the whole picture: its result box is nearly image-sized.
      {"Lens", [](ZUzizuVaZire& p) { p.Lens(kW / 2, kH / 2, kW, kH, 1.6); }, true},
      {"Wave", [](ZUzizuVaZire& p) { p.Wave(6, 40, 30, false); }, true},
      {"RemoveRedEyes", [](ZUzizuVaZire& p) { p.RemoveRedEyes(); }, false},
      {"MorphFilter closing 15", [](ZUzizuVaZire& p) { p.MorphFilter(15, 3); }, false},
      {"MorphFilter opening 301", [](ZUzizuVaZire& p) { p.MorphFilter(301, 2); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp(kW, kH, ie24RGB);
    ASSERT_FALSE(bmp.IsEmpty());
    for (int y = 0; y < kH; ++y) {
      uint8_t* p = bmp.ScanLine(y);
      for (int x = 0; x < kW * 3; ++x) p[x] = static_cast<uint8_t>(x * 7 + y * 13 + (x * y >> 5));
    }
    ZUzizuVaZire proc(&bmp);
    const int64_t before = gLive.load();
    gPeak.store(before);
    gCount.store(0);
    c.run(proc);
    const int64_t extra = gPeak.load() - before;
    const int64_t count = gCount.load();
    std::printf("%-26s extra %8.2f MiB (image %.2f MiB), %lld allocations\n", c.name,
                extra / 1048576.0, kImageBytes / 1048576.0, static_cast<long long>(count));
    EXPECT_LE(extra, (c.needsImageBuffer ? kImageBytes : 0) + kSmall);
    EXPECT_LT(count, 32);
    EXPECT_EQ(gLive.load(), before);  // everything given back
  }
}

}  // namespace

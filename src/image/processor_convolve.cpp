// Convolution filters.
#include "image/processor.h"

// Reports an empty kernel list; the accessors return a default kernel and an empty string for any
// index.
int IEGetFiltersCount() {
  return 0;
}
TGraphFilter IEGetFilter(int) {
  return {};
}
std::string IEGetFilterName(int) {
  return {};
}
void IEAddNewFilter(const TGraphFilter&, const std::string&) {}

// These operations return without touching the image or calling Changed.
void ZUzizuVaZire::Blur(double) {}
void ZUzizuVaZire::Sharpen(int, int) {}
void ZUzizuVaZire::ApplyFilter(const TGraphFilter&) {}
void ZUzizuVaZire::ApplyFilterPreset(int) {}
void ZUzizuVaZire::EdgeDetect_ShenCastan(double, double, int, int, bool) {}

// Geometric operations: crop, flip, rotate, resample.
#include "image/processor.h"

void ZUzizuVaZire::Crop(int, int, int, int) {}
void ZUzizuVaZire::Flip(TFlipDir) {}
void ZUzizuVaZire::Rotate(double, bool, TIEAntialiasMode, TColor) {}
void ZUzizuVaZire::Resample(int, int, TResampleFilter) {}

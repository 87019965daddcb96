// Distortion and correction effects.
#include "image/processor.h"

void ZUzizuVaZire::BumpMapping(int, int, int, int, int, TRGB) {}
void ZUzizuVaZire::Lens(int, int, int, int, double) {}
void ZUzizuVaZire::Wave(int, int, int, bool) {}
void ZUzizuVaZire::RemoveRedEyes() {}
void ZUzizuVaZire::MorphFilter(int, int) {}

// Tone and colour operations.
#include "image/processor.h"

void ZUzizuVaZire::IntensityRGBall(int, int, int) {}
void ZUzizuVaZire::Contrast(double) {}
void ZUzizuVaZire::HSLvar(int, int, int) {}
void ZUzizuVaZire::GammaCorrect(double, TIEChannels) {}
void ZUzizuVaZire::ConvertToGray() {}
void ZUzizuVaZire::Negative() {}
void ZUzizuVaZire::HistAutoEqualize() {}

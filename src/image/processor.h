// ZUzizuVaZire: the processing object. It holds one TIEBitmap (not owned) and offers every pixel
// operation the filters use. Operations work in place and throw nothing: an empty image, a neutral
// or invalid argument, or a failed work allocation leaves the image unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "image/ie_bitmap.h"
#include "image/ie_types.h"

enum TFlipDir : int { fdHorizontal = 0, fdVertical = 1 };

enum TIEAntialiasMode : int { ierFast = 0, ierBilinear = 1, ierBicubic = 2 };

enum TResampleFilter : int {
  rfNone = 0,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB,
};

/// Channel set for `GammaCorrect`, as bits.
using TIEChannels = uint32_t;
inline constexpr TIEChannels iecRed = 1;
inline constexpr TIEChannels iecGreen = 2;
inline constexpr TIEChannels iecBlue = 4;

/// A 3x3 convolution kernel, rows top to bottom, then the divisor (0 acts as 1).
struct TGraphFilter {
  int32_t Values[3][3] = {};
  int32_t Divisor = 1;
};

/// The named 3x3 kernel list used by `ApplyFilterPreset`.
int IEGetFiltersCount();
TGraphFilter IEGetFilter(int index);
std::string IEGetFilterName(int index);
/// Appends a copy of the filter under the name.
void IEAddNewFilter(const TGraphFilter& filter, const std::string& name);

class ZUzizuVaZire {
 public:
  explicit ZUzizuVaZire(TIEBitmap* bitmap = nullptr) : m_bitmap(bitmap) {}

  /// The image worked on; not owned.
  void AttachBitmap(TIEBitmap* bitmap) { m_bitmap = bitmap; }
  TIEBitmap* Bitmap() const { return m_bitmap; }

  /// Optional progress callback (sender is this object), called synchronously.
  void SetOnProgress(TIEProgressEvent callback) { m_onProgress = std::move(callback); }
  /// Called after each operation that changed the image, so an attached view can refresh.
  void SetOnChanged(std::function<void()> callback) { m_onChanged = std::move(callback); }
  /// Background colour of the attached view; `Rotate` with background -1 uses it.
  void SetBackground(TColor color) { m_background = color; }
  TColor Background() const { return m_background; }

  /// The format an image of format `current` is converted to before an operation accepting
  /// `accepted` runs (an empty set accepts anything).
  static TIEPixelFormat PreparedFormat(TIEPixelFormat current, TIEPixelFormatSet accepted);

  // Geometric operations (processor_geometry.cpp).
  void Crop(int x1, int y1, int x2, int y2);
  void Flip(TFlipDir dir);
  void Rotate(double angle, bool antialias, TIEAntialiasMode mode, TColor background);
  void Resample(int newWidth, int newHeight, TResampleFilter filter);

  // Tone and colour operations (processor_tone.cpp).
  void IntensityRGBall(int red, int green, int blue);
  void Contrast(double amount);
  void HSLvar(int hue, int saturation, int lightness);
  void GammaCorrect(double gamma, TIEChannels channels);
  void ConvertToGray();
  void Negative();
  void HistAutoEqualize();

  // Convolution filters (processor_convolve.cpp).
  void Blur(double sigma);
  void Sharpen(int intensity, int neighbourhood);
  void ApplyFilter(const TGraphFilter& filter);
  void ApplyFilterPreset(int index);
  void EdgeDetect_ShenCastan(double ratio, double smoothingFactor, int windowSize,
                             int thinningFactor, bool hysteresis);

  // Distortion and correction effects (processor_effects.cpp). Each works on ie24RGB (other
  // formats are converted first), leaves the alpha channel alone, and reports progress once per
  // processed row (Lens: per processed column of its box).

  /// Lights the image as a relief of its gray levels. Light position in pixels (y from the top);
  /// width and height (pixels, non-zero, else no-op) set how fast the light's slope changes;
  /// mixing is the percentage of the input kept (0..100); color tints the light.
  void BumpMapping(int lightX, int lightY, int width, int height, int mixing, TRGB color);
  /// Refracts the ellipse of the given centre and size (clipped to the image) through a lens of
  /// index |refraction|; negative values make it concave. -1 < refraction < 1 (or NaN): no-op.
  void Lens(int centerX, int centerY, int width, int height, double refraction);
  /// Displaces pixels along concentric sine waves around the centre: amplitude in pixels (a scale
  /// factor when reflective), wavelength in pixels, phase in degrees. Zero amplitude or
  /// wavelength, or an image one pixel wide or high: no-op.
  void Wave(int amplitude, int wavelength, int phase, bool reflective);
  /// Takes the red out of strongly red pixels, over the whole image.
  void RemoveRedEyes();
  /// Morphological filter per channel of a 24-bit image over a square window of side
  /// 2 x (windowSize div 2) + 1, edges repeated. op: 0 maximum (dilate), 1 minimum (erode),
  /// 2 opening (minimum then maximum), 3 closing (maximum then minimum); other values do nothing.
  void MorphFilter(int windowSize, int op);

 protected:
  /// Converts the image to a format in `accepted` (see `PreparedFormat`). Returns false when there
  /// is no image, it is empty, or the conversion failed; the operation then does nothing.
  bool Prepare(TIEPixelFormatSet accepted);
  /// Reports percent through the progress callback, when one is set.
  void DoProgress(int percent);
  bool HasProgress() const { return static_cast<bool>(m_onProgress); }
  void Changed();

 private:
  TIEBitmap* m_bitmap = nullptr;
  TIEProgressEvent m_onProgress;
  std::function<void()> m_onChanged;
  TColor m_background = clBlack;
};

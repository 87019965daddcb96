// The effect parameters: the settings the effect dialog edits and the filter chain reads, with
// their binary file form (".filter" files and the batch run's temporary copy).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/ie_types.h"

/// Effect parameters. Field names are the parameter keys. Ints are 32-bit, reals doubles.
/// The FFT rectangle is reached through its setters because changing it drops the FFT selection
/// data, which the record owns.
class TIPDialogParams {
 public:
  TIPDialogParams() = default;

  int32_t CONTRAST_CONTRAST = 0;
  int32_t CONTRAST_BRIGHTNESS = 0;
  int32_t HSV_H = 0;
  int32_t HSV_S = 0;
  int32_t HSV_V = 0;
  int32_t HSL_H = 0;
  int32_t HSL_S = 0;
  int32_t HSL_L = 0;
  int32_t RGB_R = 0;
  int32_t RGB_G = 0;
  int32_t RGB_B = 0;
  /// The 3 x 3 user-filter kernel; element (i, j) sits at 3 * i + j. Default: 1 in the centre.
  std::array<int32_t, 9> USERFILTER_VALUES{0, 0, 0, 0, 1, 0, 0, 0, 0};
  int32_t USERFILTER_DIVISOR = 0;
  TRGB EQUALIZATION_THRESHOLDDOWN{0, 0, 0};
  TRGB EQUALIZATION_THRESHOLDUP{255, 255, 255};
  TRGB EQUALIZATION_EQDOWN{0, 0, 0};
  TRGB EQUALIZATION_EQUP{255, 255, 255};
  int32_t BUMPMAP_LEFT = 0;
  int32_t BUMPMAP_TOP = 0;
  int32_t BUMPMAP_WIDTH = 150;
  int32_t BUMPMAP_HEIGHT = 150;
  TRGB BUMPMAP_COL{255, 255, 255};
  int32_t BUMPMAP_SRC = 0;  ///< percent
  bool BUMPMAP_AUTO = true;
  int32_t LENS_LEFT = 0;
  int32_t LENS_TOP = 0;
  int32_t LENS_WIDTH = 150;
  int32_t LENS_HEIGHT = 150;
  double LENS_REF = 1.7;  ///< refraction
  bool LENS_AUTO = true;
  int32_t WAVE_AMPLITUDE = 10;
  int32_t WAVE_WAVELENGTH = 10;
  int32_t WAVE_PHASE = 0;  ///< degrees
  bool WAVE_REFLECT = false;
  int32_t MORPH_FILTER = 0;
  int32_t MORPH_WINSIZE = 1;
  double ROTATE_ANGLE = 0.0;
  double GAMMACORRECTION_VALUE = 1.0;
  int32_t SHARPEN_SHARPEN = 1;
  int32_t SHARPEN_SIZE = 4;
  bool FFT_GRAYSCALE = true;

  /// The FFT selection rectangle; -1 in all four means no selection.
  int32_t FFT_LEFT() const { return m_fftLeft; }
  int32_t FFT_TOP() const { return m_fftTop; }
  int32_t FFT_RIGHT() const { return m_fftRight; }
  int32_t FFT_BOTTOM() const { return m_fftBottom; }
  /// Each sets its side of the rectangle and empties the FFT selection data.
  void SetFFT_Left(int32_t v);
  void SetFFT_Top(int32_t v);
  void SetFFT_Right(int32_t v);
  void SetFFT_Bottom(int32_t v);

  /// The saved selection of the frequency-domain image, opaque bytes; empty when none.
  const std::vector<uint8_t>& FFTSelection() const { return m_fftSelection; }
  void SetFFTSelection(std::vector<uint8_t> data) { m_fftSelection = std::move(data); }

  /// Every field to its default; the FFT selection data emptied.
  void SetDefaultParams();

  /// The binary layout: the fields in table order, packed little-endian, then a 4-byte length and
  /// the FFT selection data. 211 bytes without selection data.
  std::vector<uint8_t> SaveToBytes() const;

  /// Reads the layout. A field that is not wholly present keeps its value, and so do the fields
  /// after it; that is no error. The FFT selection data is emptied before the trailing length;
  /// when four bytes remain the length n is read and, when n > 0, the next n bytes become the
  /// selection data. Returns false, leaving the whole record as it was, when fewer than n bytes
  /// remain. A stored real that is not finite (NaN, infinity) is not taken; the field keeps its
  /// value.
  bool LoadFromBytes(std::span<const uint8_t> data);

  /// Writes the file atomically. Throws `TFileError` "Cannot create file <name>".
  void SaveToFile(const std::string& fileName) const;
  /// Reads the file. Throws `TFileError` "Cannot open file <name>" when it cannot be opened (or is
  /// larger than `kMaxFileBytes`) and `TReadError` "Stream read error" when the FFT selection data
  /// is shorter than its stored length; in both cases the record is unchanged.
  void LoadFromFile(const std::string& fileName);

  /// Largest file `LoadFromFile` reads: the fields plus a generous selection mask.
  static constexpr int64_t kMaxFileBytes = int64_t{256} << 20;

  friend bool operator==(const TIPDialogParams&, const TIPDialogParams&) = default;

 private:
  int32_t m_fftLeft = -1;
  int32_t m_fftTop = -1;
  int32_t m_fftRight = -1;
  int32_t m_fftBottom = -1;
  std::vector<uint8_t> m_fftSelection;
};

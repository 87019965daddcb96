#include "io/ip_dialog_params.h"

#include <cmath>

#include "io/byte_stream.h"
#include "platform/errors.h"
#include "platform/file_util.h"

void TIPDialogParams::SetFFT_Left(int32_t v) {
  m_fftLeft = v;
  m_fftSelection.clear();
}

void TIPDialogParams::SetFFT_Top(int32_t v) {
  m_fftTop = v;
  m_fftSelection.clear();
}

void TIPDialogParams::SetFFT_Right(int32_t v) {
  m_fftRight = v;
  m_fftSelection.clear();
}

void TIPDialogParams::SetFFT_Bottom(int32_t v) {
  m_fftBottom = v;
  m_fftSelection.clear();
}

void TIPDialogParams::SetDefaultParams() {
  *this = TIPDialogParams();
}

namespace {

class TSaver {
 public:
  explicit TSaver(std::vector<uint8_t>& out) : m_w(out) {}
  void Int(int32_t& v) { m_w.I32(v); }
  void Bool(bool& v) { m_w.Bool(v); }
  void Color(TRGB& v) { m_w.Rgb(v); }
  void Real(double& v) { m_w.F64(v); }

 private:
  TStreamWriter m_w;
};

// Plain reads: a field that is not wholly present delivers nothing and keeps its value; the
// stream is then at its end, so every later field keeps its value too.
class TLoader {
 public:
  explicit TLoader(TStreamReader& r) : m_r(r) {}
  void Int(int32_t& v) {
    if (m_ended || !m_r.I32(v)) End();
  }
  void Bool(bool& v) {
    uint8_t b;
    if (m_ended || !m_r.U8(b)) return End();
    v = b != 0;
  }
  void Color(TRGB& v) {
    if (m_ended || !m_r.Rgb(v)) End();
  }
  void Real(double& v) {
    double d;
    if (m_ended || !m_r.F64(d)) return End();
    // A NaN or infinite refraction or angle would reach pixel arithmetic; keep the old value.
    if (std::isfinite(d)) v = d;
  }

 private:
  void End() {
    m_ended = true;
    m_r.Skip(m_r.Remaining());
  }
  TStreamReader& m_r;
  bool m_ended = false;
};

// The fields in file order; the FFT rectangle is passed separately because it is private.
template <class Ar>
void VisitFields(Ar& ar, TIPDialogParams& p, int32_t (&fft)[4]) {
  ar.Int(p.CONTRAST_CONTRAST);
  ar.Int(p.CONTRAST_BRIGHTNESS);
  ar.Int(p.HSV_H);
  ar.Int(p.HSV_S);
  ar.Int(p.HSV_V);
  ar.Int(p.HSL_H);
  ar.Int(p.HSL_S);
  ar.Int(p.HSL_L);
  ar.Int(p.RGB_R);
  ar.Int(p.RGB_G);
  ar.Int(p.RGB_B);
  for (int32_t& v : p.USERFILTER_VALUES) ar.Int(v);
  ar.Int(p.USERFILTER_DIVISOR);
  ar.Color(p.EQUALIZATION_THRESHOLDDOWN);
  ar.Color(p.EQUALIZATION_THRESHOLDUP);
  ar.Color(p.EQUALIZATION_EQDOWN);
  ar.Color(p.EQUALIZATION_EQUP);
  ar.Int(p.BUMPMAP_LEFT);
  ar.Int(p.BUMPMAP_TOP);
  ar.Int(p.BUMPMAP_WIDTH);
  ar.Int(p.BUMPMAP_HEIGHT);
  ar.Color(p.BUMPMAP_COL);
  ar.Int(p.BUMPMAP_SRC);
  ar.Bool(p.BUMPMAP_AUTO);
  ar.Int(p.LENS_LEFT);
  ar.Int(p.LENS_TOP);
  ar.Int(p.LENS_WIDTH);
  ar.Int(p.LENS_HEIGHT);
  ar.Real(p.LENS_REF);
  ar.Bool(p.LENS_AUTO);
  ar.Int(p.WAVE_AMPLITUDE);
  ar.Int(p.WAVE_WAVELENGTH);
  ar.Int(p.WAVE_PHASE);
  ar.Bool(p.WAVE_REFLECT);
  ar.Int(p.MORPH_FILTER);
  ar.Int(p.MORPH_WINSIZE);
  ar.Real(p.ROTATE_ANGLE);
  ar.Real(p.GAMMACORRECTION_VALUE);
  ar.Int(p.SHARPEN_SHARPEN);
  ar.Int(p.SHARPEN_SIZE);
  for (int32_t& v : fft) ar.Int(v);
  ar.Bool(p.FFT_GRAYSCALE);
}

}  // namespace

std::vector<uint8_t> TIPDialogParams::SaveToBytes() const {
  std::vector<uint8_t> out;
  TSaver saver(out);
  int32_t fft[4] = {m_fftLeft, m_fftTop, m_fftRight, m_fftBottom};
  // The visitor takes a mutable record because loading shares it; saving only reads.
  VisitFields(saver, const_cast<TIPDialogParams&>(*this), fft);
  TStreamWriter w(out);
  w.I32(static_cast<int32_t>(m_fftSelection.size()));
  w.Bytes(m_fftSelection);
  return out;
}

bool TIPDialogParams::LoadFromBytes(std::span<const uint8_t> data) {
  TIPDialogParams loaded(*this);
  TStreamReader r(data);
  TLoader loader(r);
  int32_t fft[4] = {m_fftLeft, m_fftTop, m_fftRight, m_fftBottom};
  VisitFields(loader, loaded, fft);
  loaded.m_fftLeft = fft[0];
  loaded.m_fftTop = fft[1];
  loaded.m_fftRight = fft[2];
  loaded.m_fftBottom = fft[3];

  loaded.m_fftSelection.clear();
  int32_t n = 0;
  if (r.I32(n) && n > 0) {
    // The length is checked against what the file holds before anything is allocated.
    if (!r.Bytes(static_cast<size_t>(n), loaded.m_fftSelection)) return false;
  }
  *this = std::move(loaded);
  return true;
}

void TIPDialogParams::SaveToFile(const std::string& fileName) const {
  const std::vector<uint8_t> bytes = SaveToBytes();
  std::string systemText;
  if (!WriteFileAtomic(fileName, bytes, systemText)) {
    throw TFileError("Cannot create file " + fileName);
  }
}

void TIPDialogParams::LoadFromFile(const std::string& fileName) {
  std::vector<uint8_t> bytes;
  std::string systemText;
  if (ReadFileBytes(fileName, kMaxFileBytes, bytes, systemText) != TFileReadResult::Ok) {
    throw TFileError("Cannot open file " + fileName);
  }
  if (!LoadFromBytes(bytes)) throw TReadError();
}

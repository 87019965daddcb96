// Helpers shared by the io tests: files, temp folders, small fixtures, pixel comparison and an
// independent decoder (ImageMagick) reached through the shell.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "image/ie_bitmap.h"

namespace iotest {

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFileBytes(const std::filesystem::path& p, const std::vector<uint8_t>& data) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

/// A fresh folder under the system temp folder, removed at the end of the scope.
class TTempDir {
 public:
  TTempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qm_io_XXXXXX").string();
    char* made = mkdtemp(templ.data());
    m_path = made ? made : templ;
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& Path() const { return m_path; }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

/// Fills a 24-bit image from a function of (x, y).
inline void Paint(TIEBitmap& bmp, int w, int h, const std::function<TRGB(int, int)>& f) {
  bmp.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixels_ie24RGB(x, y, f(x, y));
}

/// A smooth photo-like picture (gradients and soft waves), distinct in every row and column.
inline void PaintPhoto(TIEBitmap& bmp, int w, int h) {
  Paint(bmp, w, h, [w, h](int x, int y) {
    const double fx = double(x) / w, fy = double(y) / h;
    return TRGB{static_cast<uint8_t>(128 + 100 * std::sin(6 * fx + 2 * fy)),
                static_cast<uint8_t>(40 + 180 * fy), static_cast<uint8_t>(30 + 200 * fx)};
  });
}

/// RGBA bytes, top row first. Images without alpha read as opaque.
struct TRgbaImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

inline TRgbaImage ToRgba(const TIEBitmap& bmp) {
  TRgbaImage out{bmp.Width(), bmp.Height(), {}};
  TIEBitmap copy;
  copy.Assign(bmp);
  if (copy.PixelFormat() != ie24RGB) copy.ConvertToPixelFormat(ie24RGB);
  const TIEBitmap* alpha = copy.AlphaChannelOrNull();
  out.rgba.reserve(size_t(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const TRGB c = copy.GetPixels_ie24RGB(x, y);
      out.rgba.insert(out.rgba.end(),
                      {c.r, c.g, c.b, alpha ? alpha->GetPixels_ie8(x, y) : uint8_t{255}});
    }
  return out;
}

/// Largest channel difference; colours of pixels transparent in both images are ignored.
/// -1 when the sizes differ.
inline int MaxDiff(const TRgbaImage& a, const TRgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    worst = std::max(worst, std::abs(a.rgba[i + 3] - b.rgba[i + 3]));
    if (a.rgba[i + 3] == 0 && b.rgba[i + 3] == 0) continue;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.rgba[i + c] - b.rgba[i + c]));
  }
  return worst;
}

/// Peak signal-to-noise ratio over the colour channels, in dB.
inline double Psnr(const TRgbaImage& a, const TRgbaImage& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c, ++n) {
      const double d = double(a.rgba[i + c]) - b.rgba[i + c];
      sum += d * d;
    }
  if (n == 0) return 0;
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

/// Output of a shell command, or nothing when it failed.
inline std::optional<std::string> RunCapture(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return pclose(p) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

inline bool HaveImageMagick() {
  return std::system("convert -version > /dev/null 2>&1") == 0 &&
         std::system("identify -version > /dev/null 2>&1") == 0;
}

/// Decodes a file with ImageMagick into 8-bit RGBA (16-bit samples rounded by ImageMagick).
inline std::optional<TRgbaImage> DecodeWithImageMagick(const std::string& file) {
  const auto size =
      RunCapture("identify -format '%w %h\\n' " + ShellQuote(file) + "[0] 2>/dev/null");
  if (!size) return std::nullopt;
  TRgbaImage img;
  if (std::sscanf(size->c_str(), "%d %d", &img.width, &img.height) != 2) return std::nullopt;
  const auto raw = RunCapture("convert " + ShellQuote(file) + "[0] -depth 8 rgba:- 2>/dev/null");
  if (!raw || raw->size() != size_t(img.width) * img.height * 4) return std::nullopt;
  img.rgba.assign(raw->begin(), raw->end());
  return img;
}

}  // namespace iotest

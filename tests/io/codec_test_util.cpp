/*
 * Gives codec tests byte-file I/O, random temporary folders, shell commands and ImageMagick
 * decoding, plus ways to turn bitmaps into RGBA and measure how far two images differ.
 * DecodeWithImageMagick runs identify to get the size and convert to write raw 8-bit RGBA into a
 * fresh folder, then checks the byte count against that size and deletes the folder.
 * MaxDifference, Psnr and Premultiply all work on the TRgbaImage layout that ToRgba produces.
 * ManifestRows collects rows whose format is in a given list and reads a frame index from the note
 * column.
 */
#include "codec_test_util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace qmtest {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // The result is false when opening or writing failed.
  return static_cast<bool>(f);
}

std::string MakeTempDir(const std::string& tag) {
  // The generator is seeded once, so each later call in the process gets a new folder name.
  static std::mt19937_64 rng(std::random_device{}());
  fs::path p = fs::temp_directory_path() / ("qm_" + tag + "_" + std::to_string(rng() % 1000000007));
  fs::create_directories(p);
  return p.string();
}

int Run(const std::string& command) {
  return std::system(command.c_str());
}

bool HaveTool(const std::string& tool) {
  // command -v exits 0 only when the shell can find the tool.
  return Run("command -v " + tool + " >/dev/null 2>&1") == 0;
}

static std::string Quote(const std::string& s) {
  std::string q = "'";
  // An embedded quote closes the quoting, adds an escaped quote and reopens it, so a'b becomes
  // 'a'\''b'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool DecodeWithImageMagick(const std::string& path, TRgbaImage& out, int index) {
  const std::string dir = MakeTempDir("im");
  // The [index] suffix is ImageMagick's frame selector and is quoted along with the path.
  const std::string src = Quote(path + "[" + std::to_string(index) + "]");
  const std::string raw = dir + "/out.rgba", size = dir + "/size.txt";
  // Because of the short circuit, convert runs only after identify succeeds; -alpha on makes every
  // pixel four bytes even for images without transparency.
  bool ok = Run("identify -format '%w %h' " + src + " > " + Quote(size) + " 2>/dev/null") == 0 &&
            Run("convert " + src + " -depth 8 -alpha on rgba:" + Quote(raw) + " 2>/dev/null") == 0;
  if (ok) {
    std::ifstream s(size);
    s >> out.width >> out.height;
    out.rgba = ReadBytes(raw);
    // A zero or unread width, or a byte count other than width * height * 4, counts as failure.
    ok = out.width > 0 && out.rgba.size() == static_cast<size_t>(out.width) * out.height * 4;
  }
  // The folder is removed whether or not decoding worked.
  fs::remove_all(dir);
  return ok;
}

TRgbaImage ToRgba(const TIEBitmap& bmp) {
  TRgbaImage r;
  r.width = bmp.Width();
  r.height = bmp.Height();
  r.rgba.resize(static_cast<size_t>(r.width) * r.height * 4);
  const TIEBitmap* alpha = bmp.AlphaChannelOrNull();
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      uint8_t* p = &r.rgba[(static_cast<size_t>(y) * r.width + x) * 4];
      if (bmp.PixelFormat() == ie1g) {
        p[0] = p[1] = p[2] = bmp.GetPixels_ie1g(x, y) ? 255 : 0;
      } else {
        const TRGB c = bmp.GetPixels_ie24RGB(x, y);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
      p[3] = alpha ? alpha->GetPixels_ie8(x, y) : 255;
    }
  return r;
}

int MaxDifference(const TRgbaImage& a, const TRgbaImage& b, bool ignoreHidden) {
  // Returns -1 for images of different size.
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    const bool hidden = ignoreHidden && a.rgba[i + 3] == 0 && b.rgba[i + 3] == 0;
    // A pixel with alpha 0 in both images compares only its alpha byte, so its hidden colour does
    // not count.
    for (int c = hidden ? 3 : 0; c < 4; ++c)
      worst = std::max(worst, std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])));
  }
  return worst;
}

void Premultiply(TRgbaImage& img) {
  for (size_t i = 0; i < img.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      img.rgba[i + c] = static_cast<uint8_t>((img.rgba[i + c] * img.rgba[i + 3] + 127) / 255);
}

double Psnr(const TRgbaImage& a, const TRgbaImage& b) {
  // Returns 0 for mismatched or empty buffers; only the three colour channels count and alpha is
  // ignored.
  if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 0;
  double se = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c, ++n) {
      const double d = double(a.rgba[i + c]) - double(b.rgba[i + c]);
      se += d * d;
    }
  // Equal images would make the log infinite, so they get 1000; otherwise, for example, a mean
  // squared error of 1 gives 10 * log10(65025), about 48.1.
  if (se == 0) return 1000;
  return 10 * std::log10(255.0 * 255.0 / (se / n));
}

std::string SuiteRoot() {
  return std::string(QM_SHARED_DIR) + "/testimages";
}

std::vector<TManifestRow> ManifestRows(const std::vector<std::string>& formats) {
  std::vector<TManifestRow> rows;
  const fs::path root = SuiteRoot();
  if (!fs::is_directory(root)) return rows;
  for (const auto& entry : fs::directory_iterator(root)) {
    const fs::path manifest = entry.path() / "manifest.tsv";
    // Folders without a manifest.tsv file are skipped; rows come in directory order, which is
    // unspecified.
    if (!fs::is_regular_file(manifest)) continue;
    std::ifstream f(manifest);
    std::string line;
    while (std::getline(f, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> cols;
      std::stringstream ss(line);
      std::string col;
      while (std::getline(ss, col, '\t')) cols.push_back(col);
      cols.resize(6);
      TManifestRow r{
          entry.path().filename().string(), cols[0], cols[1], cols[2], cols[3], cols[4], cols[5]};
      bool wanted = false;
      // A row is kept when its format equals any entry of formats.
      for (const auto& fmt : formats) wanted = wanted || r.format == fmt;
      if (!wanted) continue;
      const auto pos = r.note.find("index ");
      if (pos != std::string::npos) r.index = std::atoi(r.note.c_str() + pos + 6);
      rows.push_back(r);
    }
  }
  return rows;
}

void MakeTestPicture(TIEBitmap& bmp, int width, int height) {
  bmp.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bmp.SetPixels_ie24RGB(x, y,
                            TRGB{static_cast<uint8_t>((x * 37 + y * 11) & 255),
                                 static_cast<uint8_t>(y * 255 / std::max(1, height - 1)),
                                 static_cast<uint8_t>(x * 255 / std::max(1, width - 1))});
}

}  // namespace qmtest

/*
 * Gives the codec tests temporary files, external decoding, RGBA comparison and test-image
 * manifests. DecodeExternal writes bytes to a per-process temporary file and passes it to
 * DecodeExternalFile, which checks the cached ToolAvailable result, runs the Python decode script
 * on the file, then reads and deletes the script's output. That output is an 8-byte header holding
 * little-endian width and height, followed by RGBA bytes, top row first. ToRgba turns our own
 * bitmaps into the same layout, so CompareRgba can compare the two byte for byte.
 */
#include "codec_test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace qmtest {

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector, because the stream is already at end.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string TempPath(const std::string& name) {
  // The static is built once on first use; putting the process id in the name keeps test processes
  // that run at the same time out of each other's files.
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qm_codec_test_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return (dir / name).string();
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The trunc flag makes a shorter write replace all of an older, longer file.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TRgbaImage ToRgba(const TIEBitmap& bmp) {
  TRgbaImage out;
  out.width = bmp.Width();
  out.height = bmp.Height();
  // The size_t cast keeps width * height * 4 from overflowing int on large images.
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  const TIEBitmap* alpha = bmp.AlphaChannelOrNull();
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      uint8_t* d = &out.rgba[(static_cast<size_t>(y) * out.width + x) * 4];
      // A 1-bit bitmap is read through its own accessor, with set bits as white; every other
      // format goes through the 24-bit RGB accessor.
      if (bmp.PixelFormat() == ie1g) {
        d[0] = d[1] = d[2] = bmp.GetPixels_ie1g(x, y) ? 255 : 0;
      } else {
        const TRGB c = bmp.GetPixels_ie24RGB(x, y);
        d[0] = c.r;
        d[1] = c.g;
        d[2] = c.b;
      }
      d[3] = alpha ? alpha->GetPixels_ie8(x, y) : 255;
    }
  }
  return out;
}

static std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

bool ToolAvailable(const std::string& tool) {
  // Each cache holds -1 until the first probe, then 1 for present or 0 for missing; any name other
  // than "pil" or "magick" uses the netpbm slot.
  static int pil = -1, magick = -1, netpbm = -1;
  int& v = tool == "pil" ? pil : (tool == "magick" ? magick : netpbm);
  if (v < 0) {
    const std::string cmd =
        tool == "pil"      ? std::string(QM_PYTHON3) + " -c 'import PIL, numpy' >/dev/null 2>&1"
        : tool == "magick" ? std::string("identify -version >/dev/null 2>&1")
                           : std::string("pcxtoppm -version >/dev/null 2>&1");
    // std::system returns 0 only when the probe command exits with status 0, and the output is
    // discarded.
    v = std::system(cmd.c_str()) == 0 ? 1 : 0;
  }
  return v == 1;
}

std::optional<TRgbaImage> DecodeExternalFile(const std::string& tool, const std::string& path,
                                             int frame) {
  if (!ToolAvailable(tool)) return std::nullopt;
  // The counter gives each call its own output name inside the process folder.
  static int counter = 0;
  const std::string outPath = TempPath("ext_" + std::to_string(counter++) + ".rgba");
  const std::string cmd = std::string(QM_PYTHON3) + " " + Quote(QM_DECODE_SCRIPT) + " " + tool +
                          " " + Quote(path) + " " + Quote(outPath) + " " + std::to_string(frame) +
                          " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  const std::vector<uint8_t> raw = ReadFileBytes(outPath);
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing.
  fs::remove(outPath, ec);
  // Fewer than 8 bytes cannot even hold the width and height header.
  if (raw.size() < 8) return std::nullopt;
  TRgbaImage img;
  img.width = static_cast<int>(raw[0] | raw[1] << 8 | raw[2] << 16 | raw[3] << 24);
  img.height = static_cast<int>(raw[4] | raw[5] << 8 | raw[6] << 16 | raw[7] << 24);
  img.rgba.assign(raw.begin() + 8, raw.end());
  // The pixel bytes must match the header exactly; for example, 2 x 3 needs 24 bytes after the
  // header, and any other count is treated as a failed decode.
  if (img.rgba.size() != static_cast<size_t>(img.width) * img.height * 4) return std::nullopt;
  return img;
}

std::optional<TRgbaImage> DecodeExternal(const std::string& tool, const std::vector<uint8_t>& bytes,
                                         const std::string& ext, int frame) {
  static int counter = 0;
  const std::string path = TempPath("in_" + std::to_string(counter++) + ext);
  WriteFileBytes(path, bytes);
  auto r = DecodeExternalFile(tool, path, frame);
  std::error_code ec;
  fs::remove(path, ec);
  return r;
}

std::string CompareRgba(const TRgbaImage& a, const TRgbaImage& b, int tolerance,
                        bool compareAlpha) {
  if (a.width != b.width || a.height != b.height) {
    std::ostringstream s;
    s << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
    return s.str();
  }
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    // With compareAlpha off, every fourth byte (the alpha byte) is skipped.
    if (!compareAlpha && i % 4 == 3) continue;
    // Fully transparent pixels may carry any colour.
    const size_t px = i / 4 * 4;
    // px is the offset of the pixel's first byte, so all four channels of a pixel that both images
    // mark fully transparent are skipped.
    if (compareAlpha && a.rgba[px + 3] == 0 && b.rgba[px + 3] == 0) continue;
    if (std::abs(a.rgba[i] - b.rgba[i]) > tolerance) {
      std::ostringstream s;
      const size_t p = i / 4;
      // The byte index maps back to a position; for example, i = 42 in a width-5 image is pixel
      // 10, so x = 0, y = 2, channel 2.
      s << "pixel (" << p % a.width << "," << p / a.width << ") channel " << i % 4 << ": "
        << int{a.rgba[i]} << " vs " << int{b.rgba[i]};
      return s.str();
    }
  }
  return {};
}

std::string SharedImagesDir() {
  return std::string(QM_SHARED_DIR) + "/testimages";
}

std::vector<TManifestRow> ManifestRows(const std::string& format) {
  std::vector<TManifestRow> rows;
  const fs::path root = SharedImagesDir();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return rows;
  std::vector<fs::path> suites;
  for (const auto& e : fs::directory_iterator(root, ec))
    if (fs::exists(e.path() / "manifest.tsv")) suites.push_back(e.path());
  // Sorting the suite folders fixes the row order, which directory_iterator leaves unspecified.
  std::sort(suites.begin(), suites.end());
  for (const fs::path& suite : suites) {
    std::ifstream f(suite / "manifest.tsv");
    std::string line;
    while (std::getline(f, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> cols;
      std::stringstream ss(line);
      std::string col;
      while (std::getline(ss, col, '\t')) cols.push_back(col);
      // Padding to six columns turns short lines into empty fields instead of out-of-range reads.
      cols.resize(6);
      if (cols[1] != format) continue;
      // The note takes column 5 and column 4 is not kept; frame starts at 0.
      TManifestRow r{suite.string(), cols[0], cols[1], cols[2], cols[3], cols[5], 0};
      const auto at = r.note.find("index ");
      // atoi reads the digits after "index ", so a note such as "page index 3" gives frame 3.
      if (at != std::string::npos) r.frame = std::atoi(r.note.c_str() + at + 6);
      rows.push_back(r);
    }
  }
  return rows;
}

void MakeGradient(TIEBitmap& bmp, int w, int h) {
  // For example, pixel (1, 0) gets red 37, green 7 and blue 119; every channel wraps at 256.
  bmp.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bmp.SetPixels_ie24RGB(x, y,
                            TRGB{static_cast<uint8_t>((x * 37 + y * 11) & 255),
                                 static_cast<uint8_t>((y * 53 + 7) & 255),
                                 static_cast<uint8_t>((x * 19 + 100) & 255)});
}

}  // namespace qmtest

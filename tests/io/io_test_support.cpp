/*
 * Gives the io tests shared helpers: reading and writing whole files as bytes, a self-deleting
 * temporary folder, shell commands run through std::system and popen, and decoding with outside
 * tools. Outside decoders get their input through a file in a TTempDir, run ImageMagick or a
 * Python script on it, and return 8-bit RGBA in a TRgbaImage. ToRgba puts our own TIEBitmap in the
 * same form, so MaxDifference, CompareRgba and Psnr can compare both sides. HaveDecoder probes
 * each decoder once per process and caches the answer. ManifestRows reads the tab-separated
 * manifests of the shared suites, and the Paint functions build 24-bit test pictures from a colour
 * function.
 */
#include "io_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace iotest {

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  // Reads the stream buffer up to end of file; a stream that failed to open yields no characters,
  // so a missing file gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool WriteFileBytes(const fs::path& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // The stream's state after the write, so a failed open and a failed write both give false.
  return static_cast<bool>(f);
}

TTempDir::TTempDir() {
  std::string templ = (fs::temp_directory_path() / "qm_io_XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, which is why the
  // template is a mutable std::string.
  const char* made = mkdtemp(templ.data());
  m_path = made ? made : templ;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when the folder is already gone or
  // cannot be removed.
  fs::remove_all(m_path, ec);
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  // Each single quote ends the quoted run, adds an escaped quote and starts a new run: it's
  // becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int RunShell(const std::string& command) {
  return std::system(command.c_str());
}

std::optional<std::string> RunCapture(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Output is kept only when the command exits with status 0; anything read from a failing command
  // is dropped.
  return pclose(p) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

bool HaveTool(const std::string& tool) {
  // "command -v" succeeds only when the shell finds the name; both of its output streams are
  // discarded.
  return RunShell("command -v " + ShellQuote(tool) + " >/dev/null 2>&1") == 0;
}

bool HaveImageMagick() {
  return RunShell("convert -version > /dev/null 2>&1") == 0 &&
         RunShell("identify -version > /dev/null 2>&1") == 0;
}

TRgbaImage ToRgba(const TIEBitmap& bmp) {
  TRgbaImage out;
  out.width = bmp.Width();
  out.height = bmp.Height();
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  // 1-bit and 24-bit are read as stored; anything else through our 24-bit conversion.
  TIEBitmap converted;
  const TIEBitmap* src = &bmp;
  if (bmp.PixelFormat() != ie1g && bmp.PixelFormat() != ie24RGB) {
    // The copy is converted, so the caller's bitmap is left as it was.
    converted.Assign(bmp);
    converted.ConvertToPixelFormat(ie24RGB);
    src = &converted;
  }
  // Alpha comes from the buffer the colours are read from; without an alpha channel every pixel
  // gets 255.
  const TIEBitmap* alpha = src->AlphaChannelOrNull();
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // Four bytes per pixel, top row first: pixel (2, 1) of a 10-wide image starts at (1*10+2)*4
      // = 48.
      uint8_t* d = &out.rgba[(static_cast<size_t>(y) * out.width + x) * 4];
      if (src->PixelFormat() == ie1g) {
        d[0] = d[1] = d[2] = src->GetPixels_ie1g(x, y) ? 255 : 0;
      } else {
        const TRGB c = src->GetPixels_ie24RGB(x, y);
        d[0] = c.r;
        d[1] = c.g;
        d[2] = c.b;
      }
      d[3] = alpha ? alpha->GetPixels_ie8(x, y) : 255;
    }
  return out;
}

std::optional<TRgbaImage> DecodeWithImageMagick(const std::string& path, int frame,
                                                TMagickAlpha alpha) {
  // The [frame] suffix sits inside the quotes, so ImageMagick still receives it as the page
  // selector once the shell has removed them.
  const std::string src = ShellQuote(path + "[" + std::to_string(frame) + "]");
  const auto size = RunCapture("identify -format '%w %h\\n' " + src + " 2>/dev/null");
  if (!size) return std::nullopt;
  TRgbaImage img;
  // identify must print two positive integers; anything else means it could not read the file.
  if (std::sscanf(size->c_str(), "%d %d", &img.width, &img.height) != 2 || img.width <= 0 ||
      img.height <= 0)
    return std::nullopt;
  const std::string alphaOption = alpha == TMagickAlpha::On ? " -alpha on" : "";
  const auto raw = RunCapture("convert " + src + " -depth 8" + alphaOption + " rgba:- 2>/dev/null");
  // The raw rgba stream must hold exactly width*height*4 bytes, 24 for a 3x2 image; a mismatch
  // gives nothing, as a failure does.
  if (!raw || raw->size() != static_cast<size_t>(img.width) * img.height * 4) return std::nullopt;
  img.rgba.assign(raw->begin(), raw->end());
  return img;
}

const char* DecoderName(TDecoder decoder) {
  switch (decoder) {
    case TDecoder::Pillow:
      return "pil";
    case TDecoder::ImageMagick:
      return "magick";
    case TDecoder::Netpbm:
      return "netpbm";
  }
  return "?";
}

bool HaveDecoder(TDecoder decoder) {
  // One cached result per TDecoder value, indexed by the enum's integer: -1 not yet probed, 0
  // absent, 1 present.
  static int known[3] = {-1, -1, -1};
  int& v = known[static_cast<int>(decoder)];
  if (v < 0) {
    // Pillow is probed by importing PIL and numpy in the configured Python, ImageMagick by
    // identify and netpbm by pcxtoppm.
    const std::string cmd = decoder == TDecoder::Pillow
                                ? std::string(QM_PYTHON3) + " -c 'import PIL, numpy'"
                            : decoder == TDecoder::ImageMagick ? std::string("identify -version")
                                                               : std::string("pcxtoppm -version");
    v = RunShell(cmd + " >/dev/null 2>&1") == 0 ? 1 : 0;
  }
  return v == 1;
}

std::optional<TRgbaImage> DecodeExternalFile(TDecoder decoder, const std::string& path, int frame) {
  if (!HaveDecoder(decoder)) return std::nullopt;
  // ImageMagick runs directly; the other two decoders go through the helper script, which gets the
  // decoder name as its first argument.
  if (decoder == TDecoder::ImageMagick) return DecodeWithImageMagick(path, frame);
  // The script writes width and height as little-endian 32-bit values, then the RGBA bytes.
  const TTempDir temp;
  const std::string outPath = temp.File("decoded.rgba");
  const std::string cmd = std::string(QM_PYTHON3) + " " + ShellQuote(QM_DECODE_SCRIPT) + " " +
                          DecoderName(decoder) + " " + ShellQuote(path) + " " +
                          ShellQuote(outPath) + " " + std::to_string(frame) + " 2>/dev/null";
  if (RunShell(cmd) != 0) return std::nullopt;
  const std::vector<uint8_t> raw = ReadFileBytes(outPath);
  if (raw.size() < 8) return std::nullopt;
  TRgbaImage img;
  // Little-endian: the bytes 2C 01 00 00 give width 300.
  img.width = static_cast<int>(raw[0] | raw[1] << 8 | raw[2] << 16 | raw[3] << 24);
  img.height = static_cast<int>(raw[4] | raw[5] << 8 | raw[6] << 16 | raw[7] << 24);
  img.rgba.assign(raw.begin() + 8, raw.end());
  // The bytes after the 8-byte header must match the stated size exactly; a 2x3 image needs 24.
  if (img.width < 0 || img.height < 0 ||
      img.rgba.size() != static_cast<size_t>(img.width) * img.height * 4)
    return std::nullopt;
  return img;
}

std::optional<TRgbaImage> DecodeExternal(TDecoder decoder, const std::vector<uint8_t>& bytes,
                                         const std::string& ext, int frame) {
  if (!HaveDecoder(decoder)) return std::nullopt;
  const TTempDir temp;
  // The extension in the file name tells the decoder the format; the folder and the file go away
  // when temp leaves scope after the decode.
  const std::string path = temp.File("input" + ext);
  if (!WriteFileBytes(path, bytes)) return std::nullopt;
  return DecodeExternalFile(decoder, path, frame);
}

namespace {

bool SameSize(const TRgbaImage& a, const TRgbaImage& b) {
  // Equal buffer sizes are required too, so an image whose rgba does not hold width*height*4 bytes
  // cannot pass as the same size on dimensions alone.
  return a.width == b.width && a.height == b.height && a.rgba.size() == b.rgba.size();
}

// Whether byte `i` (channel i % 4 of its pixel) takes part in a comparison.
bool Compared(const TRgbaImage& a, const TRgbaImage& b, size_t i, TAlphaCompare mode) {
  if (mode == TAlphaCompare::ColourOnly) return i % 4 != 3;
  // Index of the pixel's first byte: i = 7 gives px = 4, so that pixel's alpha is byte 7.
  const size_t px = i / 4 * 4;
  // In SkipHiddenColour mode a byte is skipped only when both images have alpha 0 at its pixel;
  // the alpha bytes are then 0 on both sides, so skipping them hides nothing.
  return !(a.rgba[px + 3] == 0 && b.rgba[px + 3] == 0);
}

}  // namespace

int MaxDifference(const TRgbaImage& a, const TRgbaImage& b, TAlphaCompare mode) {
  // -1 reports a size mismatch, apart from real differences, which lie in 0..255.
  if (!SameSize(a, b)) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i)
    if (Compared(a, b, i, mode)) worst = std::max(worst, std::abs(a.rgba[i] - b.rgba[i]));
  return worst;
}

std::string CompareRgba(const TRgbaImage& a, const TRgbaImage& b, int tolerance,
                        TAlphaCompare mode) {
  std::ostringstream s;
  if (!SameSize(a, b)) {
    s << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
    return s.str();
  }
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    // Bytes not compared or within tolerance are passed over; the first other byte is described
    // and ends the scan.
    if (!Compared(a, b, i, mode) || std::abs(a.rgba[i] - b.rgba[i]) <= tolerance) continue;
    const size_t p = i / 4;
    // Pixel index p splits into column p % width and row p / width; int{} prints the bytes as
    // numbers rather than as characters.
    s << "pixel (" << p % a.width << "," << p / a.width << ") channel " << i % 4 << ": "
      << int{a.rgba[i]} << " vs " << int{b.rgba[i]};
    return s.str();
  }
  return {};
}

void Premultiply(TRgbaImage& img) {
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      img.rgba[i + c] = static_cast<uint8_t>((img.rgba[i + c] * img.rgba[i + 3] + 127) / 255);
}

double Psnr(const TRgbaImage& a, const TRgbaImage& b) {
  if (!SameSize(a, b) || a.rgba.empty()) return 0;
  double se = 0;
  size_t n = 0;
  // Only the three colour channels of each pixel count, and n counts them; alpha never enters.
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c, ++n) {
      const double d = double(a.rgba[i + c]) - double(b.rgba[i + c]);
      se += d * d;
    }
  // Identical images would divide by a zero mean error, so they get the fixed kPsnrEqual instead.
  if (se == 0) return kPsnrEqual;
  // A mean squared error of 1 gives 10*log10(65025), about 48.1 dB.
  return 10 * std::log10(255.0 * 255.0 / (se / static_cast<double>(n)));
}

std::string SuiteRoot() {
  return std::string(QM_SHARED_DIR) + "/testimages";
}

std::string TManifestRow::File() const {
  return SuiteRoot() + "/" + suite + "/" + path;
}

std::string TManifestRow::ReferenceFile() const {
  return SuiteRoot() + "/" + suite + "/" + reference;
}

std::vector<TManifestRow> ManifestRows(const std::vector<std::string>& formats) {
  std::vector<TManifestRow> rows;
  const fs::path root = SuiteRoot();
  std::error_code ec;
  // Filesystem errors go into ec, so a missing root gives no rows rather than an exception.
  if (!fs::is_directory(root, ec)) return rows;
  std::vector<fs::path> suites;
  for (const auto& entry : fs::directory_iterator(root, ec))
    if (fs::exists(entry.path() / "manifest.tsv")) suites.push_back(entry.path());
  // Sorting fixes the order of the suites, since directory iteration order is unspecified.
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
      // Cutting or padding to six columns makes missing columns read as empty strings and drops
      // any extra ones.
      cols.resize(6);
      if (std::find(formats.begin(), formats.end(), cols[1]) == formats.end()) continue;
      TManifestRow r;
      r.suite = suite.filename().string();
      r.path = cols[0];
      r.format = cols[1];
      r.expect = cols[2];
      r.reference = cols[3];
      r.check = cols[4];
      r.note = cols[5];
      const auto at = r.note.find("index ");
      // A note such as "index 3" sets frame 3; atoi reads the digits after "index " and gives 0
      // when none follow.
      if (at != std::string::npos) r.frame = std::atoi(r.note.c_str() + at + 6);
      rows.push_back(r);
    }
  }
  return rows;
}

void PrintTo(const TManifestRow& row, std::ostream* os) {
  *os << row.suite << "/" << row.path;
}

void Paint(TIEBitmap& bmp, int w, int h, const std::function<TRGB(int, int)>& colourAt) {
  // Allocate comes first, so any earlier size and contents are replaced.
  bmp.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixels_ie24RGB(x, y, colourAt(x, y));
}

void PaintPhoto(TIEBitmap& bmp, int w, int h) {
  Paint(bmp, w, h, [w, h](int x, int y) {
    const double fx = double(x) / w, fy = double(y) / h;
    // The wave term keeps red within 28..228, and green and blue stay below 220 and 230 because fx
    // and fy are below 1, so every value fits a byte.
    return TRGB{static_cast<uint8_t>(128 + 100 * std::sin(6 * fx + 2 * fy)),
                static_cast<uint8_t>(40 + 180 * fy), static_cast<uint8_t>(30 + 200 * fx)};
  });
}

void PaintRamps(TIEBitmap& bmp, int w, int h) {
  Paint(bmp, w, h, [w, h](int x, int y) {
    return TRGB{static_cast<uint8_t>((x * 37 + y * 11) & 255),
                static_cast<uint8_t>(y * 255 / std::max(1, h - 1)),
                static_cast<uint8_t>(x * 255 / std::max(1, w - 1))};
  });
}

void PaintPattern(TIEBitmap& bmp, int w, int h) {
  Paint(bmp, w, h, [](int x, int y) {
    // Masking with 255 wraps the products instead of clipping them, so the colours repeat with
    // short periods.
    return TRGB{static_cast<uint8_t>((x * 37 + y * 11) & 255),
                static_cast<uint8_t>((y * 53 + 7) & 255),
                static_cast<uint8_t>((x * 19 + 100) & 255)};
  });
}

}  // namespace iotest

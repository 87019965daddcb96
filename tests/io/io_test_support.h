// Helpers shared by the io tests: files and temporary folders, shell tools, decoders we did not
// write (ImageMagick, Pillow, netpbm), pixel comparison, the shared suites' manifests and small
// test pictures. One function per job; every io test uses these and nothing of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "image/ie_bitmap.h"

namespace iotest {

// ---- Files -------------------------------------------------------------------------------------

/// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
/// Writes (replaces) the file; false when it could not be written.
bool WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data);

/// A fresh folder under the system temporary folder, removed with everything in it at the end of
/// the scope.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  /// The path of `name` inside the folder.
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// ---- Shell tools -------------------------------------------------------------------------------

/// `s` single-quoted for the shell.
std::string ShellQuote(const std::string& s);
/// Runs a shell command; returns its exit status as std::system does.
int RunShell(const std::string& command);
/// The standard output of a shell command, or nothing when it exited with an error.
std::optional<std::string> RunCapture(const std::string& command);
/// True when `tool` is on the PATH.
bool HaveTool(const std::string& tool);
/// True when ImageMagick's convert and identify both run.
bool HaveImageMagick();

// ---- Pixels as RGBA ----------------------------------------------------------------------------

/// An image as 8-bit RGBA, top row first. Images without alpha read as opaque.
struct TRgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

/// Our buffer as RGBA: 1-bit as black/white, 24-bit as stored, any other format through our own
/// conversion to 24-bit; a missing alpha channel reads as 255.
TRgbaImage ToRgba(const TIEBitmap& bmp);

// ---- Decoders we did not write -----------------------------------------------------------------

/// Whether ImageMagick's conversion gets `-alpha on`. Some tests have always decoded that way;
/// the option is kept per caller so that no test changes what it compares.
enum class TMagickAlpha { AsStored, On };

/// Decodes page/frame `frame` of a file with ImageMagick (convert, identify) into 8-bit RGBA;
/// 16-bit samples are rounded by ImageMagick. Nothing when it fails.
std::optional<TRgbaImage> DecodeWithImageMagick(const std::string& path, int frame = 0,
                                                TMagickAlpha alpha = TMagickAlpha::AsStored);

/// An independent decoder. Pillow and netpbm (PCX, TGA, WBMP, PNM) run through the helper
/// script tools/decode_rgba.py with the system python3 (the one Debian's python3-pil is built
/// for); 16-bit samples keep their high byte there.
enum class TDecoder { Pillow, ImageMagick, Netpbm };
/// "pil", "magick" or "netpbm", for traces.
const char* DecoderName(TDecoder decoder);
/// True when the decoder can run here (checked once per process).
bool HaveDecoder(TDecoder decoder);
/// Decodes a file; nothing when the decoder is missing or fails.
std::optional<TRgbaImage> DecodeExternalFile(TDecoder decoder, const std::string& path,
                                             int frame = 0);
/// Decodes bytes through a temporary file whose extension `ext` (".pcx") tells the decoder the
/// format; nothing when the decoder is missing or fails.
std::optional<TRgbaImage> DecodeExternal(TDecoder decoder, const std::vector<uint8_t>& bytes,
                                         const std::string& ext, int frame = 0);

// ---- Comparing
// -----------------------------------------------------------------------------------

/// Which channels a comparison looks at.
enum class TAlphaCompare {
  /// Alpha everywhere; colour only where at least one image is not fully transparent (a hidden
  /// pixel may carry any colour).
  SkipHiddenColour,
  /// Colour everywhere, alpha never (for decoders that drop or invent alpha).
  ColourOnly,
};

/// Largest difference of any compared channel; -1 when the sizes differ.
int MaxDifference(const TRgbaImage& a, const TRgbaImage& b,
                  TAlphaCompare mode = TAlphaCompare::SkipHiddenColour);
/// Empty when every compared channel is equal within `tolerance`, else a description of the first
/// difference (or of the size mismatch), for EXPECT_EQ(..., "").
std::string CompareRgba(const TRgbaImage& a, const TRgbaImage& b, int tolerance = 0,
                        TAlphaCompare mode = TAlphaCompare::SkipHiddenColour);
/// Colour times alpha (rounded), so that colour under (nearly) transparent pixels stops mattering.
void Premultiply(TRgbaImage& img);
/// What Psnr gives for identical images.
inline constexpr double kPsnrEqual = 1000;
/// Peak signal-to-noise ratio over the colour channels in dB; kPsnrEqual when equal, 0 when the
/// sizes differ or the images are empty.
double Psnr(const TRgbaImage& a, const TRgbaImage& b);

// ---- The shared test-image suites --------------------------------------------------------------

/// The folder holding the suites (each a folder with a manifest.tsv).
std::string SuiteRoot();

/// One row of a suite's manifest.tsv.
struct TManifestRow {
  std::string suite;  ///< the suite's folder name
  std::string path, format, expect, reference, check, note;
  int frame = 0;  ///< page/frame from an "index N" note
  /// The input file's full path.
  std::string File() const;
  /// The reference file's full path.
  std::string ReferenceFile() const;
};
/// Rows of every suite, suites in name order, whose format column is one of `formats`; empty when
/// the suites are absent.
std::vector<TManifestRow> ManifestRows(const std::vector<std::string>& formats);
/// Prints "suite/path" in test names and failure messages.
void PrintTo(const TManifestRow& row, std::ostream* os);

// ---- Test pictures -----------------------------------------------------------------------------

/// Fills a fresh w x h 24-bit image from a function of (x, y).
void Paint(TIEBitmap& bmp, int w, int h, const std::function<TRGB(int, int)>& colourAt);
/// A smooth photo-like picture (gradients and soft waves), distinct in every row and column.
void PaintPhoto(TIEBitmap& bmp, int w, int h);
/// Noisy red, green falling down the rows, blue across the columns (full range on both axes).
void PaintRamps(TIEBitmap& bmp, int w, int h);
/// Distinct, deterministic colours repeating with short periods in x and y.
void PaintPattern(TIEBitmap& bmp, int w, int h);

}  // namespace iotest

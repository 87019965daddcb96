// Helpers shared by the codec tests: temporary files, decoding through tools we did not write,
// comparing buffers, and reading the test-image manifests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/ie_bitmap.h"

namespace qmtest {

/// An image as 8-bit RGBA, top row first.
struct TRgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
/// A fresh file name in a per-process temporary folder.
std::string TempPath(const std::string& name);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

/// Our buffer as RGBA (1-bit as black/white, missing alpha as 255).
TRgbaImage ToRgba(const TIEBitmap& bmp);

/// Decodes with Pillow ("pil"), ImageMagick ("magick") or the netpbm converters ("netpbm": PCX,
/// TGA, WBMP, PNM); nullopt when the tool is missing or
/// failed. `ext` names the temporary file so the tool sees the right format.
std::optional<TRgbaImage> DecodeExternal(const std::string& tool, const std::vector<uint8_t>& bytes,
                                         const std::string& ext, int frame = 0);
std::optional<TRgbaImage> DecodeExternalFile(const std::string& tool, const std::string& path,
                                             int frame = 0);
bool ToolAvailable(const std::string& tool);

/// Empty when equal within `tolerance` per channel, else a description of the first difference.
std::string CompareRgba(const TRgbaImage& a, const TRgbaImage& b, int tolerance = 0,
                        bool compareAlpha = true);

struct TManifestRow {
  std::string suite, path, format, expect, reference, note;
  int frame = 0;  ///< from a "page/frame index N" note
};
/// Every row of every suite whose format column is `format`; empty when the folder is absent.
std::vector<TManifestRow> ManifestRows(const std::string& format);
std::string SharedImagesDir();

/// A w x h 24-bit test picture with distinct, deterministic colours.
void MakeGradient(TIEBitmap& bmp, int w, int h);

}  // namespace qmtest

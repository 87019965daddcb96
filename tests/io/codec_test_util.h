// Helpers shared by the codec tests: files, the suites' manifests, and pixels decoded by an
// independent decoder (ImageMagick) for comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/ie_bitmap.h"

namespace qmtest {

std::vector<uint8_t> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& data);
/// A fresh folder under the system temporary folder.
std::string MakeTempDir(const std::string& tag);
/// True when `tool` is on the PATH.
bool HaveTool(const std::string& tool);
/// Runs a shell command; returns its exit status.
int Run(const std::string& command);

/// An image as 8-bit RGBA, rows top-down.
struct TRgbaImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
/// Decodes `path` (first frame/page, or `[index]`) with ImageMagick; false when it fails.
bool DecodeWithImageMagick(const std::string& path, TRgbaImage& out, int index = 0);
/// Our buffer (1-bit or 24-bit, with its alpha channel) as RGBA.
TRgbaImage ToRgba(const TIEBitmap& bmp);
/// Largest difference of any channel; -1 when the sizes differ. With `ignoreHidden`, colour is
/// not compared where both alphas are 0.
int MaxDifference(const TRgbaImage& a, const TRgbaImage& b, bool ignoreHidden = true);
/// Colour times alpha, so that colour under (nearly) transparent pixels stops mattering.
void Premultiply(TRgbaImage& img);
/// Peak signal-to-noise ratio over the colour channels, dB (1000 when equal).
double Psnr(const TRgbaImage& a, const TRgbaImage& b);

/// One row of a suite's manifest.tsv.
struct TManifestRow {
  std::string suite, path, format, expect, reference, check, note;
  int index = 0;  // page/frame index from the note
};
/// Rows of every suite whose format column is one of `formats`.
std::vector<TManifestRow> ManifestRows(const std::vector<std::string>& formats);
std::string SuiteRoot();

/// A small picture with chosen colours, row padding exercised by the odd width.
void MakeTestPicture(TIEBitmap& bmp, int width, int height);

}  // namespace qmtest

// Agreement with ImageMagick's `convert`: exact for mirrors, quarter turns and the negative, close
// (PSNR) for the Lanczos and Mitchell resamplers, whose pixel alignment differs slightly from ours
// (corner aligned here, pixel-centre aligned there). Skipped when `convert` is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "geometry_test_util.h"
#include "image/ie_bitmap.h"
#include "image/processor.h"

namespace fs = std::filesystem;

namespace {

// A zero exit status from `convert -version`, run through the shell with all output discarded,
// counts as installed; SetUp skips every test otherwise.
bool HaveConvert() {
  return std::system("convert -version >/dev/null 2>&1") == 0;
}

// Binary PPM (P6, maxval 255) into a 24-bit image.
bool ReadPpm(const fs::path& path, TIEBitmap& out) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  // Skips whitespace and '#' comments up to the end of their line, then returns the next run of
  // non-space bytes and moves the shared pos past it; at the end of the data it returns an empty
  // string, so a missing or truncated file fails the magic or number checks below.
  auto token = [&]() -> std::string {
    while (pos < data.size()) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(data[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    const size_t start = pos;
    while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    return data.substr(start, pos - start);
  };
  if (token() != "P6") return false;
  // atoi gives 0 for a non-number, which the w and h test on the next line rejects.
  const int w = std::atoi(token().c_str()), h = std::atoi(token().c_str());
  if (std::atoi(token().c_str()) != 255 || w <= 0 || h <= 0) return false;
  // Exactly one byte is skipped because the first sample may itself be a whitespace byte, which
  // token() would swallow.
  ++pos;  // the single whitespace before the samples
  // Checked before any pixel is read, so the loop below never indexes past the data.
  if (data.size() < pos + static_cast<size_t>(w) * h * 3) return false;
  if (!out.Allocate(w, h, ie24RGB)) return false;
  for (int y = 0; y < h; ++y) {
    uint8_t* d = out.ScanLine(y);
    for (int x = 0; x < w; ++x, pos += 3) {
      // PPM stores R, G, B while the 24-bit bitmap keeps B, G, R, so the first file byte goes
      // last.
      d[3 * x] = static_cast<uint8_t>(data[pos + 2]);
      d[3 * x + 1] = static_cast<uint8_t>(data[pos + 1]);
      d[3 * x + 2] = static_cast<uint8_t>(data[pos]);
    }
  }
  return true;
}

class ImageMagickTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
    m_dir = fs::temp_directory_path() / ("qm_geom_im_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    // A photograph-like picture: plasma fractal with a fixed seed.
    ASSERT_EQ(Run("-seed 1 -size 301x203 plasma: -depth 8", "src.ppm"), 0);
    ASSERT_TRUE(ReadPpm(m_dir / "src.ppm", m_src));
  }
  void TearDown() override {
    std::error_code ec;
    // m_dir is still empty when SetUp skipped before creating it; the error_code overload keeps a
    // failed removal from throwing in teardown.
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
  }
  // Runs convert with the given options (on src.ppm unless they make their own input).
  int Run(const std::string& options, const std::string& output, bool onSource = false) {
    // With onSource the source path comes before the options so convert applies them to it; the
    // ppm: prefix forces PPM output, and the raw system() status is returned, zero on success.
    const std::string cmd = "convert " + (onSource ? (m_dir / "src.ppm").string() + " " : "") +
                            options + " ppm:" + (m_dir / output).string() + " 2>/dev/null";
    return std::system(cmd.c_str());
  }
  bool Reference(const std::string& options, TIEBitmap& out) {
    return Run(options, "ref.ppm", true) == 0 && ReadPpm(m_dir / "ref.ppm", out);
  }

  fs::path m_dir;
  TIEBitmap m_src;
};

TEST_F(ImageMagickTest, MirrorsTurnsAndNegativeAreIdentical) {
  // Each case pairs convert options with the matching call: our angles turn opposite to convert's,
  // so Rotate(90) matches -rotate 270 and both -90 and 270 match -rotate 90; quarter turns are
  // also checked with antialias off.
  struct Case {
    const char* options;
    int op;  // 0 flip, 1 rotate, 2 negative
    double value;
    bool antialias;
  } cases[] = {
      {"-flip", 0, fdVertical, true}, {"-flop", 0, fdHorizontal, true},
      {"-rotate 270", 1, 90, true},   {"-rotate 90", 1, -90, true},
      {"-rotate 180", 1, 180, true},  {"-rotate 90", 1, 270, true},
      {"-rotate 270", 1, 90, false},  {"-rotate 90", 1, -90, false},
      {"-negate", 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options << " / " << c.value);
    TIEBitmap ref;
    ASSERT_TRUE(Reference(c.options, ref));
    TIEBitmap img;
    // A fresh copy per case, so every operation starts from the unmodified source.
    img.Assign(m_src);
    ZUzizuVaZire proc(&img);
    if (c.op == 0)
      proc.Flip(static_cast<TFlipDir>(c.value));
    else if (c.op == 1)
      proc.Rotate(c.value, c.antialias, ierFast, 0);
    else
      proc.Negative();
    ASSERT_EQ(img.Width(), ref.Width());
    ASSERT_EQ(img.Height(), ref.Height());
    EXPECT_TRUE(geomtest::Dump(img) == geomtest::Dump(ref));
  }
}

// Identical images give 99 instead of a log of infinity; mismatched sizes or empty dumps give 0,
// which fails any threshold. Example: an MSE of 25 gives 10 * log10(65025 / 25) = 34.15 dB.
double Psnr(const TIEBitmap& a, const TIEBitmap& b) {
  const std::vector<uint8_t> da = geomtest::Dump(a), db = geomtest::Dump(b);
  if (da.size() != db.size() || da.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < da.size(); ++i) se += (da[i] - db[i]) * double(da[i] - db[i]);
  const double mse = se / da.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(ImageMagickTest, LanczosAndMitchellAreClose) {
  struct Case {
    TResampleFilter filter;
    const char* name;
    int w, h;
  } cases[] = {{rfLanczos3, "Lanczos", 150, 101},
               {rfLanczos3, "Lanczos", 602, 406},
               {rfMitchell, "Mitchell", 150, 101},
               {rfMitchell, "Mitchell", 602, 406},
               {rfLanczos3, "Lanczos", 97, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.w << "x" << c.h);
    TIEBitmap ref;
    // The trailing '!' makes convert produce the exact size instead of keeping the aspect ratio,
    // which the 97x150 case needs.
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h) + "!";
    ASSERT_TRUE(Reference("-filter " + std::string(c.name) + " -resize " + size, ref));
    TIEBitmap img;
    img.Assign(m_src);
    ZUzizuVaZire(&img).Resample(c.w, c.h, c.filter);
    const double psnr = Psnr(img, ref);
    std::cout << "PSNR against ImageMagick " << c.name << " 301x203 -> " << c.w << "x" << c.h
              << ": " << psnr << " dB\n";
    RecordProperty(std::string(c.name) + "_" + size, std::to_string(psnr));
    // 33 dB allows a mean squared error of about 32.6 per byte: 65025 / 10^3.3.
    EXPECT_GT(psnr, 33.0);
  }
}

}  // namespace

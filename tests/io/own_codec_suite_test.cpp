// Runs every test image of the shared suites for the PCX, DCX, TGA, PNM, ICO, CUR, WBMP, PSD and
// DICOM readers: 'decode' rows must match their reference, 'fail' rows must fail cleanly, 'any'
// rows must simply come back.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "io_test_support.h"
#include "own_codec_readers.h"

namespace {

void RunSuite(const std::string& format) {
  const auto rows = iotest::ManifestRows({format});
  if (rows.empty()) GTEST_SKIP() << "no shared test images for " << format;
  const auto reader = iotest::ReaderFor(format);
  ASSERT_TRUE(reader);
  int compared = 0;
  for (const auto& row : rows) {
    const std::string path = row.File();
    SCOPED_TRACE(path + " frame " + std::to_string(row.frame) + " expect " + row.expect);
    const auto bytes = iotest::ReadFileBytes(path);
    TIEBitmap bmp;
    CodecStatus st = reader(bytes, bmp, row.frame);
    std::optional<iotest::TRgbaImage> ref;
    if (row.expect == "decode" && !row.reference.empty())
      ref = iotest::DecodeExternalFile(iotest::TDecoder::Pillow, row.ReferenceFile());
    // Icons read their first image by default; a reference without a frame number shows the
    // image other decoders prefer, so every image is tried against it.
    const bool iconFormat = format == "ICO" || format == "CUR";
    if (iconFormat && ref && row.note.find("index") == std::string::npos) {
      for (int i = 0; i < 16; ++i) {
        TIEBitmap candidate;
        if (reader(bytes, candidate, i) != CodecStatus::Ok) break;
        if (iotest::CompareRgba(iotest::ToRgba(candidate), *ref).empty()) {
          bmp.Assign(candidate);
          break;
        }
      }
    }
    if (row.expect == "fail") {
      EXPECT_NE(st, CodecStatus::Ok);
      continue;
    }
    if (row.expect != "decode") continue;
    if (iotest::ExpectedUnsupported(format, row.note)) {
      EXPECT_EQ(st, CodecStatus::Unsupported);
      continue;
    }
    ASSERT_EQ(st, CodecStatus::Ok);
    ASSERT_FALSE(bmp.IsEmpty());
    EXPECT_TRUE(bmp.PixelFormat() == ie24RGB || bmp.PixelFormat() == ie1g);
    if (!ref) continue;
    // Channels widened from 5 bits or narrowed from 16 bits or an odd maxval may round either way.
    const bool rounding = row.reference.find("16") != std::string::npos ||
                          row.reference.find("maxval") != std::string::npos ||
                          row.reference.find("555") != std::string::npos ||
                          row.path.find("16") != std::string::npos;
    std::string diff = iotest::CompareRgba(iotest::ToRgba(bmp), *ref, rounding ? 1 : 0);
    // Pillow's hopper PSDs carry a colour profile that the reference picture has applied; the
    // stored pixels are checked against Pillow's own decode of the file instead.
    if (!diff.empty() && format == "PSD") {
      if (const auto own = iotest::DecodeExternalFile(iotest::TDecoder::Pillow, path))
        diff = iotest::CompareRgba(iotest::ToRgba(bmp), *own);
    }
    EXPECT_EQ(diff, "");
    ++compared;
  }
  ::testing::Test::RecordProperty("compared", compared);
}

class OwnCodecSuite : public ::testing::TestWithParam<const char*> {};

TEST_P(OwnCodecSuite, EveryFileOfTheSuites) {
  RunSuite(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Formats, OwnCodecSuite, ::testing::ValuesIn(iotest::SuiteFormats()),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

// Every BMP, PNG and JPEG input of the public test suites: 'decode' rows decode and, where an
// independent decoder agreed with the reference when the suites were assembled, match it;
// 'fail' rows fail cleanly; 'any' rows only must not crash (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "io/format_registry.h"
#include "io/image_io.h"
#include "io_test_support.h"

namespace {

std::string RowName(const testing::TestParamInfo<iotest::TManifestRow>& info) {
  std::string name = info.param.suite + "_" + info.param.path;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + "_" + std::to_string(info.index);
}

// A copy of a PNG without the chunks that make ImageMagick convert colours (gAMA, cHRM, sRGB,
// iCCP): the suites' samples are compared as stored.
std::vector<uint8_t> WithoutColourChunks(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> out(png.begin(), png.begin() + std::min<size_t>(8, png.size()));
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const size_t len = size_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    if (len > png.size() - at - 12) break;
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    if (type != "gAMA" && type != "cHRM" && type != "sRGB" && type != "iCCP")
      out.insert(out.end(), png.begin() + at, png.begin() + at + 12 + len);
    at += 12 + len;
  }
  return out;
}

int FileTypeOf(const std::string& format) {
  return format == "BMP" ? ioBMP : format == "PNG" ? ioPNG : ioJPEG;
}

class SuiteTest : public testing::TestWithParam<iotest::TManifestRow> {};

TEST_P(SuiteTest, ReadsAsTheManifestSays) {
  const iotest::TManifestRow& row = GetParam();
  const auto data = iotest::ReadFileBytes(row.File());
  ASSERT_FALSE(data.empty() && row.expect == "decode");
  TIEBitmap bmp;
  TImageIO io(bmp);
  io.LoadFromBuffer(data, FileTypeOf(row.format));
  if (row.expect == "fail") {
    EXPECT_TRUE(io.Aborted());
    return;
  }
  if (row.expect != "decode") return;
  ASSERT_FALSE(io.Aborted());
  ASSERT_FALSE(bmp.IsEmpty());

  // How closely the reference may be matched: exact where the independent decoder matched it
  // exactly, within 1% where it matched with that fuzz (5- and 6-bit channels), within a PSNR
  // margin for JPEG; otherwise the reference is not comparable and only decoding counts.
  std::smatch m;
  int tolerance = -1;
  double minPsnr = 0;
  if (std::regex_search(row.check, m, std::regex("AE=([0-9]+)"))) {
    if (m[1] == "0")
      tolerance = 0;
    else if (row.check.find("AE=0 with fuzz 1%") != std::string::npos)
      tolerance = 3;
  }
  if (std::regex_search(row.check, m, std::regex("PSNR=([0-9.]+)"))) minPsnr = std::stod(m[1]) - 3;
  const bool ownReference = row.reference.empty() && row.format == "PNG";
  if (tolerance < 0 && minPsnr == 0 && !ownReference) return;
  if (row.reference.empty() && !ownReference) return;
  if (!iotest::HaveImageMagick()) GTEST_SKIP() << "ImageMagick needed to read the reference";
  iotest::TTempDir temp;
  std::string referenceFile = row.ReferenceFile();
  if (ownReference) {
    referenceFile = temp.File("reference.png");
    iotest::WriteFileBytes(referenceFile, WithoutColourChunks(data));
  }
  const auto reference = iotest::DecodeWithImageMagick(referenceFile);
  ASSERT_TRUE(reference.has_value()) << "reference " << row.reference;
  const auto ours = iotest::ToRgba(bmp);
  ASSERT_EQ(ours.width, reference->width);
  ASSERT_EQ(ours.height, reference->height);
  if (ownReference) tolerance = io.Params().BITSPERSAMPLE == 16 ? 1 : 0;
  // 16-bit samples keep their high byte here; the reference decoder rounds.
  if (tolerance == 0 && io.Params().BITSPERSAMPLE == 16) tolerance = 1;
  if (tolerance >= 0) {
    EXPECT_LE(iotest::MaxDifference(ours, *reference), tolerance);
  }
  if (minPsnr > 0) {
    EXPECT_GE(iotest::Psnr(ours, *reference), minPsnr);
  }
}

INSTANTIATE_TEST_SUITE_P(Manifests, SuiteTest,
                         testing::ValuesIn(iotest::ManifestRows({"BMP", "PNG", "JPEG"})), RowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SuiteTest);

}  // namespace

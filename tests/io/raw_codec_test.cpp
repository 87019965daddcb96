/*
 * Checks the raw camera reader. The registry row for .nef must be read-only. Every DNG manifest
 * row must either decode to 24-bit RGB at the reference's size, and half that width with
 * RAW_HALFSIZE, or fail where marked. Truncated or junk input must return without crashing.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "io_test_support.h"
#include "io/codecs/raw/raw_codec.h"
#include "io/format_registry.h"
#include "io/io_params_vals.h"

using namespace iotest;

TEST(RawReader, RegistryRowReadsOnly) {
  const TIEFileFormatInfo* row = IEFileFormatGetInfo2(".nef");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->FileType, 20);
  EXPECT_TRUE(row->CanRead());
  EXPECT_FALSE(row->CanWrite());
}

TEST(RawReader, Suites) {
  const auto rows = ManifestRows({"DNG"});
  if (rows.empty()) GTEST_SKIP() << "test image suites not found";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.suite + "/" + row.path);
    const auto data = ReadFileBytes(row.File());
    TIEBitmap bmp;
    TIOParamsVals p;
    const CodecStatus s = ReadRaw(data, bmp, p, {});
    if (row.expect == "fail") {
      EXPECT_NE(s, CodecStatus::Ok);
      continue;
    }
    ASSERT_EQ(s, CodecStatus::Ok);
    EXPECT_EQ(bmp.PixelFormat(), ie24RGB);
    EXPECT_FALSE(p.RAW_CAMERA.empty());
    // Rows without a reference only check that decoding succeeds and names a camera.
    if (row.reference.empty()) continue;
    // The reference holds the raw sensor samples; the processed picture has their size.
    std::ifstream f(row.ReferenceFile());
    std::string magic;
    int w = 0, h = 0;
    f >> magic >> w >> h;
    EXPECT_EQ(bmp.Width(), w);
    EXPECT_EQ(bmp.Height(), h);

    // Half size halves both sides.
    TIEBitmap half;
    TIOParamsVals hp;
    hp.RAW_HALFSIZE = true;
    ASSERT_EQ(ReadRaw(data, half, hp, {}), CodecStatus::Ok);
    EXPECT_EQ(half.Width(), w / 2);
  }
}

TEST(RawReader, HostileInputFailsCleanly) {
  const auto rows = ManifestRows({"DNG"});
  if (rows.empty()) GTEST_SKIP() << "test image suites not found";
  const auto data = ReadFileBytes(SuiteRoot() + "/generated/dng/dng_cfa16_le_32x24.dng");
  ASSERT_FALSE(data.empty());
  // Tries every prefix in steps of 97 bytes, starting with the empty one; the status is ignored
  // because these calls only need to return.
  for (size_t n = 0; n < data.size(); n += 97) {
    TIEBitmap bmp;
    TIOParamsVals p;
    ReadRaw(std::span<const uint8_t>(data.data(), n), bmp, p, {});
  }
  std::vector<uint8_t> junk(4096, 0x4D);
  TIEBitmap bmp;
  TIOParamsVals p;
  EXPECT_NE(ReadRaw(junk, bmp, p, {}), CodecStatus::Ok);
}

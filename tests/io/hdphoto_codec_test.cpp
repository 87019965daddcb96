/*
 * Checks the HD Photo codec, which is compiled only with QM_WITH_HDPHOTO. The tests cover lossless
 * and lossy round trips scored by PSNR, truncated and regression input, and the format's registry
 * row. Without the codec, the build only checks that type 29 is unregistered, then skips.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "io_test_support.h"
#include "io/format_registry.h"
#include "io/io_params_vals.h"

#ifdef QM_WITH_HDPHOTO
#include "io/codecs/hdphoto/hdphoto_codec.h"
#endif

using namespace iotest;

#ifdef QM_WITH_HDPHOTO
TEST(HdPhoto, LosslessAndLossyRoundTrips) {
  struct {
    const char* name;
    bool lossless;
    double quality;
    double minPsnr;
  } cases[] = {{"lossless flag", true, 0.5, 1000},
               {"quality 1", false, 1.0, 1000},
               {"quality 0.9", false, 0.9, 35},
               {"quality 0.5", false, 0.5, 15}};
  // Cases run from highest to lowest quality, so each output must be no larger than the one
  // before.
  size_t lastSize = SIZE_MAX;
  TIEBitmap bmp;
  PaintRamps(bmp, 61, 37);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p;
    p.HDP_LOSSLESS = c.lossless;
    p.HDP_IMAGEQUALITY = c.quality;
    p.SetDpi(150, 150);
    std::vector<uint8_t> out;
    ASSERT_EQ(WriteHdPhoto(out, bmp, p, {}), CodecStatus::Ok);
    ASSERT_GT(out.size(), 3u);
    // The writer must emit the little-endian header: 'I' at byte 0 and 0xBC at byte 2.
    EXPECT_EQ(out[0], 'I');
    EXPECT_EQ(out[2], 0xBC);
    TIEBitmap back;
    TIOParamsVals r;
    ASSERT_EQ(ReadHdPhoto(out, back, r, {}), CodecStatus::Ok);
    EXPECT_EQ(r.DPIX, 150);
    EXPECT_GE(Psnr(ToRgba(back), ToRgba(bmp)), c.minPsnr);
    // Lower quality, smaller file (the noisy test picture keeps PSNR low at 0.5).
    EXPECT_LE(out.size(), lastSize);
    lastSize = out.size();
  }
}

TEST(HdPhoto, HostileInputFailsCleanly) {
  TIEBitmap bmp;
  PaintRamps(bmp, 40, 30);
  TIOParamsVals p;
  std::vector<uint8_t> good;
  ASSERT_EQ(WriteHdPhoto(good, bmp, p, {}), CodecStatus::Ok);
  // Every 11th prefix length is passed to the reader and the status is ignored, so the test only
  // requires the reader to return.
  for (size_t n = 0; n < good.size(); n += 11) {
    TIEBitmap out;
    TIOParamsVals r;
    ReadHdPhoto(std::span<const uint8_t>(good.data(), n), out, r, {});
  }
}

TEST(HdPhoto, RegressionFilesFailCleanly) {
  // Each file once stopped the program; the name says how.
  const char* files[] = {"hdp_container_assertion_abort.wdp"};  // an assertion inside jxrlib
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const auto data = ReadFileBytes(std::string(QM_TEST_DATA_DIR) + "/regress/hdphoto/" + name);
    ASSERT_FALSE(data.empty());
    TIEBitmap bmp;
    TIOParamsVals p;
    EXPECT_EQ(ReadHdPhoto(data, bmp, p, {}), CodecStatus::BadHeader);
    EXPECT_TRUE(bmp.IsEmpty());
  }
}

TEST(HdPhoto, RegistryRow) {
  const TIEFileFormatInfo* row = IEFileFormatGetInfo2("WDP");
  ASSERT_NE(row, nullptr);
  // 29 is the same type number that the build without the codec expects IEFileFormatGetInfo to
  // leave unregistered.
  EXPECT_EQ(row->FileType, 29);
  EXPECT_TRUE(row->CanRead() && row->CanWrite());
}
#else
TEST(HdPhoto, Absent) {
  EXPECT_EQ(IEFileFormatGetInfo(29), nullptr);
  GTEST_SKIP() << "built without jxrlib";
}
#endif

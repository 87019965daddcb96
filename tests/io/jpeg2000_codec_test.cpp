/*
 * Tests the JPEG 2000 codec: the encoder's option text, writing JP2 and J2K in several colour
 * spaces, bit depths, rates and progression orders, and reading truncated, damaged, regression and
 * suite files. Written files are read back with ReadJpeg2000 and, when opj_decompress and convert
 * are on the PATH, also with those tools, comparing in RGBA through io_test_support. Lossless
 * cases must match exactly; lossy ones must pass a PSNR threshold.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "io_test_support.h"
#include "io/codecs/jpeg2000/jpeg2000_codec.h"
#include "io/io_params_vals.h"

using namespace iotest;

namespace {

void MakeSmooth(TIEBitmap& bmp, int w, int h) {
  bmp.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bmp.SetPixels_ie24RGB(
          x, y,
          TRGB{static_cast<uint8_t>(x * 255 / (w - 1)), static_cast<uint8_t>(y * 255 / (h - 1)),
               static_cast<uint8_t>((x + y) * 2)});
}

// Byte after the Scod byte of the COD marker: the progression order (0 LRCP, 1 RLCP).
int ProgressionOrder(const std::vector<uint8_t>& f) {
  // Gives the byte five past the first FF 52 pair: marker (2 bytes), Lcod (2), Scod, then the
  // progression order; -1 when no pair occurs.
  for (size_t i = 0; i + 6 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == 0x52) return f[i + 5];
  return -1;
}

}  // namespace

TEST(Jpeg2000Writer, OptionsText) {
  struct {
    double rate;
    TIOJ2000ScalableBy by;
    const char* text;
  } cases[] = {{1.0, ioJ2000_Rate, "rate=1 prg=lrcp"},
               {0.25, ioJ2000_Resolution, "rate=0.25 prg=rlcp"},
               {0.1, ioJ2000_Rate, "rate=0.1 prg=lrcp"}};
  for (const auto& c : cases) {
    TIOParamsVals p;
    p.J2000_RATE = c.rate;
    p.J2000_SCALABLEBY = c.by;
    // The rate prints in its shortest form, and the scaling choice sets the progression: rate
    // gives lrcp, resolution gives rlcp.
    EXPECT_EQ(J2000EncoderOptions(p), c.text);
  }
}

TEST(Jpeg2000Writer, VariantsDecodeWithOpenJpegTools) {
  struct TCase {
    const char* name;
    bool jp2;
    int bits;
    TIOJ2000ColorSpace space;
    double rate;
    TIOJ2000ScalableBy by;
    bool oneBitImage;
  } cases[] = {
      {"jp2 rgb lossless", true, 8, ioJ2000_RGB, 1.0, ioJ2000_Rate, false},
      {"j2k rgb lossless rlcp", false, 8, ioJ2000_RGB, 1.0, ioJ2000_Resolution, false},
      {"jp2 gray lossless", true, 8, ioJ2000_GRAYLEV, 1.0, ioJ2000_Rate, false},
      {"jp2 ycbcr", true, 8, ioJ2000_YCbCr, 1.0, ioJ2000_Rate, false},
      {"jp2 rgb 12 bits", true, 12, ioJ2000_RGB, 1.0, ioJ2000_Rate, false},
      {"j2k rgb rate 0.1", false, 8, ioJ2000_RGB, 0.1, ioJ2000_Rate, false},
      {"jp2 from a 1-bit image", true, 8, ioJ2000_RGB, 1.0, ioJ2000_Rate, true},
  };
  // Without the tools, each case still checks our own reader; only the cross-check with outside
  // decoders is skipped.
  const bool haveTools = HaveTool("opj_decompress") && HaveTool("convert");
  const TTempDir temp;
  const std::string dir = temp.Path().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    MakeSmooth(bmp, 61, 37);
    if (c.oneBitImage) bmp.ConvertToPixelFormat(ie1g);
    TIOParamsVals p;
    p.BITSPERSAMPLE = c.bits;
    p.J2000_COLORSPACE = c.space;
    p.J2000_RATE = c.rate;
    p.J2000_SCALABLEBY = c.by;
    std::vector<uint8_t> out;
    ASSERT_EQ((c.jp2 ? WriteJp2 : WriteJ2k)(out, bmp, p, {}), CodecStatus::Ok);
    if (c.oneBitImage) {
      // Writing a 1-bit image changes the parameters passed in to 1 bit per sample and gray.
      EXPECT_EQ(p.BITSPERSAMPLE, 1);
      EXPECT_EQ(p.J2000_COLORSPACE, ioJ2000_GRAYLEV);
    }
    ASSERT_GT(out.size(), 12u);
    if (c.jp2) {
      // A JP2 file opens with its signature box, whose type "jP  " is at bytes 4..7; a bare
      // codestream opens with the SOC marker FF 4F.
      EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 8), "jP  ");
    } else {
      EXPECT_EQ(out[0], 0xFF);
      EXPECT_EQ(out[1], 0x4F);
    }
    EXPECT_EQ(ProgressionOrder(out), c.by == ioJ2000_Resolution ? 1 : 0);
    if (c.rate < 1.0) {
      // At rate 0.1 the file must stay below an eighth of the 61*37*3 = 6771 raw bytes, that is
      // below 846.
      EXPECT_LT(out.size(), 61u * 37 * 3 / 8);
    }

    // The expected picture: gray by the gray formula, colour as it was.
    TRgbaImage want = ToRgba(bmp);
    if (p.J2000_COLORSPACE == ioJ2000_GRAYLEV)
      for (size_t i = 0; i < want.rgba.size(); i += 4)
        want.rgba[i] = want.rgba[i + 1] = want.rgba[i + 2] =
            static_cast<uint8_t>(GrayOf(want.rgba[i], want.rgba[i + 1], want.rgba[i + 2]));
    // Only full rate in RGB or gray must match exactly; YCbCr and lower rates are judged by PSNR.
    const bool exact = c.rate >= 1.0 && c.space != ioJ2000_YCbCr;

    TIEBitmap back;
    TIOParamsVals r;
    ASSERT_EQ(ReadJpeg2000(out, back, r, {}), CodecStatus::Ok);
    if (exact) {
      EXPECT_EQ(MaxDifference(ToRgba(back), want), 0);
    } else {
      EXPECT_GT(Psnr(ToRgba(back), want), c.space == ioJ2000_YCbCr ? 40.0 : 28.0);
    }

    if (!haveTools) continue;
    const std::string in = dir + (c.jp2 ? "/out.jp2" : "/out.j2k");
    const std::string png = dir + "/out.png";
    ASSERT_TRUE(WriteFileBytes(in, out));
    ASSERT_EQ(
        iotest::RunShell("opj_decompress -quiet -i '" + in + "' -o '" + png + "' >/dev/null 2>&1"),
        0);
    const auto theirsDecoded = DecodeWithImageMagick(png, 0, TMagickAlpha::On);
    ASSERT_TRUE(theirsDecoded.has_value());
    TRgbaImage theirs = *theirsDecoded;
    if (exact) {
      // Other precisions reach 8 bits through their tool's 16-bit output: +-1.
      EXPECT_LE(MaxDifference(theirs, want), c.bits == 8 ? 0 : 1);
    } else if (c.space != ioJ2000_YCbCr) {  // their tool leaves YCbCr samples as they are
      EXPECT_GT(Psnr(theirs, want), 28.0);
    }
  }
}

TEST(Jpeg2000Reader, HostileInputFailsCleanly) {
  TIEBitmap bmp;
  MakeSmooth(bmp, 40, 30);
  TIOParamsVals p;
  std::vector<uint8_t> good;
  ASSERT_EQ(WriteJ2k(good, bmp, p, {}), CodecStatus::Ok);
  for (size_t n = 0; n < good.size(); n += 5) {
    TIEBitmap out;
    TIOParamsVals r;
    // Cuts the stream every 5 bytes and ignores the status; each call only has to return.
    ReadJpeg2000(std::span<const uint8_t>(good.data(), n), out, r, {});
  }
  // SIZ claiming 100000 x 100000 pixels.
  std::vector<uint8_t> huge = good;
  ASSERT_EQ(huge[2], 0xFF);
  ASSERT_EQ(huge[3], 0x51);
  const uint8_t big[4] = {0x00, 0x01, 0x86, 0xA0};
  // SIZ follows SOC: Xsiz is at bytes 8..11 and Ysiz at 12..15, and both get the big-endian bytes
  // 00 01 86 A0.
  for (int i = 0; i < 4; ++i) huge[8 + i] = huge[12 + i] = big[i];
  TIEBitmap out;
  TIOParamsVals r;
  EXPECT_NE(ReadJpeg2000(huge, out, r, {}), CodecStatus::Ok);
  // A refused image leaves the bitmap empty.
  EXPECT_TRUE(out.IsEmpty());
  std::vector<uint8_t> junk(100, 7);
  EXPECT_EQ(ReadJpeg2000(junk, out, r, {}), CodecStatus::BadHeader);
}

TEST(Jpeg2000Reader, RegressionFilesFailCleanly) {
  // Each file once made the reader misbehave; the name says how.
  const char* files[] = {"j2k_huge_empty_image.jp2"};  // millions of empty samples from 5 KB
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const auto data = ReadFileBytes(std::string(QM_TEST_DATA_DIR) + "/regress/jpeg2000/" + name);
    ASSERT_FALSE(data.empty());
    TIEBitmap bmp;
    TIOParamsVals p;
    EXPECT_NE(ReadJpeg2000(data, bmp, p, {}), CodecStatus::Ok);
  }
}

TEST(Jpeg2000Reader, Suites) {
  const auto rows = ManifestRows({"JP2", "J2K"});
  if (rows.empty()) GTEST_SKIP() << "test image suites not found";
  const bool haveIm = HaveTool("convert");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.suite + "/" + row.path);
    TIEBitmap bmp;
    TIOParamsVals p;
    const CodecStatus s = ReadJpeg2000(ReadFileBytes(row.File()), bmp, p, {});
    // Rows marked "fail" must not decode; only "decode" rows are checked further.
    if (row.expect == "fail") {
      EXPECT_NE(s, CodecStatus::Ok);
    }
    if (row.expect != "decode") continue;
    EXPECT_EQ(s, CodecStatus::Ok);
    if (s != CodecStatus::Ok || row.reference.empty()) continue;
    if (row.reference.ends_with(".pgx")) {
      // Component 0 as PGX: "PG ML +8 width height"; a subsampled component is smaller than the
      // image.
      std::ifstream f(row.ReferenceFile());
      std::string header;
      std::getline(f, header);
      const auto last = header.find_last_of(' ');
      // The last two space-separated fields of the PGX header are width and height.
      const auto prev = header.find_last_of(' ', last - 1);
      const int w = std::atoi(header.c_str() + prev + 1), h = std::atoi(header.c_str() + last + 1);
      EXPECT_GT(w, 0);
      EXPECT_GE(bmp.Width(), w);
      EXPECT_GE(bmp.Height(), h);
      // The decoded image may be up to four times the component's size in each direction, which
      // allows for subsampling.
      EXPECT_LE(bmp.Width(), 4 * w);
      EXPECT_LE(bmp.Height(), 4 * h);
      continue;
    }
    if (!haveIm) continue;
    const auto refDecoded = DecodeWithImageMagick(row.ReferenceFile(), 0, TMagickAlpha::On);
    ASSERT_TRUE(refDecoded.has_value());
    TRgbaImage ref = *refDecoded;
    const int diff = MaxDifference(ToRgba(bmp), ref);
    ASSERT_GE(diff, 0) << "size differs";
    // Rows whose check asks for AE=0 must match within 1; the others must reach 30 dB PSNR.
    if (row.check.find("AE=0") != std::string::npos) {
      EXPECT_LE(diff, 1);  // 16-bit samples narrowed by rounding on both sides
    } else {
      EXPECT_GT(Psnr(ToRgba(bmp), ref), 30.0);
    }
  }
}

// JPEG writer options checked in the stream we produce and by decoding it again; quality checked
// against ImageMagick's decoder.
#include <gtest/gtest.h>

#include "io/codecs/jpeg/jpeg_codec.h"
#include "io/format_registry.h"
#include "io/image_io.h"
#include "io_test_support.h"

namespace {

// Offset of the first marker of `type` (the byte after 0xFF), or npos.
size_t FindMarker(const std::vector<uint8_t>& d, uint8_t type) {
  // The walk starts after the two start-of-image bytes. Each segment is FF, a type byte, then a
  // big-endian length that counts its own two bytes, so the next marker is at i + 2 + length. The
  // returned offset points at the type byte: for SOF0, height is at +4..5, width at +6..7, the
  // component count at +8 and the first component's sampling at +10.
  for (size_t i = 2; i + 4 <= d.size();) {
    // A non-0xFF byte where a marker belongs means the walk lost sync, and it gives up.
    if (d[i] != 0xFF) return std::string::npos;
    if (d[i + 1] == type) return i + 1;
    // Past SOS come entropy-coded bytes with no length field, so only markers before the first
    // scan can ever be found.
    if (d[i + 1] == 0xDA) return std::string::npos;  // image data starts: stop
    i += 2 + (d[i + 2] << 8 | d[i + 3]);
  }
  return std::string::npos;
}

std::vector<uint8_t> Encode(const TIEBitmap& bmp, TIOParamsVals& params) {
  std::vector<uint8_t> out;
  // EXPECT rather than ASSERT because the helper returns a value; on failure the test goes on with
  // whatever bytes were produced.
  EXPECT_EQ(WriteJpeg(out, bmp, params, {}), CodecStatus::Ok);
  return out;
}

TEST(JpegWriter, ColourSpacesAndSampling) {
  TIEBitmap bmp;
  iotest::PaintPhoto(bmp, 40, 24);
  struct Case {
    TIOJPEGColorspace space;
    TIOJPEGCromaSubsampling sampling;
    int components;
    // 0x22 is two-by-two luma (4:2:0), 0x21 two across and one down (4:2:2), and 0x11 no
    // subsampling.
    int lumaSampling;  // h << 4 | v of the first component
    bool adobe;
    double minPsnr;
  };
  const Case cases[] = {
      {ioJPEG_YCbCr, ioJPEG_HIGH, 3, 0x22, false, 30},
      {ioJPEG_YCbCr, ioJPEG_MEDIUM, 3, 0x21, false, 30},
      {ioJPEG_YCbCr, ioJPEG_NONE, 3, 0x11, false, 30},
      {ioJPEG_RGB, ioJPEG_HIGH, 3, 0x11, true, 30},
      {ioJPEG_GRAYLEV, ioJPEG_HIGH, 1, 0x11, false, 0},
      {ioJPEG_CMYK, ioJPEG_HIGH, 4, 0x11, true, 28},
      {ioJPEG_YCbCrK, ioJPEG_HIGH, 4, 0x22, true, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "space " << c.space << " sampling " << c.sampling);
    TIOParamsVals params;
    params.JPEG_COLORSPACE = c.space;
    params.JPEG_CROMASUBSAMPLING = c.sampling;
    const auto out = Encode(bmp, params);
    const size_t sof = FindMarker(out, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    // Byte 8 after the SOF type byte is the number of components.
    EXPECT_EQ(out[sof + 8], c.components);
    EXPECT_EQ(out[sof + 10], c.lumaSampling);
    // The 0xEE (APP14) segment is expected only for the RGB, CMYK and YCbCrK cases.
    EXPECT_EQ(FindMarker(out, 0xEE) != std::string::npos, c.adobe);

    TIEBitmap back;
    TIOParamsVals readParams;
    ASSERT_EQ(ReadJpeg(out, back, readParams, {}), CodecStatus::Ok);
    // Every stored colour space decodes to 24-bit RGB; the stored space and component count come
    // back only through readParams.
    EXPECT_EQ(back.PixelFormat(), ie24RGB);
    EXPECT_EQ(readParams.JPEG_COLORSPACE, c.space);
    EXPECT_EQ(readParams.SAMPLESPERPIXEL, c.components);
    // The gray case has minPsnr 0, so a colour source is not measured against its gray decode.
    if (c.minPsnr > 0) {
      EXPECT_GT(iotest::Psnr(iotest::ToRgba(bmp), iotest::ToRgba(back)), c.minPsnr);
    }
  }
}

TEST(JpegWriter, OptionsReachTheStream) {
  TIEBitmap bmp;
  iotest::PaintPhoto(bmp, 40, 24);
  TIOParamsVals base;
  const auto plain = Encode(bmp, base);

  TIOParamsVals progressive;
  progressive.JPEG_PROGRESSIVE = true;
  const auto prog = Encode(bmp, progressive);
  // Progressive output is marked by SOF2 (0xC2) and baseline by SOF0.
  EXPECT_NE(FindMarker(prog, 0xC2), std::string::npos);
  EXPECT_EQ(FindMarker(plain, 0xC2), std::string::npos);

  TIOParamsVals low;
  low.JPEG_QUALITY = 10;
  EXPECT_LT(Encode(bmp, low).size(), plain.size());

  TIOParamsVals optimal;
  optimal.JPEG_OPTIMALHUFFMAN = true;
  // At equal quality, Huffman tables built from this image's own statistics must give a smaller
  // file than the default tables.
  EXPECT_LT(Encode(bmp, optimal).size(), plain.size());

  // JFIF density: dots per inch (unit 1) with DPIX and DPIY.
  TIOParamsVals dpi;
  dpi.SetDpi(150, 75);
  const auto withDpi = Encode(bmp, dpi);
  const size_t app0 = FindMarker(withDpi, 0xE0);
  ASSERT_NE(app0, std::string::npos);
  // In JFIF APP0, after the length and "JFIF\0", come the version at +8..9, the unit at +10 and
  // the big-endian X and Y densities, so 150 and 75 read back as 0x0096 and 0x004B.
  EXPECT_EQ(withDpi[app0 + 10], 1);
  EXPECT_EQ(withDpi[app0 + 11] << 8 | withDpi[app0 + 12], 150);
  EXPECT_EQ(withDpi[app0 + 13] << 8 | withDpi[app0 + 14], 75);
}

TEST(JpegWriter, StoredMarkersInAscendingOrderWithoutApp14) {
  TIEBitmap bmp;
  iotest::PaintPhoto(bmp, 16, 16);
  TIOParamsVals params;
  // The list is given as COM, APP14, APP2; the output must hold APP2 before COM and no APP14 at
  // all.
  params.JPEG_MARKERLIST = {
      {0xFE, {'c', 'o', 'm'}}, {0xEE, {'A', 'd', 'o', 'b', 'e'}}, {0xE2, {'i', 'c', 'c'}}};
  const auto out = Encode(bmp, params);
  const size_t app2 = FindMarker(out, 0xE2), com = FindMarker(out, 0xFE);
  ASSERT_NE(app2, std::string::npos);
  ASSERT_NE(com, std::string::npos);
  EXPECT_LT(app2, com);
  EXPECT_EQ(FindMarker(out, 0xEE), std::string::npos);

  // Markers survive a read: a file read and written again keeps them.
  TIEBitmap back;
  TIOParamsVals readParams;
  ASSERT_EQ(ReadJpeg(out, back, readParams, {}), CodecStatus::Ok);
  int found = 0;
  for (const auto& m : readParams.JPEG_MARKERLIST)
    found += (m.MarkerType == 0xE2 || m.MarkerType == 0xFE) ? 1 : 0;
  EXPECT_EQ(found, 2);
}

TEST(JpegWriter, OutputParametersCarryNoMetadata) {
  // A source with EXIF-like APP1 and a comment, then the output parameters assigned over it.
  TIEBitmap bmp;
  iotest::PaintPhoto(bmp, 16, 16);
  TIOParamsVals source;
  source.JPEG_MARKERLIST = {{0xE1, {'E', 'x', 'i', 'f', 0, 0}}, {0xFE, {'x'}}};
  source.XMP_INFO = "<x/>";
  const auto withMeta = Encode(bmp, source);
  TIEBitmap read;
  TIOParamsVals perFile;
  ASSERT_EQ(ReadJpeg(withMeta, read, perFile, {}), CodecStatus::Ok);
  ASSERT_FALSE(perFile.JPEG_MARKERLIST.empty());
  TIOParamsVals output;
  // Assigning a fresh record over perFile drops the markers and XMP it read, so no APP1, APP13
  // (0xED) or COM may reach the second output.
  perFile.Assign(output);
  const auto out = Encode(read, perFile);
  EXPECT_EQ(FindMarker(out, 0xE1), std::string::npos);
  EXPECT_EQ(FindMarker(out, 0xED), std::string::npos);
  EXPECT_EQ(FindMarker(out, 0xFE), std::string::npos);
}

TEST(JpegWriter, EmptyImageWritesNothingAndAborts) {
  iotest::TTempDir dir;
  TIEBitmap empty;
  TImageIO io(empty);
  io.SaveToFile(dir.File("empty.jpg"));
  EXPECT_TRUE(io.Aborted());
  // The failed save still leaves a file at the path, but with zero bytes.
  EXPECT_EQ(std::filesystem::file_size(dir.File("empty.jpg")), 0u);
}

TEST(JpegReader, DamagedFilesFailCleanly) {
  TIEBitmap bmp;
  iotest::PaintPhoto(bmp, 64, 48);
  TIOParamsVals params;
  const auto good = Encode(bmp, params);
  auto lying = good;
  const size_t sof = FindMarker(lying, 0xC0);
  // 0x9C40 is 40000; height sits at sof+4..5 and width at sof+6..7, so the header now claims 1.6
  // billion pixels while the data stays that of a 64 x 48 image.
  lying[sof + 4] = 0x9C;  // height 40000 ...
  lying[sof + 5] = 0x40;
  lying[sof + 6] = 0x9C;  // ... width 40000
  lying[sof + 7] = 0x40;
  auto garbage = good;
  // Entropy data from 20 bytes past the SOS type byte is overwritten with the low byte of i * 37,
  // which leaves every header segment intact.
  for (size_t i = FindMarker(good, 0xDA) + 20; i < good.size(); ++i) garbage[i] = uint8_t(i * 37);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    CodecStatus expected;
  };
  const Case cases[] = {
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),
       CodecStatus::Truncated},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20),
       CodecStatus::Truncated},
      {"lying size", lying, CodecStatus::TooLarge},
      {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, CodecStatus::BadHeader},
      {"empty", {}, CodecStatus::Truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap out;
    TIOParamsVals p;
    EXPECT_EQ(ReadJpeg(c.file, out, p, {}), c.expected);
  }
  // Garbage after a valid header: any outcome but a crash; the size is the header's.
  TIEBitmap out;
  TIOParamsVals p;
  ReadJpeg(garbage, out, p, {});
  // WIDTH is checked whatever the status, because the header was parsed before the damaged data.
  EXPECT_EQ(p.WIDTH, 64);
}

TEST(JpegReader, RefusesFilesWithThousandsOfScans) {
  // A progressive file whose last scan is repeated 1500 times: each scan is a pass over the
  // image, so such a file is a way to make decoding take minutes at real sizes.
  TIEBitmap bmp;
  iotest::PaintPhoto(bmp, 16, 16);
  TIOParamsVals params;
  params.JPEG_PROGRESSIVE = true;
  const auto good = Encode(bmp, params);
  // The last FF DA wins; inside entropy-coded data a 0xFF is always followed by a stuffed 0x00 or
  // a restart marker, so FF DA only occurs as a real scan marker.
  size_t lastSos = 0;
  for (size_t i = 0; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) lastSos = i;
  ASSERT_GT(lastSos, 0u);
  std::vector<uint8_t> bomb(good.begin(), good.begin() + lastSos);
  // Each copy runs from the last SOS up to but not including the final two bytes (FF D9, the
  // end-of-image marker), and a single end marker is appended once after all the copies.
  for (int i = 0; i < 1500; ++i) bomb.insert(bomb.end(), good.begin() + lastSos, good.end() - 2);
  bomb.insert(bomb.end(), {0xFF, 0xD9});
  TIEBitmap out;
  TIOParamsVals p;
  EXPECT_NE(ReadJpeg(bomb, out, p, {}), CodecStatus::Ok);
  // The same file with its scans once is fine.
  EXPECT_EQ(ReadJpeg(good, out, p, {}), CodecStatus::Ok);
}

TEST(JpegWriter, Quality80AboveThirtyDecibelsInImageMagick) {
  if (!iotest::HaveImageMagick()) GTEST_SKIP() << "ImageMagick (convert, identify) not found";
  iotest::TTempDir dir;
  TIEBitmap bmp;
  iotest::PaintPhoto(bmp, 120, 80);
  TIEBitmap original;
  // The untouched copy is the reference for the PSNR comparison after saving through TImageIO.
  original.Assign(bmp);
  TImageIO io(bmp);
  // The quality is not set; the test relies on 80 being the default.
  ASSERT_EQ(io.Params().JPEG_QUALITY, 80);
  io.SaveToFile(dir.File("photo.jpg"));
  ASSERT_FALSE(io.Aborted());
  const auto decoded = iotest::DecodeWithImageMagick(dir.File("photo.jpg"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_GT(iotest::Psnr(iotest::ToRgba(original), *decoded), 30.0);
}

}  // namespace

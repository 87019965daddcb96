// The PCX, DCX, TGA, PNM, ICO, CUR, WBMP, PSD and DICOM rows reached through TImageIO by name.
#include <gtest/gtest.h>

#include <filesystem>

#include "io_test_support.h"
#include "io/format_registry.h"
#include "io/image_io.h"

namespace {

TEST(OwnCodecImageIO, WriteAndReadByExtension) {
  struct Case {
    const char* ext;
    int fileType;
    bool writable;
  } cases[] = {
      {".pcx", ioPCX, true}, {".DCX", ioDCX, true},  {".tga", ioTGA, true},
      {".pix", ioTGA, true}, {".vst", ioTGA, true},  {".ppm", ioPXM, true},
      {".pxm", ioPXM, true}, {".ico", ioICO, true},  {".wbmp", ioWBMP, true},
      {".psd", ioPSD, true}, {".cur", ioCUR, false}, {".dcm", ioDICOM, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    TIEBitmap img;
    iotest::PaintPattern(img, 6, 4);
    TImageIO io(img);
    const iotest::TTempDir temp;
    const std::string path = temp.File(std::string("roundtrip") + c.ext);
    io.SaveToFile(path);
    // A read-only extension must abort and also leave no file on disk, not even an empty one.
    EXPECT_EQ(io.Aborted(), !c.writable);
    EXPECT_EQ(std::filesystem::exists(path), c.writable);
    if (!c.writable) continue;
    EXPECT_EQ(io.Params().FILETYPE, c.fileType);
    TIEBitmap back;
    TImageIO reader(back);
    reader.LoadFromFile(path);
    ASSERT_FALSE(reader.Aborted());
    EXPECT_EQ(reader.Params().FILETYPE, c.fileType);
    // Any source written as ICO is stored at the default icon size, so the 6 x 4 picture reads
    // back as 64 x 64.
    const bool resized = c.fileType == ioICO;  // the default icon size is 64 x 64
    EXPECT_EQ(back.Width(), resized ? 64 : 6);
    EXPECT_EQ(back.Height(), resized ? 64 : 4);
  }
}

TEST(OwnCodecImageIO, PgmNameWritesTheVariantTheParametersAsk) {
  TIEBitmap img;
  iotest::PaintPattern(img, 4, 3);
  struct Case {
    int bits, samples;
    const char* magic;
  } cases[] = {{8, 3, "P6"}, {1, 1, "P4"}, {8, 1, "P5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magic);
    TImageIO io(img);
    io.Params().BITSPERSAMPLE = c.bits;
    io.Params().SAMPLESPERPIXEL = c.samples;
    const iotest::TTempDir temp;
    const std::string path = temp.File("variant.pgm");
    io.SaveToFile(path);
    ASSERT_FALSE(io.Aborted());
    const auto bytes = iotest::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), c.magic);
  }
}

TEST(OwnCodecImageIO, DamagedFileSetsTheAbortedFlag) {
  const iotest::TTempDir temp;
  const std::string path = temp.File("damaged.tga");
  // An 18-byte TGA header for image type 2 (uncompressed truecolour), 200 x 200 pixels at 24 bits,
  // followed by only two data bytes instead of 200 * 200 * 3 = 120000.
  iotest::WriteFileBytes(path, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 0, 200, 0, 24, 0, 1, 2});
  TIEBitmap bmp;
  TImageIO io(bmp);
  io.LoadFromFile(path);
  EXPECT_TRUE(io.Aborted());
}

}  // namespace

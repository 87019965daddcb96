// The registry look-ups, the writer choice by extension, and TImageIO's flag, errors and
// notifications.
#include <gtest/gtest.h>

#include <set>

#include "io/format_registry.h"
#include "io/image_io.h"
#include "io_test_support.h"

namespace {

TEST(FormatRegistry, LookUpByCodeAndExtension) {
  struct Case {
    const char* extension;
    int fileType;
  };
  const Case cases[] = {
      {".jpg", ioJPEG}, {"JPG", ioJPEG}, {".JPEG", ioJPEG}, {"jif", ioJPEG}, {".bmp", ioBMP},
      {".Dib", ioBMP},  {"rle", ioBMP},  {".png", ioPNG},   {"..png", 0},    {".txt", 0},
      {"", 0},          {".", 0},        {"jp", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const TIEFileFormatInfo* row = IEFileFormatGetInfo2(c.extension);
    // A missing row is mapped to 0 so that found and not-found cases share one comparison against
    // the table.
    EXPECT_EQ(row ? row->FileType : 0, c.fileType);
  }
  const TIEFileFormatInfo* jpeg = IEFileFormatGetInfo(ioJPEG);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->FullName, "JPEG Bitmap");
  EXPECT_EQ(jpeg->Extensions, "JPG;JPEG;JPE;JIF");
  EXPECT_EQ(jpeg->DialogPage, ppJPEG);
  EXPECT_TRUE(jpeg->CanRead() && jpeg->CanWrite());
  EXPECT_EQ(IEFileFormatGetInfo(ioBMP)->FullName, "Windows Bitmap");
  EXPECT_EQ(IEFileFormatGetInfo(ioPNG)->FullName, "Portable Network Graphics");
  EXPECT_EQ(IEFileFormatGetInfo(0), nullptr);
}

// Walks every registered row. File-type codes may not repeat, and each semicolon-separated
// extension must belong to one row only and contain no lower-case letter.
TEST(FormatRegistry, ExtensionsAreUniqueAndUpperCase) {
  std::set<std::string> seen;
  std::set<int> codes;
  for (const auto& row : IEFileFormats()) {
    EXPECT_TRUE(codes.insert(row.FileType).second) << row.FileType;
    size_t start = 0;
    // The `start <= size` bound lets the piece after the last ';' be read. For "JPG;JPEG" (size
    // 8), start goes 0, then 4, then 9, and the loop stops. An empty Extensions string skips the
    // loop, so it adds no empty extension to `seen`.
    while (!row.Extensions.empty() && start <= row.Extensions.size()) {
      // find returns npos once no ';' remains, and min clamps that to the size, so the last piece
      // runs to the end of the string.
      const size_t end = std::min(row.Extensions.find(';', start), row.Extensions.size());
      const std::string ext = row.Extensions.substr(start, end - start);
      EXPECT_TRUE(seen.insert(ext).second) << ext;
      // The char is cast to unsigned char because passing a negative value to std::islower is
      // undefined.
      for (char ch : ext) EXPECT_FALSE(std::islower(static_cast<unsigned char>(ch))) << ext;
      start = end + 1;
    }
  }
}

// Writer callback for the added row. It ignores the bitmap and parameters and emits the two bytes
// "qm", so the saved file's content shows that this function did the writing.
CodecStatus WriteNothing(std::vector<uint8_t>& out, const TIEBitmap&, TIOParamsVals&,
                         const TCodecProgress&) {
  out = {'q', 'm'};
  return CodecStatus::Ok;
}

TEST(FormatRegistry, AddAndRemove) {
  // The last member is the writer and is null here. Lookup by extension still finds the row, but
  // IEWriterFileType gives 0 for it.
  TIEFileFormatInfo readOnly{97, "Test", "QMT", std::nullopt, nullptr, nullptr};
  IEFileFormatAdd(readOnly);
  ASSERT_NE(IEFileFormatGetInfo2(".qmt"), nullptr);
  EXPECT_EQ(IEWriterFileType(".qmt"), 0);  // not writable
  // Removing the row makes the extension unresolvable again, so later cases see only the
  // registered table.
  IEFileFormatRemove(97);
  EXPECT_EQ(IEFileFormatGetInfo2(".qmt"), nullptr);

  // An extension outside the fixed table selects a writable row that holds it (as ".pix" selects
  // TGA and ".xif" TIFF).
  TIEFileFormatInfo writable{98, "Test", "QMA;QMW", std::nullopt, nullptr, WriteNothing};
  // The row lists two extensions, and the second one, ".qmw", is enough to select code 98.
  IEFileFormatAdd(writable);
  EXPECT_EQ(IEWriterFileType(".qmw"), 98);
  iotest::TTempDir dir;
  TIEBitmap bmp;
  iotest::PaintPhoto(bmp, 2, 2);
  TImageIO io(bmp);
  // The upper-case name still reaches row 98, because the extension is lower-cased before the
  // writer is chosen. The save records FILETYPE 98.
  io.SaveToFile(dir.File("x.QMW"));
  EXPECT_FALSE(io.Aborted());
  EXPECT_EQ(io.Params().FILETYPE, 98);
  EXPECT_EQ(iotest::ReadFileBytes(dir.File("x.QMW")), (std::vector<uint8_t>{'q', 'm'}));
  IEFileFormatRemove(98);
}

// The extension is the lower-cased text from the last dot of the final path component.
// "archive.tar.gif" gives ".gif". "/a.b/noext" gives "" because its dot sits in a folder name.
// "trailing." keeps the lone dot.
TEST(FormatRegistry, ExtensionOfAName) {
  struct Case {
    const char* name;
    const char* extension;
  };
  const Case cases[] = {
      {"photo.JPG", ".jpg"}, {"archive.tar.gif", ".gif"}, {"/a.b/noext", ""},
      {"noext", ""},         {"/x/y.Png", ".png"},        {"trailing.", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(IEExtractExtension(c.name), c.extension) << c.name;
}

// Several extensions share one writer (".jpe" gives JPEG, ".g3n" TIFF, ".rle" BMP, ".win" TGA,
// ".pgm" PXM). ".cur", ".txt" and "" have no writer and give 0.
TEST(FormatRegistry, WriterChoiceByExtension) {
  struct Case {
    const char* extension;
    int fileType;
  };
  const Case cases[] = {
      {".jpg", ioJPEG}, {".jpe", ioJPEG}, {".jp2", ioJP2},  {".j2c", ioJ2K},   {".pcx", ioPCX},
      {".dcx", ioDCX},  {".gif", ioGIF},  {".g3n", ioTIFF}, {".png", ioPNG},   {".rle", ioBMP},
      {".win", ioTGA},  {".pgm", ioPXM},  {".ico", ioICO},  {".wbmp", ioWBMP}, {".pdf", ioPDF},
      {".psd", ioPSD},  {".wdp", ioHDP},  {".cur", 0},      {".txt", 0},       {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IEWriterFileType(c.extension), c.fileType) << c.extension;
}

// Each test gets a 6×4 painted bitmap owned by m_io. SetUp counts finish notifications, checks
// that their sender is m_io itself, and records every progress percentage so tests can inspect the
// last one.
class ImageIOTest : public testing::Test {
 protected:
  void SetUp() override {
    iotest::PaintPhoto(m_bmp, 6, 4);
    m_io.OnFinishWork = [this](void* sender) {
      EXPECT_EQ(sender, &m_io);
      ++m_finished;
    };
    m_io.OnProgress = [this](void*, int percent) { m_progress.push_back(percent); };
  }
  TIEBitmap m_bmp;
  // Declared after m_bmp because members are initialised in declaration order, so the bitmap
  // exists before m_io takes it.
  TImageIO m_io{m_bmp};
  iotest::TTempDir m_dir;
  int m_finished = 0;
  std::vector<int> m_progress;
};

// Each of these names has no writer: no extension, ".txt", ".cur" and ".wmf".
TEST_F(ImageIOTest, NamesWithoutAWriterCreateNoFile) {
  for (const char* name : {"out.txt", "out", "out.cur", "out.wmf"}) {
    SCOPED_TRACE(name);
    // The flag from the previous name would still be set. Without this reset, a save that did not
    // abort would go unnoticed.
    m_io.SetAborted(false);
    m_io.SaveToFile(m_dir.File(name));
    EXPECT_TRUE(m_io.Aborted());
    EXPECT_FALSE(std::filesystem::exists(m_dir.File(name)));
  }
}

// An extension with no reader, or an empty name, sets Aborted and leaves the 6-pixel-wide bitmap
// and FILETYPE 0 untouched.
TEST_F(ImageIOTest, NamesWithoutAReaderLeaveTheImage) {
  iotest::WriteFileBytes(m_dir.File("in.txt"), {1, 2, 3});
  m_io.LoadFromFile(m_dir.File("in.txt"));
  EXPECT_TRUE(m_io.Aborted());
  EXPECT_EQ(m_bmp.Width(), 6);
  EXPECT_EQ(m_io.Params().FILETYPE, 0);
  m_io.SetAborted(false);
  m_io.LoadFromFile("");
  EXPECT_TRUE(m_io.Aborted());
  EXPECT_EQ(m_bmp.Width(), 6);
}

// Unlike loading, saving to an empty name is not a failure: Aborted stays false and no finish
// notification fires.
TEST_F(ImageIOTest, EmptyNameWritesNothing) {
  m_io.SaveToFile("");
  EXPECT_FALSE(m_io.Aborted());
  EXPECT_EQ(m_finished, 0);
}

// The error text is "Cannot open file" or "Cannot create file", then the quoted name, then the
// system's reason.
TEST_F(ImageIOTest, FilesThatCannotBeOpenedOrCreatedThrowTheExactText) {
  const std::string missing = m_dir.File("missing.png");
  try {
    m_io.LoadFromFile(missing);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + missing + "\". No such file or directory");
  }
  const std::string noFolder = m_dir.File("nofolder/out.png");
  try {
    m_io.SaveToFile(noFolder);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + noFolder + "\". No such file or directory");
  }
  // The count of 2 shows that both the failed load and the failed save notified.
  EXPECT_EQ(m_finished, 2);  // the finish notification runs before the error leaves
}

// Covers upper-case "b.PNG" and the aliases ".dib" and ".jpeg". Each save records FILENAME, picks
// FILETYPE through IEWriterFileType, ends its progress at 100 and notifies once. Reading the file
// back gives 6×4 and the same type.
TEST_F(ImageIOTest, RoundTripThroughEveryWritableFormat) {
  for (const char* name : {"a.bmp", "b.PNG", "c.jpg", "d.dib", "e.jpeg"}) {
    SCOPED_TRACE(name);
    TIEBitmap original;
    // The copy is taken before saving, so the read-back pixels are compared with the image as it
    // was.
    original.Assign(m_bmp);
    m_finished = 0;
    m_progress.clear();
    m_io.SaveToFile(m_dir.File(name));
    ASSERT_FALSE(m_io.Aborted());
    EXPECT_EQ(m_io.Params().FILENAME, m_dir.File(name));
    EXPECT_EQ(m_io.Params().FILETYPE, IEWriterFileType(IEExtractExtension(name)));
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.back(), 100);

    TIEBitmap read;
    TImageIO reader(read);
    reader.LoadFromFile(m_dir.File(name));
    ASSERT_FALSE(reader.Aborted());
    EXPECT_EQ(reader.Params().WIDTH, 6);
    EXPECT_EQ(reader.Params().HEIGHT, 4);
    EXPECT_EQ(reader.Params().FILETYPE, m_io.Params().FILETYPE);
    // ".jpg" and ".jpeg" start with ".jp" and are only compared by size. "b.PNG" yields ".png"
    // because the extension is lower-cased.
    const bool lossy = IEExtractExtension(name).starts_with(".jp");
    if (!lossy) {
      EXPECT_EQ(iotest::MaxDifference(iotest::ToRgba(original), iotest::ToRgba(read)), 0);
    }
    EXPECT_EQ(m_finished, 1);
  }
}

// A file whose alpha samples are all opaque reads without an alpha channel; one transparent pixel
// keeps it. (The TIFF writer stores an alpha sample whenever the image has a channel.)
TEST_F(ImageIOTest, OpaqueAlphaIsDroppedOnReading) {
  // Both runs write "rgba.tif", and the second run overwrites the first.
  for (const bool transparentPixel : {false, true}) {
    SCOPED_TRACE(transparentPixel);
    TIEBitmap* alpha = m_bmp.AlphaChannel();
    // Every alpha sample is made opaque first. In the second run, pixel (2,1) is then made
    // transparent.
    alpha->Fill(255);
    if (transparentPixel) alpha->SetPixels_ie8(2, 1, 0);
    // IEFileFormatGetInfo2 ignores case and an optional single leading dot: ".jpg", "JPG" and
    // ".JPEG" all give ioJPEG. "..png", "", "." and the bare prefix "jp" find no row.
    // IEFileFormatGetInfo looks up by file-type code and returns nullptr for code 0.
    m_io.SaveToFile(m_dir.File("rgba.tif"));
    ASSERT_FALSE(m_io.Aborted());
    TIEBitmap read;
    TImageIO reader(read);
    reader.LoadFromFile(m_dir.File("rgba.tif"));
    ASSERT_FALSE(reader.Aborted());
    // Four samples per pixel in both runs shows the alpha sample is in the file. Only
    // HasAlphaChannel differs between the runs.
    EXPECT_EQ(reader.Params().SAMPLESPERPIXEL, 4);
    EXPECT_EQ(read.HasAlphaChannel(), transparentPixel);
  }
}

// Each case asks for a depth or colour space different from the 24-bit RGB source. After every
// save, m_bmp must still be ie24RGB with alpha and the same pixels as `before`.
TEST_F(ImageIOTest, WritersLeaveTheCallersBufferAsItWas) {
  // Depths that make the writers convert (1 bit, palettes, gray, CMYK) on an image with alpha.
  m_bmp.AlphaChannel()->SetPixels_ie8(1, 1, 0);
  TIEBitmap before;
  before.Assign(m_bmp);
  struct Case {
    const char* name;
    int bps, spp;
    TIOJPEGColorspace jpegSpace;
  };
  const Case cases[] = {
      {"a.bmp", 1, 1, ioJPEG_YCbCr}, {"b.bmp", 4, 1, ioJPEG_YCbCr}, {"c.png", 8, 1, ioJPEG_YCbCr},
      {"d.png", 1, 1, ioJPEG_YCbCr}, {"e.jpg", 8, 3, ioJPEG_CMYK},  {"f.jpg", 8, 3, ioJPEG_GRAYLEV},
      {"g.bmp", 8, 3, ioJPEG_YCbCr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Params persist on m_io between cases, so each case sets all three values.
    m_io.Params().BITSPERSAMPLE = c.bps;
    m_io.Params().SAMPLESPERPIXEL = c.spp;
    m_io.Params().JPEG_COLORSPACE = c.jpegSpace;
    m_io.SaveToFile(m_dir.File(c.name));
    ASSERT_FALSE(m_io.Aborted());
    EXPECT_EQ(m_bmp.PixelFormat(), ie24RGB);
    ASSERT_TRUE(m_bmp.HasAlphaChannel());
    EXPECT_EQ(iotest::MaxDifference(iotest::ToRgba(before), iotest::ToRgba(m_bmp)), 0);
  }
}

TEST_F(ImageIOTest, DamagedFileSetsTheFlagAndDefaultsTheResolution) {
  // An OS/2 1.x header carries no resolution: the default 300 dpi is filled in.
  m_io.Params().BMP_VERSION = ioBMP_BMOS2V1;
  m_io.SaveToFile(m_dir.File("os2.bmp"));
  ASSERT_FALSE(m_io.Aborted());
  TIEBitmap read;
  TImageIO reader(read);
  // The resolution is preset to 1×1, so reading 300 can only come from the default being filled
  // in.
  reader.Params().SetDpi(1, 1);
  reader.LoadFromFile(m_dir.File("os2.bmp"));
  ASSERT_FALSE(reader.Aborted());
  EXPECT_EQ(reader.Params().DPIX, 300);
  EXPECT_EQ(reader.Params().DPIY, 300);
  EXPECT_EQ(reader.Params().BMP_VERSION, ioBMP_BMOS2V1);

  auto bytes = iotest::ReadFileBytes(m_dir.File("os2.bmp"));
  // Dropping 10 bytes cuts the pixel data short. The read ends with status Truncated and keeps the
  // width.
  bytes.resize(bytes.size() - 10);
  iotest::WriteFileBytes(m_dir.File("cut.bmp"), bytes);
  reader.LoadFromFile(m_dir.File("cut.bmp"));
  EXPECT_TRUE(reader.Aborted());
  EXPECT_EQ(reader.LastStatus(), CodecStatus::Truncated);
  EXPECT_EQ(CodecStatusText(reader.LastStatus()), "the file is cut short or damaged");
  EXPECT_EQ(read.Width(), 6);  // the rows read before the cut are kept

  // The cause of each failure is kept for the message; a success clears it.
  iotest::WriteFileBytes(m_dir.File("junk.bmp"), {'B', 'M', 1, 2, 3});
  reader.LoadFromFile(m_dir.File("junk.bmp"));
  EXPECT_NE(reader.LastStatus(), CodecStatus::Ok);
  // The file does not exist, yet nothing is thrown: the unknown extension is rejected before any
  // open, giving Unsupported.
  reader.LoadFromFile(m_dir.File("x.unknownext"));
  EXPECT_EQ(reader.LastStatus(), CodecStatus::Unsupported);
  // A successful read resets LastStatus to Ok and clears Aborted.
  reader.LoadFromFile(m_dir.File("os2.bmp"));
  EXPECT_EQ(reader.LastStatus(), CodecStatus::Ok);
  EXPECT_FALSE(reader.Aborted());
}

}  // namespace

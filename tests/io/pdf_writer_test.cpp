/*
 * Writes single-page PDFs from generated bitmaps and checks them in two ways: as text, and through
 * the poppler command-line tools. Run-length output is compared with hand-worked bytes. Each
 * compression setting is checked against the filter it names and the pixels pdfimages extracts.
 * Page geometry and document information are checked as pdfinfo and pdftoppm report them, and
 * tests needing these tools skip when they are absent.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "io_test_support.h"
#include "io/codecs/pdf/pdf_codec.h"
#include "io/io_params_vals.h"

using namespace iotest;

namespace {

// Returns what the command printed on standard output, or an empty string if popen fails; the loop
// ends when fread returns 0 at end of stream.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Red rises with x and green with y from 0 to 255, and blue stays 90; for w = 61, x = 60 gives 60
// * 255 / 60 = 255. Both sides must exceed 1 or the division is by zero.
void MakePicture(TIEBitmap& bmp, int w, int h) {
  bmp.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bmp.SetPixels_ie24RGB(x, y,
                            TRGB{static_cast<uint8_t>(x * 255 / (w - 1)),
                                 static_cast<uint8_t>(y * 255 / (h - 1)), 90});
}

// A pixel is false only where x / 3 + y / 2 is a multiple of 3, so (0,0) is false and (3,0) is
// true.
void MakeBilevel(TIEBitmap& bmp, int w, int h) {
  bmp.Allocate(w, h, ie1g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixels_ie1g(x, y, ((x / 3) + (y / 2)) % 3 != 0);
}

}  // namespace

TEST(PdfWriter, RunLengthEncoding) {
  // Expected bytes follow the RunLengthDecode rules: a length byte L below 128 copies the next L +
  // 1 bytes, one above 128 repeats the next byte 257 - L times, and 128 ends the data; three 7s
  // give 254, 7, 128.
  struct {
    std::vector<uint8_t> in, out;
  } cases[] = {
      {{}, {128}},
      {{7, 7, 7}, {254, 7, 128}},
      {{1, 2, 3}, {2, 1, 2, 3, 128}},
      {{1, 2, 2, 2, 3}, {0, 1, 254, 2, 0, 3, 128}},
  };
  for (const auto& c : cases) EXPECT_EQ(PdfRunLengthEncode(c.in), c.out);
  std::vector<uint8_t> long_run(300, 9);
  // Runs hold at most 128 bytes: 257 - 129 = 128 twice, then 257 - 213 = 44, for 300 in all.
  EXPECT_EQ(PdfRunLengthEncode(long_run), (std::vector<uint8_t>{129, 9, 129, 9, 213, 9, 128}));
}

TEST(PdfWriter, EveryCompressionGivesTheSamePixelsToPoppler) {
  if (!HaveTool("pdfimages") || !HaveTool("convert")) GTEST_SKIP() << "poppler-utils missing";
  // filter must appear in the file, or is nullptr when no /Filter key may appear; /K -1 and /K 1
  // are the CCITT parameters for Group 4 and 2-D Group 3, so JPEG on bilevel and G4 on RGB are
  // expected to fall back.
  struct TCase {
    const char* name;
    bool bilevel;
    TIOPDFCompression comp;
    const char* filter;
    bool lossless;
  } cases[] = {
      {"bw none", true, ioPDF_UNCOMPRESSED, nullptr, true},
      {"bw rle", true, ioPDF_RLE, "/RunLengthDecode", true},
      {"bw g4", true, ioPDF_G4FAX, "/K -1", true},
      {"bw g3 2d", true, ioPDF_G3FAX2D, "/K 1", true},
      {"bw jpeg becomes g3 2d", true, ioPDF_JPEG, "/K 1", true},
      {"bw lzw", true, ioPDF_LZW, "/LZWDecode", true},
      {"rgb none", false, ioPDF_UNCOMPRESSED, nullptr, true},
      {"rgb lzw", false, ioPDF_LZW, "/LZWDecode", true},
      {"rgb g4 is uncompressed", false, ioPDF_G4FAX, nullptr, true},
      {"rgb jpeg", false, ioPDF_JPEG, "/DCTDecode", false},
  };
  const TTempDir temp;
  const std::string dir = temp.Path().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    if (c.bilevel) {
      MakeBilevel(bmp, 61, 37);
    } else {
      MakePicture(bmp, 61, 37);
    }
    TIOParamsVals p;
    p.PDF_COMPRESSION = c.comp;
    std::vector<uint8_t> out;
    ASSERT_EQ(WritePdf(out, bmp, p, {}), CodecStatus::Ok);
    // WritePdf reports the depth it actually wrote back into the parameters.
    EXPECT_EQ(p.BITSPERSAMPLE, c.bilevel ? 1 : 8);
    EXPECT_EQ(p.SAMPLESPERPIXEL, c.bilevel ? 1 : 3);
    const std::string text(out.begin(), out.end());
    if (c.filter) {
      EXPECT_NE(text.find(c.filter), std::string::npos);
    } else {
      EXPECT_EQ(text.find("/Filter"), std::string::npos);
    }
    const std::string file = dir + "/out.pdf";
    ASSERT_TRUE(WriteFileBytes(file, out));
    ASSERT_EQ(iotest::RunShell("pdfimages -png '" + file + "' '" + dir + "/img' 2>/dev/null"), 0);
    const auto theirsDecoded = DecodeWithImageMagick(dir + "/img-000.png", 0, TMagickAlpha::On);
    ASSERT_TRUE(theirsDecoded.has_value());
    TRgbaImage theirs = *theirsDecoded;
    if (c.lossless) {
      EXPECT_EQ(MaxDifference(theirs, ToRgba(bmp)), 0);
    } else {
      EXPECT_GT(Psnr(theirs, ToRgba(bmp)), 30.0);
    }
    // Removed so the next case cannot pass by reading this case's extracted image.
    std::filesystem::remove(dir + "/img-000.png");
  }
}

TEST(PdfWriter, PageLayoutAndDocumentInformation) {
  if (!HaveTool("pdfinfo") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  TIEBitmap bmp(200, 100, ie24RGB);
  bmp.Fill(0x0000FF);  // red
  TIOParamsVals p;
  p.PDF_COMPRESSION = ioPDF_LZW;
  p.PDF_TITLE = "Title (with parens)";
  p.PDF_AUTHOR = "Zoë";
  p.PDF_PRODUCER = "Tarnwick Quillmere";
  std::vector<uint8_t> out;
  ASSERT_EQ(WritePdf(out, bmp, p, {}), CodecStatus::Ok);
  const std::string text(out.begin(), out.end());
  // 200 x 100 on 595 x 842: scale 2.975, drawn 595 x 297.5 from the top.
  EXPECT_NE(text.find("q 595 0 0 297.5 0 544.5 cm /Im0 Do Q"), std::string::npos);
  EXPECT_NE(text.find("/MediaBox [0 0 595 842]"), std::string::npos);

  const TTempDir temp;
  const std::string dir = temp.Path().string();
  const std::string file = dir + "/out.pdf";
  ASSERT_TRUE(WriteFileBytes(file, out));
  // 2>&1 puts pdfinfo's error messages into the captured text, so the Syntax Error check below can
  // see them.
  const std::string info = Capture("pdfinfo '" + file + "' 2>&1");
  EXPECT_NE(info.find("595 x 842 pts"), std::string::npos) << info;
  EXPECT_NE(info.find(" Title (with parens)\n"), std::string::npos) << info;
  EXPECT_NE(info.find(" Zoë\n"), std::string::npos) << info;
  EXPECT_NE(info.find(" Tarnwick Quillmere\n"), std::string::npos) << info;
  EXPECT_EQ(info.find("Syntax Error"), std::string::npos) << info;

  // Rendered at 72 dpi: red at the top, white below the picture.
  ASSERT_EQ(iotest::RunShell("pdftoppm -r 72 -png '" + file + "' '" + dir + "/page' 2>/dev/null"),
            0);
  const auto pageDecoded = DecodeWithImageMagick(dir + "/page-1.png", 0, TMagickAlpha::On);
  ASSERT_TRUE(pageDecoded.has_value());
  TRgbaImage page = *pageDecoded;
  ASSERT_EQ(page.width, 595);
  ASSERT_EQ(page.height, 842);
  auto px = [&](int x, int y) { return &page.rgba[(static_cast<size_t>(y) * page.width + x) * 4]; };
  EXPECT_EQ(px(5, 5)[0], 255);
  EXPECT_EQ(px(5, 5)[1], 0);
  // (590,290) lies just inside the drawn height of 297.5, and (5,305) lies just below it.
  EXPECT_EQ(px(590, 290)[0], 255);
  EXPECT_EQ(px(5, 305)[1], 255);  // below the picture: white
}

/*
 * Runs TBatchRun with the real TBatchViewWork, which reads each source, applies the filter chain
 * and writes the output, on tiny bitmaps in a per-test folder. RunOver fixes everything except
 * filters, output format, overwrite policy and output folder. Settings and watermark stay default,
 * the text renderer draws nothing, and one ~tempini.ini path goes to both the work and the run.
 * Some tests register test-only formats with IEFileFormatAdd for one run and remove them
 * afterwards. Others build a two-layer source with TImageEnView to see how layers fare under
 * "Original" and under other formats.
 */
#include "core/batch_view_work.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "io/format_registry.h"
#include "io/image_io.h"
#include "io/ip_dialog_params.h"
#include "watermark/image_view.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BatchViewWork : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    m_dir = fs::temp_directory_path() /
            ("qm_batchview_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "out");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  // A 3x2 BMP whose pixel (x, y) is (10x + y, 20, 200).
  std::string MakeBmp(const std::string& name) {
    // TRGB's first brace value is blue and its third is red, as the .r reads below show, so red
    // holds 10x + y: 0, 10, 20 on row 0 and 1, 11, 21 on row 1.
    TIEBitmap bmp(3, 2, ie24RGB);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        bmp.SetPixels_ie24RGB(x, y, TRGB{200, 20, static_cast<uint8_t>(10 * x + y)});
    TImageIO io(bmp);
    const std::string path = (m_dir / name).string();
    io.SaveToFile(path);
    // EXPECT is used because ASSERT cannot be used in a helper that returns a value.
    EXPECT_FALSE(io.Aborted());
    return path;
  }

  TBatchSummary RunOver(TImageList& list, const TFilterList& filters, int format, int saveIndex,
                        const std::string& outputDir) {
    TFilterSettings settings;
    TMarkSettings mark;
    // The renderer returns false without drawing; no watermark is enabled in these tests.
    const TMarkTextRenderer noText = [](const TMarkTextRequest&, TMarkTextCanvas&) {
      return false;
    };
    TIOParamsVals outputParams;
    TIPDialogParams effects;
    const std::string tempFile = (m_dir / "~tempini.ini").string();
    TBatchViewWork work({filters, settings, mark, noText}, outputParams, tempFile);
    TBatchOptions options;
    options.outputDir = outputDir;
    options.formatIndex = format;
    options.saveIndex = saveIndex;
    options.effectParams = &effects;
    options.tempParamsFile = tempFile;
    // No callbacks are passed; the tests using spAsk write into an empty out folder, so no
    // question arises.
    return TBatchRun(options, work).Run(list);
  }

  fs::path m_dir;
};

}  // namespace

TEST_F(BatchViewWork, DamagedFileInTheMiddleIsNotWrittenAndTheRestIs) {
  TImageList list;
  list.Append(MakeBmp("a.bmp"));
  const std::string good = ReadAll(MakeBmp("tmp.bmp"));
  // bad.bmp is the first 20 bytes of a valid BMP of the same picture; tmp.bmp itself is never
  // added to the list.
  std::ofstream(m_dir / "bad.bmp", std::ios::binary) << good.substr(0, 20);
  list.Append((m_dir / "bad.bmp").string());
  list.Append((m_dir / "missing.bmp").string());
  list.Append(MakeBmp("c.bmp"));
  TFilterList filters;
  filters.Append("Mirror", false);
  // Mirror is unticked and Turn Left is ticked, so the 3x2 picture becomes 2x3.
  filters.Append("Turn Left", true);

  const TBatchSummary summary =
      RunOver(list, filters, OutputFormatIndex("PNG"), spAsk, (m_dir / "out").string());
  EXPECT_EQ(list.Entry(0).state, "Save");
  EXPECT_EQ(list.Entry(1).state, "Read Error");
  EXPECT_EQ(list.Entry(2).state, "Read Error");
  EXPECT_EQ(list.Entry(3).state, "Save");
  EXPECT_EQ(summary.failed, 2);
  EXPECT_FALSE(fs::exists(m_dir / "out" / "bad.png"));
  // The temporary parameter file is gone after the run.
  EXPECT_FALSE(fs::exists(m_dir / "~tempini.ini"));

  // The written file is a PNG of the turned picture, with the same pixels.
  TIEBitmap back;
  TImageIO io(back);
  io.LoadFromFile((m_dir / "out" / "c.png").string());
  ASSERT_FALSE(io.Aborted());
  ASSERT_EQ(back.Width(), 2);
  ASSERT_EQ(back.Height(), 3);
  back.ConvertToPixelFormat(ie24RGB);
  // The multiset compares values only, so it shows that turning kept every pixel, but not which
  // way the picture turned.
  std::multiset<int> reds;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) reds.insert(back.GetPixels_ie24RGB(x, y).r);
  EXPECT_EQ(reds, (std::multiset<int>{0, 1, 10, 11, 20, 21}));
  // Bytes 1 to 3 of the PNG signature spell "PNG".
  EXPECT_EQ(ReadAll(m_dir / "out" / "c.png").substr(1, 3), "PNG");
}

namespace {

constexpr int kFlakyType = 901;

CodecStatus ReadFlaky(std::span<const uint8_t>, TIEBitmap& bmp, TIOParamsVals&,
                      const TCodecProgress&) {
  // The input bytes are ignored, so any file of this type reads as a 2x2 bitmap; TooLarge is
  // returned only if allocation fails.
  return bmp.Allocate(2, 2, ie24RGB) ? CodecStatus::Ok : CodecStatus::TooLarge;
}

// Produces part of a file, then gives up as a full disk would.
CodecStatus WriteFlaky(std::vector<uint8_t>& out, const TIEBitmap&, TIOParamsVals&,
                       const TCodecProgress&) {
  out.assign({'h', 'a', 'l', 'f'});
  return CodecStatus::IoError;
}

}  // namespace

TEST_F(BatchViewWork, WriterFailingHalfWayLeavesTheTargetUntouched) {
  TIEFileFormatInfo row;
  row.FileType = kFlakyType;
  row.FullName = "Flaky test format";
  row.Extensions = "QMFLAKY";
  row.ReadFunction = ReadFlaky;
  row.WriteFunction = WriteFlaky;
  // This format row exists only for this test and is removed right after the run.
  IEFileFormatAdd(row);

  // Output folder = source folder, policy "overwrite": the source itself is the target.
  const std::string source = (m_dir / "photo.qmflaky").string();
  const std::string original = "original bytes \x01\x02\x03";
  std::ofstream(source, std::ios::binary) << original;
  TImageList list;
  list.Append(source);
  TFilterList filters;
  // Format 0 keeps the source name and extension, and the output folder is m_dir, so the target
  // path is the source itself.
  const TBatchSummary summary = RunOver(list, filters, 0, spOverwrite, m_dir.string());
  IEFileFormatRemove(kFlakyType);

  EXPECT_EQ(list.Entry(0).state, "Write Error");
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(ReadAll(source), original);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // Only out and the source remain, so no temporary file was left.
  EXPECT_EQ(names, (std::vector<std::string>{"out", "photo.qmflaky"}));
}

TEST_F(BatchViewWork, FormatWithoutWriterIsAWriteError) {
  TIEFileFormatInfo row;
  // This is a second test type, registered with a reader but no WriteFunction.
  row.FileType = kFlakyType + 1;
  row.FullName = "Read-only test format";
  row.Extensions = "QMREAD";
  row.ReadFunction = ReadFlaky;
  IEFileFormatAdd(row);
  const std::string source = (m_dir / "a.qmread").string();
  std::ofstream(source, std::ios::binary) << "x";
  TImageList list;
  list.Append(source);
  TFilterList filters;
  RunOver(list, filters, 0, spAsk, (m_dir / "out").string());
  IEFileFormatRemove(kFlakyType + 1);
  EXPECT_EQ(list.Entry(0).state, "Write Error");
  EXPECT_TRUE(fs::is_empty(m_dir / "out"));
  EXPECT_FALSE(HasWriterFor(".qmread"));
  // HasWriterFor takes an extension with its dot, and the capitalised ".PNG" still finds a writer.
  EXPECT_TRUE(HasWriterFor(".PNG"));
}

namespace {

// A layered source: a 3x2 image of gray 100 and a 2x1 layer (red 200, green 0, blue 40) at
// (2, 1) with opacity 128, so it reaches one pixel past the image's right edge.
void WriteLayeredSource(const std::string& path) {
  TImageEnView view;
  TIEBitmap image(3, 2, ie24RGB);
  // 0x646464 is gray 100 in every channel.
  image.Fill(0x646464);
  image.SwitchTo(view.Layer(0).Bitmap);
  TIEBitmap top(2, 1, ie24RGB);
  for (int x = 0; x < 2; ++x) top.SetPixels_ie24RGB(x, 0, TRGB{40, 0, 200});
  // LayersAdd returns the new layer's index; the layer's position and opacity are set on that
  // layer.
  TIELayer& layer = view.Layer(view.LayersAdd(std::move(top)));
  layer.PosX = 2;
  layer.PosY = 1;
  layer.Opacity = 128;
  view.SaveToFile(path);
  ASSERT_FALSE(view.IO().Aborted());
}

}  // namespace

TEST_F(BatchViewWork, OriginalFormatOfALayeredSourceKeepsItsLayers) {
  const std::string source = (m_dir / "stack.lyr").string();
  WriteLayeredSource(source);
  TImageList list;
  list.Append(source);
  TFilterList filters;
  filters.Append("Negative", true);
  RunOver(list, filters, OutputFormatIndex("Original"), spAsk, (m_dir / "out").string());
  ASSERT_EQ(list.Entry(0).state, "Save");

  TImageEnView back;
  back.LoadFromFile((m_dir / "out" / "stack.lyr").string());
  ASSERT_FALSE(back.IO().Aborted());
  ASSERT_EQ(back.LayersCount(), 2);
  // The chain worked on the image; the upper layer is stored as it was.
  ASSERT_EQ(back.Layer(0).Bitmap.Width(), 3);
  ASSERT_EQ(back.Layer(0).Bitmap.Height(), 2);
  // 255 - 100 = 155, so Negative reached the image layer.
  EXPECT_EQ(back.Layer(0).Bitmap.GetPixels_ie24RGB(2, 1).g, 155);
  const TIELayer& top = back.Layer(1);
  EXPECT_EQ(top.PosX, 2);
  EXPECT_EQ(top.PosY, 1);
  EXPECT_EQ(top.Opacity, 128);
  ASSERT_EQ(top.Bitmap.Width(), 2);
  // Red is still 200, not 55, so the upper layer was stored without the chain.
  EXPECT_EQ(top.Bitmap.GetPixels_ie24RGB(0, 0).r, 200);
}

TEST_F(BatchViewWork, OtherFormatsOfALayeredSourceAreFlattened) {
  const std::string source = (m_dir / "stack.lyr").string();
  WriteLayeredSource(source);
  TImageList list;
  list.Append(source);
  TFilterList filters;
  filters.Append("Negative", true);
  RunOver(list, filters, OutputFormatIndex("BMP"), spAsk, (m_dir / "out").string());
  ASSERT_EQ(list.Entry(0).state, "Save");

  TIEBitmap back;
  TImageIO io(back);
  io.LoadFromFile((m_dir / "out" / "stack.bmp").string());
  ASSERT_FALSE(io.Aborted());
  // The canvas grows to hold the upper layer.
  ASSERT_EQ(back.Width(), 4);
  ASSERT_EQ(back.Height(), 2);
  ASSERT_TRUE(back.ConvertToPixelFormat(ie24RGB));
  const TRGB plain = back.GetPixels_ie24RGB(0, 0);
  EXPECT_TRUE(plain.r == 155 && plain.g == 155 && plain.b == 155);
  // d + floor(128 * (s - d) / 256) over the negated image (155).
  const TRGB blended = back.GetPixels_ie24RGB(2, 1);
  EXPECT_EQ(blended.r, 177);
  EXPECT_EQ(blended.g, 77);
  EXPECT_EQ(blended.b, 97);
}

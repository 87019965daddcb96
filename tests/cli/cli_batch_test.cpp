// Runs quillmere-batch on a temporary data folder and checks its files with ImageMagick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/presets.h"
#include "io/image_io.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Result of one tool run: the exit status, or -1 if the process did not exit normally, plus the
// captured standard output and standard error.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// `identify -version` runs with its output discarded; exit status 0 is taken to mean ImageMagick
// is present, and the tests that call Identify skip otherwise.
bool HaveIdentify() {
  return std::system("identify -version >/dev/null 2>&1") == 0;
}

// "WxH FORMAT" of an image, read by ImageMagick.
std::string Identify(const fs::path& file) {
  // %w, %h and %m print width, height and format name, so a 15x20 JPEG reads "15x20 JPEG"; errors
  // go to /dev/null, so an unreadable file gives an empty string.
  const std::string cmd = "identify -format '%wx%h %m' '" + file.string() + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  char buf[256] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  ::pclose(p);
  return std::string(buf, n);
}

class CliBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static counter together with the process id gives each test in this process its own
    // folder; remove_all clears anything left under that name by an earlier process.
    static int n = 0;
    m_dir = fs::temp_directory_path() /
            ("qm_cli_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::remove_all(m_dir);
    // data/Filters holds presets, out receives the tool's files, src holds the sources, and home
    // stands in for the user's home folder during each run.
    for (const char* sub : {"data/Filters", "out", "src", "home"})
      fs::create_directories(m_dir / sub);
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  // A W x H picture with a different colour in each pixel, written by our own writer.
  void MakeImage(const std::string& name, int width, int height) {
    // TRGB's first brace value is blue and its third is red, as the view tests show by reading .r
    // back. Here blue therefore grows with x, green with y and red with x + y, and each wraps at
    // 256 through the uint8_t cast.
    TIEBitmap bmp(width, height, ie24RGB);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        bmp.SetPixels_ie24RGB(x, y,
                              TRGB{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5),
                                   static_cast<uint8_t>(x + y)});
    TImageIO io(bmp);
    io.SaveToFile((m_dir / "src" / name).string());
    // ASSERT inside a helper only returns from the helper, so the calling test goes on after a
    // failed write.
    ASSERT_FALSE(io.Aborted());
  }

  // The "Default" preset: resize to 20 pixels wide (height kept in proportion), then turn right;
  // "Mirror" stands unticked between them.
  void MakePreset(const std::string& name = "Default") {
    TFilterList filters;
    filters.Append("Resize*", true);
    filters.Append("Mirror", false);
    filters.Append("Turn Right", true);
    TFilterSettings settings;
    settings.resizeWidth = 20;
    settings.resizeHeight = -1;
    TMarkSettings mark;
    TIPDialogParams effects;
    // The preset name is used as the file name as given, dots included, which the dotted-name test
    // relies on.
    SavePreset(m_dir / "data" / "Filters" / (name + ".filter"),
               TPresetState{filters, settings, mark, effects});
  }

  RunResult Run(const std::string& args) {
    const fs::path out = m_dir / "stdout.txt", err = m_dir / "stderr.txt";
    // The command runs from m_dir, so "data", "out", "src" and list files resolve there. HOME and
    // XDG_DATA_HOME point at the empty home folder, and offscreen lets Qt start without a display.
    const std::string cmd = "cd '" + m_dir.string() + "' && HOME='" + (m_dir / "home").string() +
                            "' XDG_DATA_HOME='" + (m_dir / "home").string() +
                            "' QT_QPA_PLATFORM=offscreen '" QM_BATCH_BIN "' " + args +
                            " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
    // Standard input is /dev/null, so the tool has no terminal, which the "ask" test depends on.
    // The args are pasted in unquoted, so callers quote values that contain spaces themselves.
    const int raw = std::system(cmd.c_str());
    RunResult r;
    // std::system returns a wait status here; a run ended by a signal shows as -1.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // stdout.txt and stderr.txt sit in m_dir, outside out, so OutFiles never lists them.
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }

  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir / "out"))
      names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before the tests compare them with
    // fixed lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path m_dir;
};

}  // namespace

TEST_F(CliBatch, RunsThePresetAndWritesFilesADecoderAccepts) {
  if (!HaveIdentify()) GTEST_SKIP() << "ImageMagick identify not installed";
  MakePreset();
  MakeImage("a.bmp", 40, 30);
  MakeImage("b.png", 60, 30);
  // This is read before the run so the byte comparison at the end can show the run left it
  // unchanged. The listing check expects this file to exist, and only MakePreset has written into
  // data by now.
  const std::string configBefore = ReadAll(m_dir / "data/Filters/Default.Config");
  // A run of the window in progress: its temporary file must survive this run untouched.
  std::ofstream(m_dir / "data/~tempini.ini", std::ios::binary) << "window's copy";
  // The source is the src folder, so both images are picked up; -f JPG gives ".jpg" to the .bmp
  // and the .png alike.
  const RunResult r = Run("--data-dir data -o out -f JPG src");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  // 40x30 resized to 20x15, turned: 15x20. 60x30 to 20x10, turned: 10x20.
  EXPECT_EQ(Identify(m_dir / "out/a.jpg"), "15x20 JPEG");
  EXPECT_EQ(Identify(m_dir / "out/b.jpg"), "10x20 JPEG");
  // A report line pairs the source name with the output path built from the -o argument, followed
  // by the entry's state after a colon.
  EXPECT_NE(r.out.find("a.bmp -> out/a.jpg: Save"), std::string::npos) << r.out;
  // The data folder is only read: nothing added, nothing changed.
  std::vector<std::string> dataFiles;
  // Only file names are collected, so the Filters folder itself appears as an entry beside the
  // files.
  for (const auto& e : fs::recursive_directory_iterator(m_dir / "data"))
    dataFiles.push_back(e.path().filename().string());
  std::sort(dataFiles.begin(), dataFiles.end());
  EXPECT_EQ(dataFiles, (std::vector<std::string>{"Default.Config", "Default.filter", "Filters",
                                                 "~tempini.ini"}));
  EXPECT_EQ(ReadAll(m_dir / "data/~tempini.ini"), "window's copy");
  EXPECT_EQ(ReadAll(m_dir / "data/Filters/Default.Config"), configBefore);
}

// The watermark text is drawn by the Qt renderer inside the tool; a frame around white text in the
// bottom-right corner must change that corner and leave the top-left one as it was.
namespace {

// The "Default" preset: a white text watermark in a black box at the bottom right, in the font
// at `fontIndex` among the installed families (-1: the default font).
void SaveWatermarkPreset(const fs::path& dataDir, int fontIndex) {
  // Only the watermark filter is ticked. Each call rewrites Default.filter under dataDir, so a
  // later call replaces an earlier preset.
  TFilterList filters;
  filters.Append("Watermark*", true);
  TMarkSettings mark;
  mark.Anchor = 8;
  // Steps, font size and border size are given as text, the way these TMarkSettings fields take
  // them.
  mark.StepX = "4";
  mark.StepY = "4";
  mark.TextEnabled = true;
  mark.Text = "Quillmere";
  mark.FontIndex = fontIndex;
  mark.FontSize = "14";
  mark.FontColor = clWhite;
  mark.FrameEnabled = true;
  mark.BorderSize = "2";
  mark.Background = clBlack;
  mark.FrameOpacity = 100;
  TFilterSettings settings;
  TIPDialogParams effects;
  SavePreset(dataDir / "Filters" / "Default.filter",
             TPresetState{filters, settings, mark, effects});
}

int FontFamilyCount() {
  // fc-list prints one family line per font; sort -u drops the repeats and wc -l counts the rest.
  FILE* p = popen("fc-list : family 2>/dev/null | sort -u | wc -l", "r");
  if (!p) return 0;
  int n = 0;
  // A failed read counts as zero families, the same as a failed popen, so the font test skips.
  if (std::fscanf(p, "%d", &n) != 1) n = 0;
  pclose(p);
  return n;
}

}  // namespace

TEST_F(CliBatch, WatermarkTextReachesTheOutput) {
  MakeImage("w.bmp", 160, 100);
  SaveWatermarkPreset(m_dir / "data", -1);
  // There is no ImageMagick check here: the output is BMP, read back with the program's own
  // reader, so unchanged pixels compare exactly.
  const RunResult r = Run("--data-dir data -o out -f BMP src/w.bmp");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  TIEBitmap before, after;
  TImageIO readBefore(before), readAfter(after);
  readBefore.LoadFromFile((m_dir / "src" / "w.bmp").string());
  readAfter.LoadFromFile((m_dir / "out" / "w.bmp").string());
  ASSERT_FALSE(readAfter.Aborted());
  ASSERT_EQ(after.Width(), 160);
  ASSERT_EQ(after.Height(), 100);
  // The box area, x 120..155 and y 80..95, holds 36 x 16 = 576 pixels; more than 100 changed
  // pixels count as text and frame drawn.
  int changedCorner = 0;
  for (int y = 80; y < 96; ++y)
    for (int x = 120; x < 156; ++x)
      if (!(after.GetPixels_ie24RGB(x, y) == before.GetPixels_ie24RGB(x, y))) ++changedCorner;
  EXPECT_GT(changedCorner, 100);
  // A 20x20 block at the top left, far from the anchor, must match the source pixel for pixel; the
  // failure message names the first pixel that differs.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(after.GetPixels_ie24RGB(x, y), before.GetPixels_ie24RGB(x, y)) << x << "," << y;
}

// The preset's font, stored as a place among the installed families, is the one drawn.
TEST_F(CliBatch, WatermarkUsesThePresetsFont) {
  // Two families are needed so that font indices 0 and 1 name different fonts.
  if (FontFamilyCount() < 2) GTEST_SKIP() << "fewer than two font families installed";
  MakeImage("w.bmp", 160, 100);
  std::string outputs[2];
  // Each pass rewrites the preset with the next font index; --overwrite overwrite lets the second
  // run replace the first run's w.bmp.
  for (int font = 0; font < 2; ++font) {
    SaveWatermarkPreset(m_dir / "data", font);
    const RunResult r = Run("--data-dir data -o out -f BMP --overwrite overwrite src/w.bmp");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    outputs[font] = ReadAll(m_dir / "out" / "w.bmp");
  }
  EXPECT_TRUE(outputs[0] != outputs[1]) << "the first two font families drew the same output";
}

// Every item of the output format list writes a file that another decoder reads at the right
// size (PDF is checked by its header: ImageMagick's policy may forbid reading it).
TEST_F(CliBatch, EveryOutputFormatItemIsWritten) {
  if (!HaveIdentify()) GTEST_SKIP() << "ImageMagick identify not installed";
  MakeImage("f.bmp", 24, 16);
  // Each item is the text passed to -f, paired with the file name expected in out. "Original"
  // keeps f.bmp, and "BMP OS/2" also writes ".bmp".
  const struct {
    const char* item;
    const char* file;
  } cases[] = {{"Original", "f.bmp"}, {"JPG", "f.jpg"}, {"BMP", "f.bmp"}, {"PNG", "f.png"},
               {"GIF", "f.gif"},      {"PSD", "f.psd"}, {"TIF", "f.tif"}, {"PCX", "f.pcx"},
               {"BMP OS/2", "f.bmp"}, {"TGA", "f.tga"}, {"PXM", "f.pxm"}, {"PPM", "f.ppm"},
               {"PGM", "f.pgm"},      {"PBM", "f.pbm"}, {"JP2", "f.jp2"}, {"J2k", "f.j2k"},
               {"DCX", "f.dcx"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // out is emptied before each item, so Identify reads this run's file and not one left by an
    // earlier item with the same name.
    fs::remove_all(m_dir / "out");
    fs::create_directories(m_dir / "out");
    // Single quotes keep "BMP OS/2", which holds a space, as one argument to the shell.
    const RunResult r = Run(std::string("--data-dir data -o out --overwrite overwrite -f '") +
                            c.item + "' src/f.bmp");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string info = Identify(m_dir / "out" / c.file);
    // Only the size part is compared, since ImageMagick's format names do not match every item's
    // text.
    EXPECT_EQ(info.substr(0, 6), "24x16 ") << info;
  }
  fs::remove_all(m_dir / "out");
  fs::create_directories(m_dir / "out");
  // PDF runs once on its own, into a freshly emptied out folder, so no --overwrite is needed.
  ASSERT_EQ(Run("--data-dir data -o out -f PDF src/f.bmp").status, 0);
  EXPECT_EQ(ReadAll(m_dir / "out" / "f.pdf").substr(0, 5), "%PDF-");
}

TEST_F(CliBatch, DamagedFileFailsAloneAndTheExitStatusSaysSo) {
  if (!HaveIdentify()) GTEST_SKIP() << "ImageMagick identify not installed";
  MakePreset();
  MakeImage("1.bmp", 40, 30);
  // This file starts like a bitmap but holds nothing more; the test expects a read error that
  // calls it cut short or damaged.
  std::ofstream(m_dir / "src/2.bmp", std::ios::binary) << "BM not really";
  MakeImage("3.bmp", 40, 30);
  // The list uses CRLF line ends and contains an empty line; neither may stop the run, since 1.png
  // and 3.png must both be written.
  std::ofstream(m_dir / "list.quib", std::ios::binary)
      << "src/1.bmp\r\nsrc/2.bmp\r\n\r\nsrc/3.bmp\r\n";
  const RunResult r = Run("--data-dir data -o out -f PNG --list list.quib");
  // Exit status 1 marks a run in which some file failed, apart from 2 for usage errors and 0 for
  // success.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("2.bmp -> out/2.png: Read Error"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("src/2.bmp\": the file is cut short or damaged"), std::string::npos)
      << r.err;
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"1.png", "3.png"}));
  // 3.png goes through the Default preset: 40x30 becomes 20x15, then 15x20 after the turn.
  EXPECT_EQ(Identify(m_dir / "out/3.png"), "15x20 PNG");
}

TEST_F(CliBatch, OptionsComeFromConfigIni) {
  MakePreset();
  MakeImage("a.bmp", 8, 8);
  // No -f or --rename is given, so these values decide. RenameIndex=1 starts the series "pic" at
  // 5, and RenameNumCount=1 gives "05". Format=3 is the PNG item in the core table, and
  // SaveIndex=2 acts as the skip policy on the second run.
  std::ofstream(m_dir / "data/Config.ini", std::ios::binary)
      << "[Config]\r\nSaveIndex=2\r\nRenameIndex=1\r\nRenameStr=pic\r\nRenameNumCount=1\r\n"
         "RenameNumStart=5\r\nFormat=3\r\n";
  RunResult r = Run("--data-dir data -o out src/a.bmp");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"pic05.png"});
  // Second run: the file exists and the policy skips it; a skip is not a failure.
  r = Run("--data-dir data -o out src/a.bmp");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("a.bmp -> out/pic05.png: File Exists, Skip"), std::string::npos) << r.out;
  // "ask" without a terminal skips and says so.
  r = Run("--data-dir data -o out --overwrite ask src/a.bmp");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(": Skip"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("no terminal"), std::string::npos) << r.err;
}

TEST_F(CliBatch, DryRunPrintsNamesAndWritesNothing) {
  MakePreset();
  MakeImage("a.bmp", 8, 8);
  MakeImage("b.bmp", 8, 8);
  // The series' second name already exists; with skip, the dry run must report it, and -n must
  // leave its "old" bytes alone.
  std::ofstream(m_dir / "out/img008.png", std::ios::binary) << "old";
  const RunResult r =
      Run("--data-dir data -o out -f PNG --rename img,3,7 --overwrite skip -n src/a.bmp src/b.bmp");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("a.bmp -> out/img007.png: Save"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("b.bmp -> out/img008.png: File Exists, Skip"), std::string::npos) << r.out;
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"img008.png"});
  EXPECT_EQ(ReadAll(m_dir / "out/img008.png"), "old");
}

TEST_F(CliBatch, PresetNameWithDotsIsTakenAsListed) {
  if (!HaveIdentify()) GTEST_SKIP() << "ImageMagick identify not installed";
  // The preset file becomes web.v2.filter; -p must use the whole name rather than treat ".v2" as
  // an extension.
  MakePreset("web.v2");
  MakeImage("a.bmp", 40, 30);
  const RunResult r = Run("--data-dir data -o out -f PNG -p web.v2 src");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Identify(m_dir / "out/a.png"), "15x20 PNG");
}

TEST_F(CliBatch, UsageErrorsNameTheBadArgument) {
  MakeImage("a.bmp", 4, 4);
  struct Case {
    const char* args;
    const char* named;
  };
  // Each case pairs arguments with text that standard error must contain. No preset is saved here,
  // so "Holiday" names a missing preset. "nowhere" and "nodata" are folders that do not exist.
  const Case cases[] = {
      {"--data-dir data -o out -f XYZ src", "XYZ"},
      {"--data-dir data -o out --overwrite maybe src", "maybe"},
      {"--data-dir data -o out --rename img,9,1 src", "img,9,1"},
      {"--data-dir data -o out --rename img src", "--rename"},
      {"--data-dir data -o nowhere src", "nowhere"},
      {"--data-dir data -o out --frobnicate src", "--frobnicate"},
      {"--data-dir data -o out -p Holiday src", "Holiday"},
      {"--data-dir data -o out src/missing.bmp", "missing.bmp"},
      {"--data-dir nodata -o out src", "nodata"},
      {"--data-dir data -o out", "no source"},
      {"--data-dir data -o out -f", "-f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = Run(c.args);
    // Status 2 marks a usage error, and no case may write any file into out.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_TRUE(OutFiles().empty());
  }
  // --help exits 0 and prints the policy choices and the format items, with "BMP OS/2" in quotes
  // because of its space.
  const RunResult help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--overwrite ask|overwrite|skip"), std::string::npos);
  EXPECT_NE(help.out.find("\"BMP OS/2\""), std::string::npos);
}

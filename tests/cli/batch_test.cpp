// quillmere-batch: argument parsing, output names, and whole runs of the built tool.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "cli/batch_options.h"
#include "image/ie_bitmap.h"
#include "io/image_io.h"
#include "../io/io_test_support.h"

namespace {

TEST(BatchOptions, OutputNames) {
  struct Case {
    const char* source;
    const char* format;
    const char* output;
  };
  // The source's last extension is replaced by the format's extension. A dot in a folder name does
  // not count as an extension, a name without an extension just gains one, and "Original" keeps
  // the source's extension unchanged.
  const Case cases[] = {
      {"/a/photo.jpeg", "TIF", "photo.tif"},
      {"archive.v2.png", "TIF", "archive.v2.tif"},
      {"/x.y/notes", "TIF", "notes.tif"},
      {"scan.png", "BMP OS/2", "scan.bmp"},
      {"/a/photo.jpeg", "Original", "photo.jpeg"},
      {"pic.BMP", "j2k", "pic.j2k"},
      {"pic.bmp", "PXM", "pic.pxm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Format names are found in any case ("j2k", "bmp"), and the written extension is lower case
    // whatever the source's case.
    const int index = OutputFormatIndex(c.format);
    ASSERT_GE(index, 0);
    EXPECT_EQ(OutputNameFor(c.source, index), c.output);
  }
  EXPECT_EQ(OutputFormatCount(), 18);
  EXPECT_EQ(std::string(OutputFormatAt(9).name), "BMP OS/2");
  // JoinOutputPath adds a separator only when the folder does not already end in one.
  EXPECT_EQ(JoinOutputPath("out", "a.png"), "out/a.png");
  EXPECT_EQ(JoinOutputPath("out/", "a.png"), "out/a.png");
}

TEST(BatchOptions, ArgumentErrors) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  // A command needs at least one source unless it asks for help. An unknown format, an option
  // missing its value, or an unknown option fails. "--" ends option parsing, so a name starting
  // with "-" is taken as a file.
  const Case cases[] = {
      {{"a.jpg"}, true},
      {{"-o", "dir", "-f", "PNG", "--params", "Format.dat", "a.jpg", "b.bmp"}, true},
      {{"--help"}, true},
      {{}, false},
      {{"-f", "WEBP", "a.jpg"}, false},
      {{"-o"}, false},
      {{"--bogus", "a.jpg"}, false},
      {{"--", "-odd-name.png"}, true},
  };
  for (const Case& c : cases) {
    TBatchOptions options;
    std::string error;
    EXPECT_EQ(ParseBatchArguments(c.args, options, error), c.ok) << error;
    if (!c.ok) {
      // Every parse failure must come with a message.
      EXPECT_FALSE(error.empty());
    }
  }
}

class BatchRun : public testing::Test {
 protected:
  int Run(const std::string& args) {
    // Runs the built tool through the shell with stdout and stderr captured in one file, and the
    // paths are shell-quoted.
    const std::string cmd = std::string(QM_BATCH_TOOL) + " " + args + " > " +
                            iotest::ShellQuote(m_dir.File("stdout.txt")) + " 2>&1";
    const int status = std::system(cmd.c_str());
    const auto bytes = iotest::ReadFileBytes(m_dir.File("stdout.txt"));
    m_output.assign(bytes.begin(), bytes.end());
    // Returns the tool's exit status, or -1 when the tool did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Q(const std::string& name) { return iotest::ShellQuote(m_dir.File(name)); }
  iotest::TTempDir m_dir;
  std::string m_output;
};

TEST_F(BatchRun, ConvertsWithTheParametersFileAndReportsEachFile) {
  TIEBitmap bmp;
  iotest::PaintPhoto(bmp, 20, 10);
  TImageIO io(bmp);
  io.SaveToFile(m_dir.File("one.bmp"));
  io.SaveToFile(m_dir.File("two.png"));
  std::filesystem::create_directory(m_dir.File("out"));
  // Parameters asking for 8-bit palette BMP output.
  TIOParamsVals params;
  // Per the comment above, one sample per pixel is what asks the writer for an 8-bit palette BMP.
  params.SAMPLESPERPIXEL = 1;
  params.SaveToFile(m_dir.File("Format.dat"));

  EXPECT_EQ(Run("-o " + Q("out") + " -f BMP --params " + Q("Format.dat") + " " + Q("one.bmp") +
                " " + Q("two.png")),
            0)
      << m_output;
  EXPECT_NE(m_output.find("one.bmp -> one.bmp: Save"), std::string::npos) << m_output;
  EXPECT_NE(m_output.find("two.png -> two.bmp: Save"), std::string::npos) << m_output;
  const auto written = iotest::ReadFileBytes(m_dir.File("out/two.bmp"));
  ASSERT_GT(written.size(), 30u);
  // Offset 28 of a BMP file is the bit count in its info header: the 14-byte file header plus 14
  // bytes into the info header.
  EXPECT_EQ(written[28], 8);  // bit count from the parameters file

  // Again: the outputs exist now; a missing source fails and makes the exit status 1.
  EXPECT_EQ(Run("-o " + Q("out") + " -f bmp " + Q("one.bmp") + " " + Q("none.bmp")), 1);
  EXPECT_NE(m_output.find("one.bmp -> one.bmp: Overwrite"), std::string::npos) << m_output;
  EXPECT_NE(m_output.find("none.bmp -> none.bmp: Failed: Cannot open file"), std::string::npos)
      << m_output;
}

TEST_F(BatchRun, FormatsWithoutAWriterAndUsageErrorsStopBeforeAnyFile) {
  std::filesystem::create_directory(m_dir.File("out"));
  // Usage errors exit with 2 before any source is touched, so the missing x.bmp never gets a
  // per-file Failed line.
  EXPECT_EQ(Run("-o " + Q("out") + " -f PDF " + Q("x.bmp")), 2);
  EXPECT_NE(m_output.find("The output format \"PDF\" is not available yet."), std::string::npos)
      << m_output;
  EXPECT_EQ(Run("-o " + Q("missing") + " " + Q("x.bmp")), 2);
  EXPECT_EQ(Run(""), 2);
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(m_output.find("Usage: quillmere-batch"), std::string::npos);
}

}  // namespace

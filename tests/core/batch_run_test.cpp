#include "core/batch_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "io/ip_dialog_params.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& data) {
  // Missing parent folders are created first, so tests can write into src, one or two directly;
  // the temporary ofstream closes at the end of the statement.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// A fresh folder per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // The process id plus a static counter gives each TempDir its own folder; remove_all clears
    // leftovers under that name.
    static int n = 0;
    m_path = fs::temp_directory_path() /
             ("qm_batch_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing when cleanup fails.
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }
  // With the default empty sub, operator/ adds a trailing separator, so str() returns the folder
  // path ending in '/'.
  std::string str(const std::string& sub = {}) const { return (m_path / sub).string(); }

 private:
  fs::path m_path;
};

// Per-file work that writes "out:<source file name>" and fails on chosen sources.
class FakeWork : public TBatchFileWork {
 public:
  // Unreadable reports a read failure with the message "damaged". HalfWritten leaves "half" at the
  // write path and reports a write failure. Throws raises runtime_error("out of memory"). Sources
  // without an entry are written normally.
  enum Fault { None, Unreadable, HalfWritten, Throws };
  // Faults are keyed by FileNamePart(source), so sources with the same file name in different
  // folders share a fault.
  std::map<std::string, Fault> faults;
  std::vector<std::string> processed;
  std::vector<std::string> writePaths;

  TBatchFileResult ProcessFile(const std::string& source, const std::string& writePath,
                               std::string& message) override {
    // Each call is recorded before its fault is applied, so failing entries also appear in
    // processed and writePaths, in call order.
    processed.push_back(FileNamePart(source));
    writePaths.push_back(writePath);
    const auto it = faults.find(FileNamePart(source));
    const Fault fault = it == faults.end() ? None : it->second;
    switch (fault) {
      case Unreadable:
        message = "damaged";
        return TBatchFileResult::ReadFailed;
      case HalfWritten:
        WriteAll(writePath, "half");
        return TBatchFileResult::WriteFailed;
      case Throws:
        throw std::runtime_error("out of memory");
      case None:
        break;
    }
    // The content depends only on the file name, so two sources with the same name produce
    // identical output.
    WriteAll(writePath, "out:" + FileNamePart(source));
    return TBatchFileResult::Written;
  }
};

TImageList ListOf(const TempDir& dir, const std::vector<std::string>& names) {
  TImageList list;
  for (const std::string& name : names) {
    WriteAll(dir.path() / "src" / name, "source " + name);
    list.Append(dir.str("src/" + name));
  }
  return list;
}

// Gives one state per entry in list order; an entry the run never reached keeps "".
std::vector<std::string> States(const TImageList& list) {
  std::vector<std::string> states;
  for (const TImageEntry& e : list.Entries()) states.push_back(e.state);
  return states;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(BatchNaming, OutputExtensionOfEveryItem) {
  const char* expected[] = {"",     ".jpg", ".bmp", ".png", ".gif", ".psd", ".pdf", ".tif", ".pcx",
                            ".bmp", ".tga", ".pxm", ".ppm", ".pgm", ".pbm", ".jp2", ".j2k", ".dcx"};
  // There are 18 items, indices 0..17. Index 0, "Original", has no extension of its own, and index
  // 9, "BMP OS/2", shares ".bmp" with index 2.
  for (int i = 0; i < 18; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(OutputExtension(i), expected[i]);
  }
  // An index outside the range in either direction gives an empty extension.
  EXPECT_EQ(OutputExtension(18), "");
  EXPECT_EQ(OutputExtension(-1), "");
  // The lookup ignores case ("bmp os/2", "J2K"), and "jpeg" is not accepted as another name for
  // JPG.
  EXPECT_EQ(OutputFormatIndex("bmp os/2"), 9);
  EXPECT_EQ(OutputFormatIndex("J2K"), 16);
  EXPECT_EQ(OutputFormatIndex("jpeg"), -1);
}

TEST(BatchNaming, OutputNames) {
  struct Case {
    const char* source;
    TBatchNaming naming;
    int format;
    int counter;
    const char* expected;
  };
  const int tif = OutputFormatIndex("TIF");
  // The number comes from the counter argument, not the naming's fourth field: {1, "img", 2, 7}
  // with counter 9 gives img009. The third field pads with zeros to one more character than its
  // value, so 2 turns 7 into "007" and -5 into "0-5".
  const Case cases[] = {
      {"/a/x.bmp", {1, "img", 2, 7}, OutputFormatIndex("PNG"), 7, "img007.png"},
      {"/a/x.bmp", {1, "img", 2, 7}, OutputFormatIndex("PNG"), 9, "img009.png"},
      // A rename series with "Original" always ends in ".jpg".
      {"/a/x.png", {1, "img", 2, 0}, 0, 3, "img003.jpg"},
      // The counter is never cut to the width.
      {"/a/x.png", {1, "", 0, 0}, 0, 12, "12.jpg"},
      {"/a/x.png", {1, "p", 4, 0}, 0, 123456, "p123456.jpg"},
      // The padding goes in front of the decimal text, sign and all.
      {"/a/x.png", {1, "n", 2, 0}, 0, -5, "n0-5.jpg"},
      {"/a/x.png", {1, "n", 1, 0}, 0, -5, "n-5.jpg"},
      {"/a/photo.jpeg", {}, tif, 0, "photo.tif"},
      {"/a/archive.v2.png", {}, tif, 0, "archive.v2.tif"},
      {"/a/notes", {}, tif, 0, "notes.tif"},
      {"/a.dir/notes", {}, tif, 0, "notes.tif"},
      {"/a/photo.jpeg", {}, OutputFormatIndex("BMP OS/2"), 0, "photo.bmp"},
      {"/a/Photo.JPEG", {}, 0, 0, "Photo.JPEG"},
      // RenameIndex other than 1 keeps the source name.
      {"/a/x.png", {2, "img", 2, 0}, 0, 5, "x.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(BatchOutputName(c.source, c.naming, c.format, c.counter), c.expected);
  }
  EXPECT_EQ(JoinOutputPath("/out", "a.png"), "/out/a.png");
  // A trailing separator on the folder is not doubled.
  EXPECT_EQ(JoinOutputPath("/out/", "a.png"), "/out/a.png");
}

TEST(BatchRun, RenameSeriesCountsSkippedEntries) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  WriteAll(dir.path() / "out" / "img008.png", "keep");
  TImageList list = ListOf(dir, {"a.bmp", "b.bmp", "c.bmp"});
  FakeWork work;
  TBatchOptions options;
  options.outputDir = dir.str("out");
  options.formatIndex = OutputFormatIndex("PNG");
  options.naming = {1, "img", 2, 7};
  options.saveIndex = spSkip;
  const TBatchSummary summary = TBatchRun(options, work).Run(list);

  // The counter also moves on at the skipped entry: a takes 007, b is given 008 and skipped, and c
  // gets 009 rather than 008.
  EXPECT_EQ(States(list), (std::vector<std::string>{"Save", "File Exists, Skip", "Save"}));
  EXPECT_EQ(FilesIn(dir.path() / "out"),
            (std::vector<std::string>{"img007.png", "img008.png", "img009.png"}));
  EXPECT_EQ(ReadAll(dir.path() / "out" / "img008.png"), "keep");
  EXPECT_EQ(ReadAll(dir.path() / "out" / "img009.png"), "out:c.bmp");
  // The "Output" cell names the source, also in a rename series.
  EXPECT_EQ(list.Entry(0).output, "a.bmp");
  EXPECT_EQ(list.Entry(2).output, "c.bmp");
  EXPECT_EQ(summary.written, 2);
  EXPECT_EQ(summary.skipped, 1);
  EXPECT_EQ(summary.failed, 0);
  // The work writes to a temporary name with the output's extension, never to the output.
  ASSERT_EQ(work.writePaths.size(), 2u);
  EXPECT_EQ(fs::path(work.writePaths[0]).extension(), ".png");
  // The write path is not the target name, but it keeps the output's extension.
  EXPECT_NE(fs::path(work.writePaths[0]).filename(), "img007.png");
}

TEST(BatchRun, RenameSeriesStartingAtTheLargestNumberWraps) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  TImageList list = ListOf(dir, {"a.bmp", "b.bmp"});
  FakeWork work;
  std::vector<std::string> outputs;
  TBatchCallbacks callbacks;
  callbacks.outputChosen = [&](int, const std::string& p) { outputs.push_back(p); };
  TBatchOptions options;
  options.outputDir = dir.str("out");
  options.formatIndex = OutputFormatIndex("PNG");
  // The series starts at 2147483647, and the second number wraps to -2147483648; field 0 adds no
  // padding. The dry run only reports the chosen paths through outputChosen.
  options.naming = {1, "n", 0, 2147483647};
  options.dryRun = true;
  TBatchRun(options, work, callbacks).Run(list);
  EXPECT_EQ(outputs, (std::vector<std::string>{dir.str("out/n2147483647.png"),
                                               dir.str("out/n-2147483648.png")}));
}

TEST(BatchRun, SameNameFromTwoFoldersMeetsThePolicy) {
  struct Case {
    int saveIndex;
    bool answer;
    const char* secondState;
    const char* content;
    int asked;
  };
  // The first entry creates out/same.png, so the second meets an existing file. With spAsk,
  // askOverwrite is called once with the target path and its answer is followed.
  const Case cases[] = {
      {spAsk, true, "Overwrite", "out:same.png", 1},
      {spAsk, false, "Skip", "out:same.png", 1},
      {spOverwrite, false, "Overwrite", "out:same.png", 0},
      {spSkip, false, "File Exists, Skip", "out:same.png", 0},
      // Any other value writes without testing.
      {7, false, "Save", "out:same.png", 0},
  };
  for (const Case& c : cases) {
    // The tag combines policy and answer so that each case can be told apart in failure output.
    SCOPED_TRACE(c.saveIndex * 10 + c.answer);
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    WriteAll(dir.path() / "one" / "same.png", "1");
    WriteAll(dir.path() / "two" / "same.png", "2");
    TImageList list;
    list.Append(dir.str("one/same.png"));
    list.Append(dir.str("two/same.png"));
    FakeWork work;
    std::vector<std::string> asked;
    TBatchCallbacks callbacks;
    callbacks.askOverwrite = [&](const std::string& path) {
      asked.push_back(path);
      return c.answer;
    };
    TBatchOptions options;
    // The folder is given with a trailing "/", and the asked path must still be out/same.png.
    options.outputDir = dir.str("out") + "/";
    options.saveIndex = c.saveIndex;
    TBatchRun(options, work, callbacks).Run(list);
    EXPECT_EQ(States(list), (std::vector<std::string>{"Save", c.secondState}));
    EXPECT_EQ(static_cast<int>(asked.size()), c.asked);
    if (!asked.empty()) {
      EXPECT_EQ(asked[0], dir.str("out/same.png"));
    }
    // Both sources write "out:same.png", so the content only shows that a file was written; the
    // states tell which entry wrote.
    EXPECT_EQ(ReadAll(dir.path() / "out" / "same.png"), c.content);
    EXPECT_EQ(FilesIn(dir.path() / "out"), std::vector<std::string>{"same.png"});
  }
}

TEST(BatchRun, StopDuringTheThirdOfFiveFinishesIt) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  TImageList list = ListOf(dir, {"1.png", "2.png", "3.png", "4.png", "5.png"});
  FakeWork work;
  TBatchCallbacks callbacks;
  // The callback is built before run exists, so it reaches run through runPtr, which it captures
  // by reference and which is set once run is constructed.
  TBatchRun* runPtr = nullptr;
  callbacks.processEvents = [&] {
    // A stop is requested while the third entry (index 2) is processing. The test expects that
    // entry to be finished and written, and the last two entries to keep an empty state and
    // output.
    if (list.Entry(2).state == kStateProcessing) runPtr->RequestStop();
  };
  TBatchOptions options;
  options.outputDir = dir.str("out");
  TBatchRun run(options, work, callbacks);
  runPtr = &run;
  const TBatchSummary summary = run.Run(list);
  EXPECT_TRUE(summary.stopped);
  EXPECT_EQ(summary.written, 3);
  EXPECT_EQ(States(list), (std::vector<std::string>{"Save", "Save", "Save", "", ""}));
  EXPECT_EQ(list.Entry(3).output, "");
  EXPECT_EQ(FilesIn(dir.path() / "out"), (std::vector<std::string>{"1.png", "2.png", "3.png"}));
  EXPECT_FALSE(run.Active());
}

TEST(BatchRun, FailedEntriesShowAnErrorAndTheRunGoesOn) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  TImageList list = ListOf(dir, {"a.png", "bad.png", "c.png", "boom.png", "e.png"});
  // missing.png is appended without creating the file; its read failure here comes from the fake's
  // fault table.
  list.Append(dir.str("src/missing.png"));
  FakeWork work;
  work.faults["bad.png"] = FakeWork::Unreadable;
  work.faults["boom.png"] = FakeWork::Throws;
  work.faults["missing.png"] = FakeWork::Unreadable;
  std::vector<std::pair<int, std::string>> failures;
  TBatchCallbacks callbacks;
  callbacks.entryFailed = [&](int i, const std::string& m) { failures.emplace_back(i, m); };
  TBatchOptions options;
  options.outputDir = dir.str("out");
  const TBatchSummary summary = TBatchRun(options, work, callbacks).Run(list);
  // A thrown exception becomes "Processing Error", with the exception text as its message, and the
  // run goes on to the next entry.
  EXPECT_EQ(States(list), (std::vector<std::string>{"Save", "Read Error", "Save",
                                                    "Processing Error", "Save", "Read Error"}));
  EXPECT_EQ(FilesIn(dir.path() / "out"), (std::vector<std::string>{"a.png", "c.png", "e.png"}));
  EXPECT_EQ(summary.written, 3);
  EXPECT_EQ(summary.failed, 3);
  EXPECT_FALSE(summary.stopped);
  // Three failures are expected (bad, boom, missing), but only the first two messages are checked.
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0], std::make_pair(1, std::string("damaged")));
  EXPECT_EQ(failures[1], std::make_pair(3, std::string("out of memory")));
}

TEST(BatchRun, FailedWriteLeavesTheExistingTargetAsItWas) {
  // The worst case: the output folder is the source folder and the policy overwrites.
  TempDir dir;
  TImageList list = ListOf(dir, {"a.png", "b.png"});
  const std::string before = ReadAll(dir.path() / "src" / "a.png");
  FakeWork work;
  // For a.png the fake leaves "half" at its write path and reports a write failure; the target,
  // which is the source itself, must keep its bytes.
  work.faults["a.png"] = FakeWork::HalfWritten;
  TBatchOptions options;
  options.outputDir = dir.str("src");
  options.saveIndex = spOverwrite;
  const TBatchSummary summary = TBatchRun(options, work).Run(list);
  EXPECT_EQ(States(list), (std::vector<std::string>{"Write Error", "Overwrite"}));
  EXPECT_EQ(ReadAll(dir.path() / "src" / "a.png"), before);
  EXPECT_EQ(ReadAll(dir.path() / "src" / "b.png"), "out:b.png");
  // No temporary file is left behind.
  EXPECT_EQ(FilesIn(dir.path() / "src"), (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(summary.failed, 1);
}

TEST(BatchRun, TemporaryParameterFileLivesForTheRun) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  TImageList list = ListOf(dir, {"a.png", "bad.png"});
  FakeWork work;
  work.faults["bad.png"] = FakeWork::Throws;
  TIPDialogParams params;
  std::vector<bool> seen;
  TBatchCallbacks callbacks;
  const std::string tempFile = dir.str("~tempini.ini");
  // This records, each time the run yields, whether the temporary parameter file exists. Two
  // entries give four calls, and every call must see the file, even after the throwing entry. The
  // file must be gone once Run returns.
  callbacks.processEvents = [&] { seen.push_back(fs::exists(tempFile)); };
  TBatchOptions options;
  options.outputDir = dir.str("out");
  options.effectParams = &params;
  options.tempParamsFile = tempFile;
  TBatchRun(options, work, callbacks).Run(list);
  EXPECT_EQ(seen, (std::vector<bool>{true, true, true, true}));
  EXPECT_FALSE(fs::exists(tempFile));
}

TEST(BatchRun, DryRunWritesNothingAndForeseesClashes) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  WriteAll(dir.path() / "out" / "a.tif", "old");
  WriteAll(dir.path() / "one" / "b.png", "1");
  TImageList list = ListOf(dir, {"a.png", "b.png"});
  list.Append(dir.str("one/b.png"));
  FakeWork work;
  bool asked = false;
  TBatchCallbacks callbacks;
  // This sets the flag and returns true; a dry run must never call it.
  callbacks.askOverwrite = [&](const std::string&) { return asked = true; };
  std::vector<std::string> outputs;
  callbacks.outputChosen = [&](int, const std::string& p) { outputs.push_back(p); };
  TIPDialogParams params;
  TBatchOptions options;
  options.outputDir = dir.str("out");
  options.formatIndex = OutputFormatIndex("TIF");
  options.dryRun = true;
  options.effectParams = &params;
  options.tempParamsFile = dir.str("~tempini.ini");
  TBatchRun(options, work, callbacks).Run(list);
  // saveIndex is left at its default, and clashes show as "Ask": a.tif already exists. one/b.png
  // maps to the same out/b.tif as the second entry, which the dry run counts as if that entry had
  // written it.
  EXPECT_EQ(States(list), (std::vector<std::string>{"Ask", "Save", "Ask"}));
  EXPECT_EQ(outputs, (std::vector<std::string>{dir.str("out/a.tif"), dir.str("out/b.tif"),
                                               dir.str("out/b.tif")}));
  EXPECT_FALSE(asked);
  // The work is never called in a dry run, and no temporary parameter file remains afterwards.
  EXPECT_TRUE(work.processed.empty());
  EXPECT_EQ(FilesIn(dir.path() / "out"), std::vector<std::string>{"a.tif"});
  EXPECT_FALSE(fs::exists(dir.str("~tempini.ini")));
}

TEST(BatchRun, TemporaryOutputNamesDoNotCollide) {
  TempDir dir;
  std::string message;
  // Two calls in the same folder must create distinct files, each ending in the given extension.
  const std::string a = CreateTemporaryOutput(dir.str(), ".png", message);
  const std::string b = CreateTemporaryOutput(dir.str(), ".png", message);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).extension(), ".png");
  // A folder that does not exist gives an empty name and a message that starts the explanation
  // with "Cannot create file".
  EXPECT_TRUE(CreateTemporaryOutput(dir.str("missing"), ".png", message).empty());
  EXPECT_NE(message.find("Cannot create file"), std::string::npos);
}

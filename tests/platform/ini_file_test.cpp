/*
 * Tests TIniFile against a real file in a temporary folder made for each test. The fixture creates
 * and removes the folder and reads and writes the file's raw bytes, so each test can lay down
 * exact text and check the exact bytes after writes. The cases cover CRLF output, preserved
 * comment and stray lines, case-insensitive names, first occurrence winning, batching with
 * BeginUpdate and EndUpdate, error messages, refused paths, and linear handling of very large
 * files.
 */
#include "platform/ini_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  // The folder name joins the test name and process id, so different tests and concurrent runs use
  // different folders, and anything left over from an earlier run is removed first.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() /
            (std::string("qm_ini_") + info->name() + "_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_path = (m_dir / "settings.ini").string();
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Binary mode writes the bytes without newline translation; the temporary stream is flushed and
  // closed at the end of the statement.
  void WriteRaw(const std::string& bytes) { std::ofstream(m_path, std::ios::binary) << bytes; }
  std::string ReadRaw() const {
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path m_dir;
  std::string m_path;
};

}  // namespace

// Reads from a missing file return the defaults without creating it; the first write creates it,
// with sections in first-write order and true stored as 1.
TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsCreatedOnFirstWrite) {
  TIniFile ini(m_path);
  EXPECT_EQ(ini.ReadString("Main", "Key", "0"), "0");
  EXPECT_EQ(ini.ReadInteger("Main", "Key", 42), 42);
  EXPECT_TRUE(ini.ReadBool("Main", "Key", true));
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_FALSE(fs::exists(m_path));

  ini.WriteString("Main", "Key", "value");
  ini.WriteInteger("Main", "Count", -3);
  ini.WriteBool("Other", "Flag", true);
  EXPECT_EQ(ReadRaw(), "[Main]\r\nKey=value\r\nCount=-3\r\n[Other]\r\nFlag=1\r\n");
}

TEST_F(IniFileTest, NamesCompareWithoutLetterCase) {
  WriteRaw("[Watermark]\r\nFontSize=12\r\n");
  TIniFile ini(m_path);
  EXPECT_EQ(ini.ReadInteger("WATERMARK", "fontsize", 0), 12);
  ini.WriteInteger("watermark", "FONTSIZE", 14);
  // Only the value changes; the stored spelling of the section and key names is kept.
  EXPECT_EQ(ReadRaw(), "[Watermark]\r\nFontSize=14\r\n");
  EXPECT_TRUE(ini.ValueExists("wAtErMaRk", "FontSize"));
}

TEST_F(IniFileTest, WritingReplacesInPlaceAndKeepsEveryOtherLine) {
  WriteRaw(
      "; settings\n"
      "stray line\n"
      "[A]\n"
      "x = 1\n"
      "y=2\n"
      "\n"
      "[B]\n"
      "z=3\n");
  TIniFile ini(m_path);
  ini.WriteString("A", "y", "20");   // replaced in place
  ini.WriteString("A", "w", "new");  // after the last entry of A, before its blank line
  ini.WriteString("C", "k", "v");    // new section at the end
  EXPECT_EQ(ReadRaw(),
            "; settings\r\n"
            "stray line\r\n"
            "[A]\r\n"
            "x = 1\r\n"
            "y=20\r\n"
            "w=new\r\n"
            "\r\n"
            "[B]\r\n"
            "z=3\r\n"
            "[C]\r\n"
            "k=v\r\n");
  EXPECT_EQ(ini.ReadString("A", "x", ""), "1");  // blanks around names and values are trimmed
}

TEST_F(IniFileTest, FirstOccurrenceWinsAndLinesOutsideSectionsAreIgnored) {
  // The key before any section is ignored, the second k is hidden, and [s], which equals [S]
  // without letter case, is hidden too, so j is not found.
  WriteRaw("k=outside\r\n[S]\r\nk=first\r\nk=second\r\n[s]\r\nk=third\r\nj=only\r\n");
  TIniFile ini(m_path);
  EXPECT_EQ(ini.ReadString("S", "k", ""), "first");
  EXPECT_EQ(ini.ReadString("S", "j", "none"), "none");
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"S"});
  EXPECT_EQ(ini.ReadSection("S"), std::vector<std::string>{"k"});
}

TEST_F(IniFileTest, StrictIntegerReading) {
  // An integer must be the whole value: '12px' and an empty value throw TConvertError, a missing
  // key gives the default, and ReadBool throws on the same bad text.
  WriteRaw("[S]\r\ngood=-12\r\nbad=12px\r\nempty=\r\n");
  TIniFile ini(m_path);
  EXPECT_EQ(ini.ReadInteger("S", "good", 0), -12);
  EXPECT_EQ(ini.ReadInteger("S", "missing", 7), 7);
  try {
    ini.ReadInteger("S", "bad", 0);
    ADD_FAILURE() << "no exception";
  } catch (const TConvertError& e) {
    EXPECT_STREQ(e.what(), "'12px' is not a valid integer value");
  }
  EXPECT_THROW(ini.ReadInteger("S", "empty", 0), TConvertError);
  EXPECT_THROW(ini.ReadBool("S", "bad", false), TConvertError);
  EXPECT_EQ(ini.ReadString("S", "empty", "default"), "");
}

TEST_F(IniFileTest, MultiLineValueReadsBackAsItsFirstLine) {
  TIniFile ini(m_path);
  // Only the first line of a multi-line value reads back, both from the same object and from a
  // fresh one, and the key written after it still reads correctly.
  ini.WriteString("Text", "Text", "line one\r\nline two");
  ini.WriteString("Text", "After", "x");
  EXPECT_EQ(ini.ReadString("Text", "Text", ""), "line one");
  TIniFile again(m_path);
  EXPECT_EQ(again.ReadString("Text", "Text", ""), "line one");
  EXPECT_EQ(again.ReadString("Text", "After", ""), "x");
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey) {
  WriteRaw("[A]\r\na=1\r\nb=2\r\n[B]\r\nc=3\r\n[a]\r\nd=4\r\n");
  TIniFile ini(m_path);
  // Key names ignore letter case, so this deletes b=2 from [A].
  ini.DeleteKey("A", "B");
  EXPECT_EQ(ReadRaw(), "[A]\r\na=1\r\n[B]\r\nc=3\r\n[a]\r\nd=4\r\n");
  // Both [A] and [a] match, so both sections and their keys go.
  ini.EraseSection("a");
  EXPECT_EQ(ReadRaw(), "[B]\r\nc=3\r\n");
  EXPECT_FALSE(ini.SectionExists("A"));
  ini.EraseSection("missing");  // nothing to do, nothing written
  EXPECT_EQ(ReadRaw(), "[B]\r\nc=3\r\n");
}

// Nested BeginUpdate calls are counted: nothing reaches the disk until the outer EndUpdate, which
// then writes every change made in between.
TEST_F(IniFileTest, BatchedWritesReachTheDiskAtTheOutermostEndUpdate) {
  TIniFile ini(m_path);
  ini.BeginUpdate();
  ini.BeginUpdate();
  ini.WriteInteger("S", "a", 1);
  ini.EndUpdate();
  ini.WriteInteger("S", "b", 2);
  EXPECT_FALSE(fs::exists(m_path));
  ini.EndUpdate();
  EXPECT_EQ(ReadRaw(), "[S]\r\na=1\r\nb=2\r\n");
}

TEST_F(IniFileTest, WritesLeaveNoTemporaryFilesAndKeepAByteOrderMark) {
  // A file with a UTF-8 byte-order mark and LF line ends is rewritten five times; the mark
  // survives, lines come back with CRLF, and settings.ini stays the only file in the folder.
  WriteRaw("\xEF\xBB\xBF[S]\nk=1\n");
  TIniFile ini(m_path);
  EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
  for (int i = 0; i < 5; ++i) ini.WriteInteger("S", "k", i);
  EXPECT_EQ(ReadRaw(), "\xEF\xBB\xBF[S]\r\nk=4\r\n");
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir)) ++files;
  EXPECT_EQ(files, 1);
}

// A missing parent folder makes the write throw TFileError whose message holds the full path and
// the system error text.
TEST_F(IniFileTest, FileThatCannotBeCreatedThrowsWithFullPath) {
  const std::string path = (m_dir / "no_such_folder" / "x.ini").string();
  TIniFile ini(path);
  try {
    ini.WriteString("S", "k", "v");
    ADD_FAILURE() << "no exception";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + path + "\". No such file or directory");
  }
}

// Both a folder and a file one byte over kMaxFileBytes are refused by the constructor, and the
// oversized file keeps its size.
TEST_F(IniFileTest, UnusablePathsAreRefusedRatherThanOverwritten) {
  EXPECT_THROW(TIniFile(m_dir.string()), TFileError);  // a folder
  {
    std::ofstream big(m_path, std::ios::binary);
    // Seeking to kMaxFileBytes and writing one byte gives a file of kMaxFileBytes + 1 bytes.
    big.seekp(TIniFile::kMaxFileBytes);
    big.put('x');
  }
  EXPECT_THROW(TIniFile ini(m_path), TFileError);
  EXPECT_EQ(fs::file_size(m_path), static_cast<uintmax_t>(TIniFile::kMaxFileBytes + 1));
}

// A section name with ']', a key with '=' and an empty key each throw invalid_argument, and no
// file is created.
TEST_F(IniFileTest, ProgramErrorsInNamesAreRejected) {
  TIniFile ini(m_path);
  EXPECT_THROW(ini.WriteString("S]", "k", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S", "a=b", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S", "", "v"), std::invalid_argument);
  EXPECT_FALSE(fs::exists(m_path));
}

// A hostile file may hold hundreds of thousands of lines; listing and deleting must stay linear
// (comparing every name with every earlier one never finishes on such a file).
TEST_F(IniFileTest, HugeSectionsAreListedAndCleanedInOnePass) {
  constexpr int kLines = 200000;
  std::string text = "[Keys]\n";
  for (int i = 0; i < kLines; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  text += "[Dup]\n";
  // X and x are one name without letter case, so only the first (x=2) and keep are listed for Dup.
  for (int i = 0; i < kLines; ++i) text += (i % 2 ? "X=1\n" : "x=2\n");
  text += "keep=1\n";
  // 200000 section headers that repeat only three names, S0, S1 and S2.
  for (int i = 0; i < kLines; ++i) text += "[S" + std::to_string(i % 3) + "]\n";
  WriteRaw(text);

  TIniFile ini(m_path);
  const auto values = ini.ReadSectionValues("keys");
  ASSERT_EQ(values.size(), size_t{kLines});
  EXPECT_EQ(values.back(), (std::pair<std::string, std::string>{"k199999", "199999"}));
  EXPECT_EQ(ini.ReadSectionValues("Dup").size(), 2u);  // "x" once, then "keep"
  // Repeated section headers are listed once each, in the order first seen.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Keys", "Dup", "S0", "S1", "S2"}));

  // Inside the batch, reads already see each deletion, although the file is written only at
  // EndUpdate.
  ini.BeginUpdate();
  ini.DeleteKey("dup", "X");
  EXPECT_EQ(ini.ReadSection("Dup"), std::vector<std::string>{"keep"});
  ini.EraseSection("s1");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Keys", "Dup", "S0", "S2"}));
  ini.EraseSection("Keys");
  ini.EraseSection("S0");
  ini.EraseSection("S2");
  ini.EndUpdate();
  EXPECT_EQ(ReadRaw(), "[Dup]\r\nkeep=1\r\n");
}

/*
 * Tests how the program finds its data folder, chooses and remembers its output folder, and saves
 * and loads its options. Each DataFolderTest runs in a private temporary home, and environment
 * variables point the desktop's data, config and documents folders into it. That lets the results
 * be compared with fixed paths.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/options.h"
#include "app/project_dir.h"
#include "platform/errors.h"
#include "platform/ini_file.h"

namespace fs = std::filesystem;

namespace {

// Points the desktop's data and documents folders into a temporary home for the test.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home =
        fs::temp_directory_path() /
        ("qm_home_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // With XDG_DOCUMENTS_DIR unset, the documents folder resolves to HOME/Documents, which the
    // fallback checks below expect.
    unsetenv("XDG_DOCUMENTS_DIR");
  }
  void TearDown() override { fs::remove_all(home); }
  fs::path home;
};

TEST_F(DataFolderTest, FirstStartWithoutConfig) {
  TProjectDir dir;
  FindDataFolder(dir, "/usr/bin/quillmere");
  EXPECT_EQ(dir.DataDir, (home / "data").string() + "/Tarnwick/Quillmere/");
  EXPECT_TRUE(fs::is_directory(dir.DataDir));

  LoadOutputDir(dir);
  const std::string fallback = (home / "Documents").string() + "/Tarnwick/Quillmere/";
  EXPECT_EQ(dir.OutputDir, fallback);
  EXPECT_TRUE(fs::is_directory(fallback));
  EXPECT_EQ(TIniFile(dir.ConfigIniPath()).ReadString("Other", "ImageDir", ""), fallback);

  TOptions options;
  // SaveIndex is preset to a non-default value to show that loading without stored keys resets it
  // instead of leaving it alone.
  options.SaveIndex = 9;
  LoadOptions(dir.ConfigIniPath(), options);
  EXPECT_EQ(options, TOptions{});
  EXPECT_EQ(options.RenameStr, "0");
}

TEST_F(DataFolderTest, RememberedFolderAndDeletedFolder) {
  TProjectDir dir;
  FindDataFolder(dir, "/opt/q/quillmere");
  const fs::path out = home / "pictures out";
  fs::create_directories(out);
  TIniFile(dir.ConfigIniPath()).WriteString("Other", "ImageDir", out.string());
  LoadOutputDir(dir);
  // A trailing slash is added to the remembered folder.
  EXPECT_EQ(dir.OutputDir, out.string() + "/");

  fs::remove_all(out);
  LoadOutputDir(dir);
  // A remembered folder that no longer exists falls back to the documents folder, and the fallback
  // is written back as ImageDir.
  EXPECT_EQ(dir.OutputDir, (home / "Documents").string() + "/Tarnwick/Quillmere/");
  EXPECT_EQ(TIniFile(dir.ConfigIniPath()).ReadString("Other", "ImageDir", ""), dir.OutputDir);

  // The command-line tool reads without writing back.
  TIniFile(dir.ConfigIniPath()).WriteString("Other", "ImageDir", "/nonexistent/x");
  LoadOutputDir(dir, false);
  EXPECT_EQ(TIniFile(dir.ConfigIniPath()).ReadString("Other", "ImageDir", ""), "/nonexistent/x");
}

TEST_F(DataFolderTest, PortableProgramName) {
  for (const char* name : {"Project1.EXE", "project1"}) {
    SCOPED_TRACE(name);
    // Both spellings of the program name make its own folder the data folder; the name project2
    // does not.
    EXPECT_EQ(DataFolderFor((home / "bin" / name).string()), (home / "bin").string());
  }
  EXPECT_NE(DataFolderFor((home / "bin" / "project2").string()), (home / "bin").string());
}

TEST_F(DataFolderTest, OptionsRoundTripAndBadInteger) {
  const std::string ini = (home / "Config.ini").string();
  TOptions o;
  o.IncludeSub = true;
  o.SaveIndex = 2;
  o.RenameIndex = 1;
  o.RenameStr = "img";
  o.RenameNumCount = 2;
  o.RenameNumStart = 7;
  o.CheckUpdateOnStart = true;
  o.Format = 3;
  SaveOptions(ini, o);
  SaveFormatIndex(ini, o);
  TOptions loaded;
  LoadOptions(ini, loaded);
  LoadFormatIndex(ini, loaded);
  EXPECT_EQ(loaded, o);

  TIniFile(ini).WriteString("Config", "RenameIndex", "one");
  TOptions partial;
  EXPECT_THROW(LoadOptions(ini, partial), TConvertError);
  // The load stops at RenameIndex: keys read before it keep their new values, and keys after it
  // are never read.
  EXPECT_EQ(partial.SaveIndex, 2);    // read before the bad key
  EXPECT_EQ(partial.RenameStr, "0");  // not reached
}

}  // namespace

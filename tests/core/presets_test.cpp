/*
 * Tests filter presets, where a .filter file is paired with a .Config ini file holding the filter
 * list, the settings named in kFilterSettingKeys and the mark settings. SaveFilterSettings and
 * LoadFilterSettings work on a .Config file alone. SavePreset and LoadPreset move a whole
 * TPresetState of list, settings, mark and effect parameters. Other tests cover key order, missing
 * and malformed values, the cap on the filter count, case-insensitive keys, preset naming, the
 * Default delete guard and installing the default preset.
 */
#include "core/presets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/filter_catalogue.h"
#include "platform/errors.h"
#include "platform/ini_file.h"

namespace fs = std::filesystem;

namespace {

class PresetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qm_presets_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path dir;
};

TEST_F(PresetTest, RoundTripKeepsListSettingsAndEffects) {
  TFilterList filters;
  filters.Append("Gray", true);
  filters.Append("Resize*", false);
  filters.Append("not in catalogue", true);
  TFilterSettings settings;
  int n = 1;
  // Each integer setting gets a distinct value, -7, -14 and so on, so a key loaded into the wrong
  // field shows up. Entries with no integer member still advance n.
  for (const TFilterSettingKey& key : kFilterSettingKeys) {
    if (key.integer) settings.*key.integer = -n * 7;
    ++n;
  }
  // Gamma2 starts true, so turning it off checks that a bool setting round-trips as well.
  settings.Gamma2 = false;
  TMarkSettings mark;
  mark.Anchor = 5;
  TIPDialogParams effects;
  effects.WAVE_AMPLITUDE = 33;
  SavePreset(dir / "Mine.filter", TPresetState{filters, settings, mark, effects});

  TFilterList loadedList;
  TFilterSettings loadedSettings;
  TMarkSettings loadedMark;
  TIPDialogParams loadedEffects;
  TPresetState state{loadedList, loadedSettings, loadedMark, loadedEffects};
  LoadPreset(dir / "Mine.filter", state);
  // The caption outside the catalogue and the unticked Resize* both come back as saved.
  EXPECT_EQ(loadedList.Entries(), filters.Entries());
  EXPECT_EQ(loadedSettings, settings);
  EXPECT_EQ(loadedMark.Anchor, 5);
  EXPECT_EQ(loadedEffects.WAVE_AMPLITUDE, 33);
  // PresetNames lists the base names of the .filter files in the folder.
  EXPECT_EQ(PresetNames(dir), std::vector<std::string>{"Mine"});
}

TEST_F(PresetTest, ConfigKeysAreWrittenInOrder) {
  TFilterList filters;
  filters.Append("Gray", true);
  TMarkSettings mark;
  SaveFilterSettings(Path("a.Config"), filters, TFilterSettings{}, mark);
  const TIniFile ini(Path("a.Config"));
  const std::vector<std::string> keys = ini.ReadSection("Config");
  // There are three list keys for the single filter, FilterCount, FilterName0 and Filter0, then
  // the 24 setting names in table order.
  ASSERT_EQ(keys.size(), 3u + 24u);
  EXPECT_EQ(keys[0], "FilterCount");
  EXPECT_EQ(keys[1], "FilterName0");
  EXPECT_EQ(keys[2], "Filter0");
  for (size_t i = 0; i < kFilterSettingKeys.size(); ++i)
    EXPECT_EQ(keys[3 + i], kFilterSettingKeys[i].name);
  // Gamma's initial value is written as "10", and a true bool as "1".
  EXPECT_EQ(ini.ReadString("Config", "Gamma", ""), "10");
  EXPECT_EQ(ini.ReadString("Config", "Gamma1", ""), "1");
}

TEST_F(PresetTest, ShorterListLeavesOldKeysUnread) {
  TMarkSettings mark;
  TFilterList seven, five;
  for (int i = 0; i < 7; ++i) seven.Append("F" + std::to_string(i), true);
  for (int i = 0; i < 5; ++i) five.Append("G" + std::to_string(i), false);
  SaveFilterSettings(Path("p.Config"), seven, TFilterSettings{}, mark);
  // Saving five entries over seven rewrites FilterCount but leaves FilterName5 and FilterName6 in
  // the file. A load reads only as many entries as FilterCount says.
  SaveFilterSettings(Path("p.Config"), five, TFilterSettings{}, mark);
  const TIniFile ini(Path("p.Config"));
  EXPECT_EQ(ini.ReadString("Config", "FilterCount", ""), "5");
  EXPECT_EQ(ini.ReadString("Config", "FilterName6", ""), "F6");
  TFilterList loaded;
  TFilterSettings s;
  LoadFilterSettings(Path("p.Config"), loaded, s, mark);
  EXPECT_EQ(loaded.Count(), 5);
  EXPECT_EQ(loaded.Entry(4).caption, "G4");
}

TEST_F(PresetTest, MissingKeysAndFileReadAsZero) {
  Write(Path("two.Config"), "[Config]\r\nFilterCount=2\r\nFilterName0=Gray\r\nFilter0=1\r\n");
  TFilterList list;
  TFilterSettings s;
  TMarkSettings mark;
  LoadFilterSettings(Path("two.Config"), list, s, mark);
  ASSERT_EQ(list.Count(), 2);
  // Entry 1 has no keys, so its caption reads as the text "0" and it is unticked.
  EXPECT_EQ(list.Entry(1).caption, "0");
  EXPECT_FALSE(list.Entry(1).ticked);
  EXPECT_EQ(s.Gamma, 0);  // a missing key reads as 0, not as the initial 10
  EXPECT_EQ(s.resizeWidth, 0);
  EXPECT_FALSE(s.Gamma1);

  // A missing file acts like one with no keys: the count reads 0 and the list is emptied.
  LoadFilterSettings(Path("none.Config"), list, s, mark);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(PresetTest, BadIntegerStopsTheLoadWhereItIs) {
  Write(Path("bad.Config"),
        "[Config]\nFilterCount=1\nFilterName0=Gray\nFilter0=1\ncropNumber1=7\nresample=x1\n"
        "brightness=9\n");
  TFilterList list;
  list.Append("kept", true);
  TFilterSettings s;
  TMarkSettings mark;
  try {
    // Keys are read in table order, so the throw at resample leaves the settings half-updated:
    // cropNumber1 already holds 7, and brightness keeps its earlier value.
    LoadFilterSettings(Path("bad.Config"), list, s, mark);
    FAIL() << "no error";
  } catch (const TConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
  EXPECT_EQ(s.cropNumber1, 7);               // read before the bad key
  EXPECT_EQ(s.brightness, 0);                // after it: untouched
  EXPECT_EQ(list.Entry(0).caption, "kept");  // the list is rebuilt only after the settings

  Write(Path("badcount.Config"), "[Config]\nFilterCount=two\n");
  // A bad FilterCount throws after the list has been cleared, leaving it empty.
  EXPECT_THROW(LoadFilterSettings(Path("badcount.Config"), list, s, mark), TConvertError);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Notify());  // the notification comes back on after the error
}

TEST_F(PresetTest, HostileFilterCountIsBounded) {
  // The names are looked up once per entry: a file with many keys must not make that slow.
  std::string text = "[Config]\r\nFilterCount=2147483647\r\nFilterName1=Gray\r\nFilter1=1\r\n";
  for (int i = 0; i < 100000; ++i) text += "pad" + std::to_string(i) + "=0\r\n";
  text += "FilterName999=Mirror\r\nFilterName1000=Flip\r\n";
  Write(Path("huge.Config"), text);
  TFilterList list;
  TFilterSettings s;
  TMarkSettings mark;
  LoadFilterSettings(Path("huge.Config"), list, s, mark);
  // The count is capped at kMaxFilterCount. The only Mirror key is FilterName999, so the last kept
  // entry bearing that caption puts the cap at 1000, leaving FilterName1000 outside it. Entries
  // with no name key read as "0".
  ASSERT_EQ(list.Count(), kMaxFilterCount);
  EXPECT_EQ(list.Entry(0).caption, "0");
  EXPECT_EQ(list.Entry(1), (TFilterEntry{"Gray", true, false}));
  EXPECT_EQ(list.Entry(kMaxFilterCount - 1).caption, "Mirror");

  Write(Path("negative.Config"), "[Config]\r\nFilterCount=-5\r\nfiltername0=Gray\r\n");
  // A negative count yields an empty list.
  LoadFilterSettings(Path("negative.Config"), list, s, mark);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(PresetTest, KeysAreFoundWithoutLetterCaseAndFirstOccurrenceWins) {
  Write(Path("case.Config"),
        "[config]\r\nFILTERCOUNT=1\r\nfiltername0=Gray\r\nFilterName0=Mirror\r\n"
        "FILTER0=1\r\nGAMMA=12\r\n[Config]\r\nGamma=30\r\n");
  TFilterList list;
  TFilterSettings s;
  TMarkSettings mark;
  // Section and key names match in any letter case, and the first match wins. filtername0=Gray
  // beats the later FilterName0=Mirror, and GAMMA=12 in the first section beats Gamma=30 in the
  // second.
  LoadFilterSettings(Path("case.Config"), list, s, mark);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Entry(0), (TFilterEntry{"Gray", true, false}));
  EXPECT_EQ(s.Gamma, 12);
}

TEST_F(PresetTest, NamesSaveRuleAndDeleteGuard) {
  struct Case {
    const char* typed;
    const char* file;
  } cases[] = {
      {"My.Filter", "My.filter"}, {"My Filter", "My Filter.filter"}, {"a.b.c", "a.b.filter"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The last extension is replaced by ".filter": "My.Filter" gives "My.filter" and "a.b.c" gives
    // "a.b.filter". "My Filter", which has no dot, gets it appended.
    const auto path = PresetFilterPath(dir, c.typed);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename().string(), c.file);
  }
  EXPECT_EQ(PresetConfigPath(dir / "My.filter").filename().string(), "My.Config");
  // Empty names, path separators, ".." and a name that is only the extension give no path.
  for (const char* bad : {"", "../x", "a/b", ".filter", ".."}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(PresetFilterPath(dir, bad));
  }

  Write(Path("Default2.filter"), "");
  Write(Path("Default2.Config"), "");
  Write(Path(".hidden.filter"), "");
  Write(Path("Default.filter"), "");
  // Default cannot be deleted in any letter case; DeletePreset returns false and the file stays.
  for (const char* name : {"Default", "DEFAULT", "default"}) EXPECT_FALSE(DeletePreset(dir, name));
  EXPECT_TRUE(fs::exists(dir / "Default.filter"));
  // Names starting with a dot are not listed. Default is listed though it has no .Config file.
  auto names = PresetNames(dir);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Default", "Default2"}));
  // Deleting removes both the .filter file and its .Config companion.
  EXPECT_TRUE(DeletePreset(dir, "Default2"));
  EXPECT_FALSE(fs::exists(dir / "Default2.filter"));
  EXPECT_FALSE(fs::exists(dir / "Default2.Config"));
  EXPECT_TRUE(DeletePreset(dir, "Default2"));  // already gone: silent
}

TEST_F(PresetTest, DefaultPresetIsInstalledWhenMissing) {
  const fs::path filters = dir / "Filters";
  // The Filters folder does not exist yet; EnsureDefaultPreset must create it along with
  // Default.filter.
  EnsureDefaultPreset(filters);
  ASSERT_TRUE(fs::exists(filters / "Default.filter"));
  TFilterList list;
  TFilterSettings s;
  TMarkSettings mark;
  TIPDialogParams effects;
  TPresetState state{list, s, mark, effects};
  LoadPreset(filters / "Default.filter", state);
  // The default preset holds every catalogue caption in catalogue order, all unticked, with
  // initial settings.
  ASSERT_EQ(list.Count(), 33);
  for (int i = 0; i < 33; ++i) {
    EXPECT_EQ(list.Entry(i).caption, kFilterCatalogue[i]);
    EXPECT_FALSE(list.Entry(i).ticked);
  }
  EXPECT_EQ(s, TFilterSettings{});

  // An existing preset is never overwritten.
  TFilterList one;
  one.Append("Gray", true);
  // The list LoadPreset returns comes from Default.Config. Rewriting it with one entry shows
  // whether the second EnsureDefaultPreset call replaced the preset.
  SaveFilterSettings((filters / "Default.Config").string(), one, s, mark);
  EnsureDefaultPreset(filters);
  LoadPreset(filters / "Default.filter", state);
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace

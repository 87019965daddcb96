/*
 * Tests the list models behind the image and filter lists: moving selected entries, folder
 * scanning, list files, and the label and extension helpers. NumberedList builds entries "f0",
 * "f1", and so on, with chosen rows selected. Order turns a list into one string of numbers, so a
 * whole ordering is checked at once. The FolderScan fixture builds a throwaway folder tree for
 * each test, used for scans, link loops and list files that cannot be loaded.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/filter_catalogue.h"
#include "core/filter_list.h"
#include "core/image_list.h"
#include "io/format_registry.h"

namespace fs = std::filesystem;

namespace {

std::vector<int> SelectedPositions(const TImageList& list) {
  std::vector<int> out;
  for (int i = 0; i < list.Count(); ++i)
    if (list.Entry(i).selected) out.push_back(i);
  return out;
}

TImageList NumberedList(int count, std::initializer_list<int> selected) {
  TImageList list;
  for (int i = 0; i < count; ++i) list.Append("f" + std::to_string(i));
  for (int i : selected) list.SetSelected(i, true);
  return list;
}

std::string Order(const TImageList& list) {
  std::string s;
  // substr(1) drops the "f" prefix, so "f7" contributes "7 ".
  for (const auto& e : list.Entries()) s += e.source.substr(1) + " ";
  return s;
}

TEST(ImageListMove, Table) {
  struct Case {
    const char* name;
    int count;
    std::initializer_list<int> selected;
    TListMove move;
    const char* order;
  } cases[] = {
      {"top of 2 5 7", 10, {2, 5, 7}, TListMove::ToTop, "2 5 7 0 1 3 4 6 8 9 "},
      {"up of 0 and 1 swaps", 4, {0, 1}, TListMove::Up, "1 0 2 3 "},
      {"up of 1 and 2", 4, {1, 2}, TListMove::Up, "1 2 0 3 "},
      {"down of last stays", 4, {2, 3}, TListMove::Down, "0 1 3 2 "},
      {"bottom of 1 and 3", 5, {1, 3}, TListMove::ToBottom, "0 2 4 1 3 "},
      {"nothing selected", 3, {}, TListMove::ToTop, "0 1 2 "},
  };
  // Selected entries move as a block and keep their relative order. Blocks at an edge still change
  // the order: Up of {0, 1} gives 1 0 2 3 and Down of {2, 3} gives 0 1 3 2. With nothing selected
  // the list is unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageList list = NumberedList(c.count, c.selected);
    list.Move(c.move);
    EXPECT_EQ(Order(list), c.order);
  }
  // The selection travels with the moved entries: after ToTop of rows 2, 5 and 7 the selected rows
  // are 0, 1 and 2.
  TImageList list = NumberedList(10, {2, 5, 7});
  list.Move(TListMove::ToTop);
  EXPECT_EQ(SelectedPositions(list), (std::vector<int>{0, 1, 2}));
}

TEST(ImageListMove, MovedEntryLosesItsCells) {
  TImageList list = NumberedList(3, {2});
  list.Entry(2).output = "out.jpg";
  list.Entry(2).state = "Done";
  list.Entry(0).state = "kept";
  // Up swaps f2 with f1. The entry that moved loses its output and state, while row 0, which did
  // not move, keeps its state.
  list.Move(TListMove::Up);
  EXPECT_EQ(list.Entry(1).source, "f2");
  EXPECT_EQ(list.Entry(1).output, "");
  EXPECT_EQ(list.Entry(1).state, "");
  EXPECT_EQ(list.Entry(0).state, "kept");
}

TEST(FilterListMove, CarriesCaptionAndTickAndNotifiesTwice) {
  TFilterList list;
  list.Append("Gray", true);
  list.Append("Negative", false);
  list.Append("Blur*", false);
  list.SetSelected(0, true);
  std::vector<int> tickedSeen;
  // The callback records the ticked count at each notification, so the test can see the list while
  // the moved entry is out of it.
  list.SetOnChange([&] { tickedSeen.push_back(list.TickedCount()); });
  list.Move(TListMove::ToBottom);
  // The moved entry keeps its caption, its tick and its selection.
  EXPECT_EQ(list.Entry(2), (TFilterEntry{"Gray", true, true}));
  EXPECT_EQ(list.Entry(0).caption, "Negative");
  // The tick disappears while the entry is out and comes back at its new place.
  ASSERT_FALSE(tickedSeen.empty());
  EXPECT_EQ(tickedSeen.front(), 0);
  EXPECT_EQ(tickedSeen.back(), 1);
}

class FolderScan : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the random seed and the test name, so tests and runs do not share a
    // folder; remove_all clears anything left over.
    root = fs::temp_directory_path() /
           ("qm_scan_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "2014.06");
    fs::create_directories(root / "sub");
    // a.JPG checks that an upper-case extension matches; b.txt and noext must be skipped.
    Touch(root / "a.JPG");
    Touch(root / "b.txt");
    Touch(root / "2014.06" / "c.jpg");
    Touch(root / "sub" / "d.tiff");
    Touch(root / "noext");
  }
  void TearDown() override { fs::remove_all(root); }
  static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
  fs::path root;
};

TEST_F(FolderScan, ExtensionsAndSubfolderRule) {
  TImageList flat;
  // Without subfolders only the top-level a.JPG is listed, as a full path.
  flat.AddFolderImages(root, false);
  ASSERT_EQ(flat.Count(), 1);
  EXPECT_EQ(flat.Entry(0).source, root.string() + "/a.JPG");

  TImageList deep;
  deep.AddFolderImages(root, true);
  std::vector<std::string> names;
  for (const auto& e : deep.Entries()) names.push_back(fs::path(e.source).filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.JPG", "d.tiff"}));  // "2014.06" is not entered

  deep.AddFolderImages(root, true);  // the same folder twice lists its images twice
  EXPECT_EQ(deep.Count(), 4);

  TImageList missing;
  // A folder that does not exist leaves the list empty without throwing.
  missing.AddFolderImages(root / "nope", true);
  EXPECT_TRUE(missing.IsEmpty());
}

// Links back up the tree or to themselves are not followed into folders already scanned, so a
// loop ends; a link to a folder outside the scan is followed once.
TEST_F(FolderScan, LinkLoopsEndAndEachFolderIsScannedOnce) {
  // The outside folder sits beside root, not inside it, so TearDown would not remove it; it is
  // cleared before and after the test.
  const fs::path outside = root.string() + "_outside";
  fs::remove_all(outside);
  fs::create_directories(outside);
  Touch(outside / "e.png");
  fs::create_directory_symlink(root, root / "sub" / "up");
  fs::create_directory_symlink(root / "sub", root / "sub" / "self");
  fs::create_directory_symlink(outside, root / "sub" / "away");
  // Both away and away2 lead to the same outside folder, yet e.png must appear only once.
  fs::create_directory_symlink(outside, root / "away2");
  TImageList list;
  list.AddFolderImages(root, true);
  std::vector<std::string> names;
  for (const auto& e : list.Entries()) names.push_back(fs::path(e.source).filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.JPG", "d.tiff", "e.png"}));
  fs::remove_all(outside);
}

TEST_F(FolderScan, ListFileRoundTripKeepsEmptyLines) {
  TImageList list;
  list.Append("/x/one.jpg");
  list.Append("");
  list.Append("/y/two words.png");
  list.Entry(0).state = "Done";
  const fs::path file = root / "list.quib";
  list.SaveToFile(file);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only each source is written, one per line with CRLF. The empty entry stays as an empty line
  // and the Done state is dropped.
  EXPECT_EQ(bytes, "/x/one.jpg\r\n\r\n/y/two words.png\r\n");

  TImageList loaded;
  loaded.Append("old");
  // Loading replaces the "old" entry; loaded entries have empty output and state and are not
  // selected.
  loaded.LoadFromFile(file);
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded.Entry(0), (TImageEntry{"/x/one.jpg", "", "", false}));
  EXPECT_EQ(loaded.Entry(1).source, "");
  EXPECT_EQ(loaded.Entry(2).source, "/y/two words.png");

  std::ofstream(root / "lf.quib", std::ios::binary) << "a\nb";
  // Bare LF endings split lines too, and a last line with no ending still counts: "a\nb" gives two
  // entries.
  loaded.LoadFromFile(root / "lf.quib");
  EXPECT_EQ(loaded.Count(), 2);
  EXPECT_THROW(loaded.LoadFromFile(root / "missing.quib"), std::runtime_error);
}

TEST_F(FolderScan, UnusableListFilesFailCleanlyAndKeepTheList) {
  // A FIFO would block a plain open forever; a folder opens but reads as nothing; a file of
  // empty lines turns every byte into an entry.
  ASSERT_EQ(::mkfifo((root / "pipe.quib").c_str(), 0600), 0);
  std::ofstream(root / "lines.quib", std::ios::binary)
      << std::string(TImageList::kMaxListEntries + 1, '\n');
  std::ofstream(root / "full.quib", std::ios::binary)
      << std::string(TImageList::kMaxListEntries, '\n');
  for (const char* name : {"pipe.quib", "sub", "lines.quib"}) {
    SCOPED_TRACE(name);
    TImageList list;
    list.Append("kept");
    try {
      list.LoadFromFile(root / name);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      // rfind from position 0 only matches at the start, so this checks that the message begins
      // with the quoted path.
      EXPECT_EQ(
          std::string(e.what()).rfind("Cannot open file \"" + (root / name).string() + "\". ", 0),
          0u)
          << e.what();
    }
    // A failed load leaves the earlier entry in place.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Entry(0).source, "kept");
  }
  TImageList full;
  full.LoadFromFile(root / "full.quib");
  EXPECT_EQ(full.Count(), static_cast<int>(TImageList::kMaxListEntries));
}

TEST(ListTexts, CountLabelExtensionsAndSettingsMark) {
  // Zero has its own wording; every other count, 1 included, uses "n Files in List".
  EXPECT_EQ(FileCountLabelText(0), "No Files in List");
  EXPECT_EQ(FileCountLabelText(1), "1 Files in List");
  EXPECT_EQ(FileCountLabelText(12), "12 Files in List");
  // The extension comes from the file name only, so the dot in the "a.b" folder is ignored, and it
  // is returned lower-case with its dot.
  EXPECT_EQ(IEExtractExtension("/a.b/archive.tar.GIF"), ".gif");
  EXPECT_EQ(IEExtractExtension("/a.b/noext"), "");
  EXPECT_TRUE(IsFolderScanExtension(".psd"));
  EXPECT_FALSE(IsFolderScanExtension(".dcm"));  // readable, but not scanned
  EXPECT_TRUE(IsDropExtension(".gif"));
  EXPECT_FALSE(IsDropExtension(".tif"));
  // "Crop*" has settings; "Gray" and the empty caption do not.
  EXPECT_TRUE(HasSettings("Crop*"));
  EXPECT_FALSE(HasSettings("Gray"));
  EXPECT_FALSE(HasSettings(""));
}

}  // namespace

// Watermark settings: the INI layout, the reading and limiting rules, and the picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "io/image_io.h"
#include "platform/errors.h"
#include "platform/ini_file.h"
#include "watermark/mark_settings.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own empty folder under the system temp directory and deletes it
// again afterwards, so settings files never leak from one test into another.
class MarkSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the run's random seed with the test name, so each test of a run gets a
    // different folder; the remove_all before create_directories clears anything left from an
    // earlier run with the same seed.
    m_dir = fs::temp_directory_path() /
            ("qm_mark_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  // A record whose every field differs from what a missing file reads as.
  static void Distinct(TMarkSettings& s) {
    // Six families make indexes 0 to 5 valid, which is why FontName=5 reads back as 5 and
    // FontName=6 as -1 in the reading-rule cases.
    s.FontFamilies = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"};
    // Anchor 4, FontStyle 6 and FontAlign 2 are also what the reading rules leave in place when
    // the file holds an out-of-range value for those keys.
    s.Anchor = 4;
    s.SinglePlacement = true;
    // The steps and sizes are kept as text; they only have to be integers when the record is
    // saved.
    s.StepX = "7";
    s.StepY = "-8";
    s.TextEnabled = true;
    s.Text = "Mark";
    s.FontIndex = 3;
    s.FontSize = "24";
    s.FontStyle = 6;
    s.FontAlign = 2;
    s.FontColor = 0x00112233;
    s.TextOpacity = 40;
    s.TextSide = 3;
    s.ImageEnabled = true;
    s.FileName = "none.png";
    s.ImageSize = 150;
    s.ImageOpacity = 60;
    s.FrameEnabled = true;
    s.BorderSize = "3";
    s.BorderColor = 0x00445566;
    s.Background = 0x00778899;
    s.FrameOpacity = 70;
  }

  fs::path m_dir;
};

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Sections and keys are written in a fixed order with CR LF line ends, and the colours go out as
// decimal numbers: 0x00112233 is 1122867 and 0x00445566 is 4478310.
TEST_F(MarkSettingsTest, SavedKeysInTheirOrder) {
  TMarkSettings s;
  Distinct(s);
  // A leading zero does not survive the save, because the value goes through an integer
  // conversion: "-08" is written as Y=-8.
  s.StepY = "-08";  // saved as the number it converts to
  s.SaveMarkSettings(Path("a.Config"));
  EXPECT_EQ(s.SettingsPath, Path("a.Config"));
  EXPECT_EQ(ReadAll(Path("a.Config")),
            "[Other]\r\nWaterMark=1\r\n"
            "[Position]\r\nPosition=4\r\nSingle=1\r\nX=7\r\nY=-8\r\n"
            "[Text]\r\nEnabled=1\r\nText=Mark\r\nFontName=3\r\nFontSize=24\r\nFontStyle=6\r\n"
            "FontAlign=2\r\nFontColor=1122867\r\nOpacity=40\r\n"
            "[Image]\r\nEnabled=1\r\nFileName=none.png\r\nSize=150\r\nPosition=3\r\nOpacity=60\r\n"
            "[Frame]\r\nEnabled=1\r\nBorderSize=3\r\nBorderColor=4478310\r\nBackground=7833753\r\n"
            "Opacity=70\r\n");
}

TEST_F(MarkSettingsTest, SaveKeepsOtherSectionsAndLoadGivesEveryFieldBack) {
  {
    TIniFile ini(Path("p.Config"));
    // The inner scope ends this TIniFile before SaveMarkSettings opens the same file.
    ini.WriteString("Config", "FilterCount", "3");
  }
  TMarkSettings s;
  Distinct(s);
  s.Text = "first\r\nsecond";
  s.SaveMarkSettings(Path("p.Config"));
  EXPECT_EQ(TIniFile(Path("p.Config")).ReadString("Config", "FilterCount", ""), "3");

  TMarkSettings t;
  // The font index is checked against this list while loading, so t needs the same families for
  // FontIndex 3 to come back.
  t.FontFamilies = s.FontFamilies;
  t.LoadMarkSettings(Path("p.Config"));
  EXPECT_EQ(t.SettingsPath, Path("p.Config"));
  EXPECT_EQ(t.Anchor, s.Anchor);
  EXPECT_EQ(t.SinglePlacement, s.SinglePlacement);
  EXPECT_EQ(t.StepX, s.StepX);
  EXPECT_EQ(t.StepY, s.StepY);
  EXPECT_EQ(t.TextEnabled, s.TextEnabled);
  EXPECT_EQ(t.Text, "first");  // an INI value ends at the end of its line
  EXPECT_EQ(t.FontIndex, s.FontIndex);
  EXPECT_EQ(t.FontSize, s.FontSize);
  EXPECT_EQ(t.FontStyle, s.FontStyle);
  EXPECT_EQ(t.FontAlign, s.FontAlign);
  EXPECT_EQ(t.FontColor, s.FontColor);
  EXPECT_EQ(t.TextOpacity, s.TextOpacity);
  EXPECT_EQ(t.TextSide, s.TextSide);
  EXPECT_EQ(t.ImageEnabled, s.ImageEnabled);
  EXPECT_EQ(t.FileName, s.FileName);
  EXPECT_EQ(t.ImageSize, s.ImageSize);
  EXPECT_EQ(t.ImageOpacity, s.ImageOpacity);
  EXPECT_EQ(t.FrameEnabled, s.FrameEnabled);
  EXPECT_EQ(t.BorderSize, s.BorderSize);
  EXPECT_EQ(t.BorderColor, s.BorderColor);
  EXPECT_EQ(t.Background, s.Background);
  EXPECT_EQ(t.FrameOpacity, s.FrameOpacity);
}

// Every key is read as zero, and then the limits apply: ImageSize 0 is raised to its minimum of
// 10, FontAlign 0 keeps the 2 set by Distinct, and FileName "0" names no file, so Picture keeps
// its 330-pixel width.
TEST_F(MarkSettingsTest, MissingFileReadsAsZeroes) {
  TMarkSettings s;
  Distinct(s);
  s.LoadMarkSettings(Path("missing.Config"));
  // Loading only reads; it does not create the file.
  EXPECT_FALSE(fs::exists(Path("missing.Config")));
  EXPECT_EQ(s.Anchor, 0);
  EXPECT_FALSE(s.SinglePlacement);  // tiling
  EXPECT_EQ(s.StepX, "0");
  EXPECT_EQ(s.StepY, "0");
  EXPECT_FALSE(s.TextEnabled);
  EXPECT_EQ(s.Text, "0");
  EXPECT_EQ(s.FontIndex, 0);  // the first font of the list
  EXPECT_EQ(s.FontSize, "0");
  EXPECT_EQ(s.FontStyle, 0);
  EXPECT_EQ(s.FontAlign, 2);  // 0 leaves the alignment as it was
  EXPECT_EQ(s.FontColor, 0);
  EXPECT_EQ(s.TextOpacity, 0);
  EXPECT_EQ(s.TextSide, 0);
  EXPECT_FALSE(s.ImageEnabled);
  EXPECT_EQ(s.FileName, "0");
  EXPECT_EQ(s.Picture.Width(), 330);  // no file "0": the picture stays
  EXPECT_EQ(s.ImageSize, 10);
  EXPECT_EQ(s.ImageOpacity, 0);
  EXPECT_FALSE(s.FrameEnabled);
  EXPECT_EQ(s.BorderSize, "0");
  EXPECT_EQ(s.BorderColor, 0);
  EXPECT_EQ(s.Background, 0);
  EXPECT_EQ(s.FrameOpacity, 0);
}

// Each case saves the Distinct record, overwrites one key and loads again. Some values are clamped
// (FontSize 101 to 100, ImageSize 5 to 10), some are ignored and keep the saved value (Anchor 9
// leaves 4), and an out-of-range font index or image position gives -1. BorderSize is read as text
// without a check.
TEST_F(MarkSettingsTest, ReadingRulesLimitOrIgnoreValues) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
    std::string (*field)(const TMarkSettings&);
    const char* expected;
  } cases[] = {
      {"Position", "Position", "9", [](auto& s) { return std::to_string(s.Anchor); }, "4"},
      {"Position", "Position", "-1", [](auto& s) { return std::to_string(s.Anchor); }, "4"},
      {"Position", "Position", "0", [](auto& s) { return std::to_string(s.Anchor); }, "0"},
      {"Position", "X", "500", [](auto& s) { return s.StepX; }, "500"},
      {"Position", "Y", "-12345", [](auto& s) { return s.StepY; }, "-12345"},
      {"Text", "FontName", "5", [](auto& s) { return std::to_string(s.FontIndex); }, "5"},
      {"Text", "FontName", "6", [](auto& s) { return std::to_string(s.FontIndex); }, "-1"},
      {"Text", "FontSize", "101", [](auto& s) { return s.FontSize; }, "100"},
      {"Text", "FontSize", "-3", [](auto& s) { return s.FontSize; }, "0"},
      {"Text", "FontStyle", "5", [](auto& s) { return std::to_string(s.FontStyle); }, "5"},
      {"Text", "FontStyle", "8", [](auto& s) { return std::to_string(s.FontStyle); }, "6"},
      {"Text", "FontAlign", "3", [](auto& s) { return std::to_string(s.FontAlign); }, "3"},
      {"Text", "FontAlign", "4", [](auto& s) { return std::to_string(s.FontAlign); }, "2"},
      {"Text", "Opacity", "150", [](auto& s) { return std::to_string(s.TextOpacity); }, "100"},
      {"Image", "Size", "500", [](auto& s) { return std::to_string(s.ImageSize); }, "300"},
      {"Image", "Size", "5", [](auto& s) { return std::to_string(s.ImageSize); }, "10"},
      {"Image", "Position", "4", [](auto& s) { return std::to_string(s.TextSide); }, "-1"},
      {"Image", "Opacity", "-1", [](auto& s) { return std::to_string(s.ImageOpacity); }, "0"},
      {"Frame", "Opacity", "150", [](auto& s) { return std::to_string(s.FrameOpacity); }, "100"},
      {"Frame", "BorderSize", "wide", [](auto& s) { return s.BorderSize; }, "wide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.section << "/" << c.key << "=" << c.value);
    TMarkSettings s;
    Distinct(s);
    s.SaveMarkSettings(Path("r.Config"));
    // Only the key under test changes; every other key still holds the value that Distinct saved.
    TIniFile(Path("r.Config")).WriteString(c.section, c.key, c.value);
    s.LoadMarkSettings(Path("r.Config"));
    EXPECT_EQ(c.field(s), c.expected);
  }
}

// Keys are read in file order. The first value that is not an integer throws TConvertError, so
// fields read before that key already hold new values and every field from that key on keeps its
// old value.
TEST_F(MarkSettingsTest, TextThatIsNotAnIntegerStopsTheLoadAtThatKey) {
  TMarkSettings s;
  Distinct(s);
  {
    TIniFile ini(Path("bad.Config"));
    ini.WriteString("Position", "Position", "1");
    ini.WriteString("Position", "Single", "1");
    ini.WriteString("Position", "X", "12px");
    ini.WriteString("Position", "Y", "99");
    ini.WriteString("Text", "Enabled", "0");
  }
  // Setting this to false first shows that Single=1 was really read before X failed.
  s.SinglePlacement = false;
  try {
    s.LoadMarkSettings(Path("bad.Config"));
    ADD_FAILURE() << "no error";
  } catch (const TConvertError& e) {
    EXPECT_STREQ(e.what(), "'12px' is not a valid integer value");
  }
  EXPECT_EQ(s.Anchor, 1);  // read before the bad key
  EXPECT_TRUE(s.SinglePlacement);
  EXPECT_EQ(s.StepX, "7");  // from the bad key on, nothing changed
  EXPECT_EQ(s.StepY, "-8");
  EXPECT_TRUE(s.TextEnabled);
}

// The integer conversion is checked before anything is written, so a bad BorderSize leaves no file
// behind. A path into a folder that does not exist fails with TFileError instead, and the message
// names the path.
TEST_F(MarkSettingsTest, SaveFailures) {
  TMarkSettings s;
  Distinct(s);
  s.BorderSize = "wide";
  try {
    s.SaveMarkSettings(Path("c.Config"));
    ADD_FAILURE() << "no error";
  } catch (const TConvertError& e) {
    EXPECT_STREQ(e.what(), "'wide' is not a valid integer value");
  }
  EXPECT_FALSE(fs::exists(Path("c.Config")));  // nothing written

  s.BorderSize = "2";
  const std::string nowhere = Path("no/such/folder/d.Config");
  try {
    s.SaveMarkSettings(nowhere);
    ADD_FAILURE() << "no error";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + nowhere);
  }
}

// The picture named by FileName is loaded while the settings are read. A file that cannot be
// decoded ("BM" followed by text) or that is absent leaves the 330-pixel default picture in place,
// and neither stops the rest of the load.
TEST_F(MarkSettingsTest, PictureFromTheNamedFile) {
  // A 4 x 3 picture without alpha, written by our own writer.
  {
    TIEBitmap bmp(4, 3, ie24RGB);
    bmp.Fill(0x00336699);
    TImageIO io(bmp);
    io.SaveToFile(Path("pic.bmp"));
    ASSERT_FALSE(io.Aborted());
  }
  std::ofstream(Path("broken.bmp"), std::ios::binary) << "BM not really a bitmap";

  const struct {
    const char* file;
    int width;
  } cases[] = {{"pic.bmp", 4}, {"broken.bmp", 330}, {"absent.bmp", 330}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TMarkSettings s;
    Distinct(s);
    s.FileName = Path(c.file);
    s.SaveMarkSettings(Path("pic.Config"));
    TMarkSettings t;
    t.LoadMarkSettings(Path("pic.Config"));
    EXPECT_EQ(t.FrameOpacity, 70);  // the load went on after the picture
    ASSERT_EQ(t.Picture.Width(), c.width);
    // The loaded picture always has an alpha plane, even when the file has none; for pic.bmp it is
    // 255 at the pixel checked below.
    ASSERT_TRUE(t.Picture.HasAlphaChannel());
    EXPECT_EQ(t.Picture.PixelFormat(), ie24RGB);
    if (c.width == 4) {
      EXPECT_EQ(t.Picture.GetPixels_ie24RGB(3, 2), (TRGB{0x33, 0x66, 0x99}));
      EXPECT_EQ(t.Picture.AlphaChannelOrNull()->GetPixels_ie8(3, 2), 255);
    }
  }
}

}  // namespace

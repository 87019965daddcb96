/*
 * Tests the binary form of TIPDialogParams: 207 bytes of fields, a 4-byte selection length at
 * offset 207, then that many selection bytes. The offsets the tests expect come from FieldWidths,
 * and small helpers read and write little-endian values at those offsets. The cases cover the
 * defaults, round trips, a file cut at every length, selection lengths that disagree with the
 * file, non-finite reals, the FFT setters, reset, and the file functions with their error texts.
 * The fixture gives each process its own temporary folder and removes it before and after each
 * test.
 */
#include "io/ip_dialog_params.h"

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace fs = std::filesystem;

namespace {

int32_t I32At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                              (static_cast<uint32_t>(b[at + 3]) << 24));
}

double F64At(const std::vector<uint8_t>& b, size_t at) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(b[at + i]) << (8 * i);
  // The 8 bytes are put together little-endian and reinterpreted as a double, bit for bit.
  return std::bit_cast<double>(bits);
}

void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  // Stores v little-endian, lowest byte first.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Byte widths of the stored fields in file order, written out from the layout table, so the
// tests check the code against the layout rather than against itself.
std::vector<size_t> FieldWidths() {
  std::vector<size_t> w;
  // Appends count fields of the given width; the widths add up to 207, and the running offsets put
  // for example LENS_REF at 136 and FFT_LEFT at 190.
  auto add = [&](size_t width, int count) { w.insert(w.end(), static_cast<size_t>(count), width); };
  add(4, 11);  // contrast, HSV, HSL, RGB
  add(4, 10);  // kernel and divisor
  add(3, 4);   // equalisation colours
  add(4, 4);   // bump map rectangle
  add(3, 1);   // bump map colour
  add(4, 1);   // source quantity
  add(1, 1);   // BUMPMAP_AUTO
  add(4, 4);   // lens rectangle
  add(8, 1);   // LENS_REF
  add(1, 1);   // LENS_AUTO
  add(4, 3);   // wave
  add(1, 1);   // WAVE_REFLECT
  add(4, 2);   // morph
  add(8, 2);   // rotate, gamma
  add(4, 2);   // sharpen
  add(4, 4);   // FFT rectangle
  add(1, 1);   // FFT_GRAYSCALE
  return w;
}

// Every field away from its default, with bytes that differ from the defaults in every position.
TIPDialogParams Filled() {
  TIPDialogParams p;
  // Values such as 0x01020304 make the bytes of a field differ from one another, so a field read
  // from the wrong offset shows up.
  p.CONTRAST_CONTRAST = 0x01020304;
  p.CONTRAST_BRIGHTNESS = -20;
  p.HSV_H = 1;
  p.HSV_S = 2;
  p.HSV_V = 3;
  p.HSL_H = 4;
  p.HSL_S = 5;
  p.HSL_L = 6;
  p.RGB_R = 7;
  p.RGB_G = 8;
  p.RGB_B = 0x11223344;
  p.USERFILTER_VALUES = {0x01010101, -1, 2, 3, 9, 5, 6, 7, -8};
  p.USERFILTER_DIVISOR = 16;
  p.EQUALIZATION_THRESHOLDDOWN = TRGB{1, 2, 3};
  p.EQUALIZATION_THRESHOLDUP = TRGB{4, 5, 6};
  p.EQUALIZATION_EQDOWN = TRGB{7, 8, 9};
  p.EQUALIZATION_EQUP = TRGB{10, 11, 12};
  p.BUMPMAP_LEFT = 10;
  p.BUMPMAP_TOP = 20;
  p.BUMPMAP_WIDTH = 300;
  p.BUMPMAP_HEIGHT = 400;
  p.BUMPMAP_COL = TRGB{13, 14, 15};
  p.BUMPMAP_SRC = 50;
  p.BUMPMAP_AUTO = false;
  p.LENS_LEFT = 5;
  p.LENS_TOP = 6;
  p.LENS_WIDTH = 70;
  p.LENS_HEIGHT = 80;
  p.LENS_REF = 2.5;
  p.LENS_AUTO = false;
  p.WAVE_AMPLITUDE = 3;
  p.WAVE_WAVELENGTH = 4;
  p.WAVE_PHASE = 90;
  p.WAVE_REFLECT = true;
  p.MORPH_FILTER = 2;
  p.MORPH_WINSIZE = 5;
  p.ROTATE_ANGLE = 12.5;
  p.GAMMACORRECTION_VALUE = 2.2;
  p.SHARPEN_SHARPEN = 3;
  p.SHARPEN_SIZE = 7;
  p.SetFFT_Left(1);
  p.SetFFT_Top(2);
  p.SetFFT_Right(3);
  p.SetFFT_Bottom(4);
  p.FFT_GRAYSCALE = false;
  return p;
}

}  // namespace

TEST(IPDialogParamsTest, DefaultsGive211Bytes) {
  const std::vector<uint8_t> b = TIPDialogParams().SaveToBytes();
  ASSERT_EQ(b.size(), 211u);
  size_t fields = 0;
  for (size_t w : FieldWidths()) fields += w;
  EXPECT_EQ(fields, 207u);
  // The kernel starts after the 44 bytes of the first eleven fields; its fifth entry, the centre,
  // is at 44 + 16 = 60.
  EXPECT_EQ(I32At(b, 44 + 4 * 4), 1);  // kernel centre
  EXPECT_EQ(I32At(b, 80), 0);          // divisor
  EXPECT_EQ(b[84 + 3], 255);           // EQUALIZATION_THRESHOLDUP blue
  EXPECT_EQ(I32At(b, 104), 150);       // BUMPMAP_WIDTH
  EXPECT_EQ(F64At(b, 136), 1.7);       // LENS_REF
  EXPECT_EQ(I32At(b, 190), -1);        // FFT_LEFT
  EXPECT_EQ(b[206], 1);                // FFT_GRAYSCALE
  // With no selection the length at offset 207 is 0, and 207 + 4 gives the 211 bytes.
  EXPECT_EQ(I32At(b, 207), 0);         // no FFT selection data
}

TEST(IPDialogParamsTest, RoundTripWithSelectionData) {
  TIPDialogParams p = Filled();
  p.SetFFTSelection({9, 8, 7, 6, 5});
  const std::vector<uint8_t> bytes = p.SaveToBytes();
  // 211 bytes of fields and length, plus five selection bytes.
  EXPECT_EQ(bytes.size(), 211u + 5);
  TIPDialogParams loaded;
  ASSERT_TRUE(loaded.LoadFromBytes(bytes));
  EXPECT_EQ(loaded, p);
  EXPECT_EQ(loaded.FFTSelection(), (std::vector<uint8_t>{9, 8, 7, 6, 5}));
}

TEST(IPDialogParamsTest, A44ByteFileChangesOnlyTheFirstElevenFields) {
  const std::vector<uint8_t> full = Filled().SaveToBytes();
  TIPDialogParams p;
  // A 44-byte prefix holds exactly the first eleven 4-byte fields; every later field must keep its
  // default.
  ASSERT_TRUE(p.LoadFromBytes(std::span(full.data(), 44)));
  TIPDialogParams expected;
  const TIPDialogParams f = Filled();
  expected.CONTRAST_CONTRAST = f.CONTRAST_CONTRAST;
  expected.CONTRAST_BRIGHTNESS = f.CONTRAST_BRIGHTNESS;
  expected.HSV_H = f.HSV_H;
  expected.HSV_S = f.HSV_S;
  expected.HSV_V = f.HSV_V;
  expected.HSL_H = f.HSL_H;
  expected.HSL_S = f.HSL_S;
  expected.HSL_L = f.HSL_L;
  expected.RGB_R = f.RGB_R;
  expected.RGB_G = f.RGB_G;
  expected.RGB_B = f.RGB_B;
  EXPECT_EQ(p, expected);
}

TEST(IPDialogParamsTest, FileEndingAfterGrayScaleEmptiesTheSelectionData) {
  const std::vector<uint8_t> full = Filled().SaveToBytes();
  TIPDialogParams p;
  p.SetFFTSelection({1, 2, 3});
  // 207 bytes end right after FFT_GRAYSCALE, before the length; the load still succeeds, and the
  // selection set before is cleared rather than kept.
  ASSERT_TRUE(p.LoadFromBytes(std::span(full.data(), 207)));
  EXPECT_TRUE(p.FFTSelection().empty());
  EXPECT_EQ(p, Filled());
}

TEST(IPDialogParamsTest, EveryTruncationKeepsWholeFieldsOnlyOrFailsOnShortSelectionData) {
  TIPDialogParams source = Filled();
  source.SetFFTSelection({1, 2, 3, 4, 5, 6});
  const std::vector<uint8_t> full = source.SaveToBytes();
  const std::vector<uint8_t> defaults = TIPDialogParams().SaveToBytes();
  const std::vector<size_t> widths = FieldWidths();
  for (size_t len = 0; len < full.size(); ++len) {
    SCOPED_TRACE(len);
    TIPDialogParams p;
    // A selection set beforehand shows whether a short load clears it and whether a refused load
    // leaves it.
    p.SetFFTSelection({42});
    const TIPDialogParams before = p;
    const bool ok = p.LoadFromBytes(std::span(full.data(), len));
    // Lengths 211 to 216 include the stored length 6 but fewer than six selection bytes.
    if (len >= 211) {
      // The length was read but the data is short: refused, nothing changed.
      EXPECT_FALSE(ok);
      EXPECT_EQ(p, before);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_TRUE(p.FFTSelection().empty());
    // Fields wholly inside the prefix come from the file, the rest keep their defaults.
    size_t whole = 0;
    // Adds up the fields that fit wholly in the prefix: for len = 50 that is 44 + 4 = 48, since
    // the next field would end at 52.
    for (size_t w : widths) {
      if (whole + w > len) break;
      whole += w;
    }
    const std::vector<uint8_t> got = p.SaveToBytes();
    // Saving again checks the fields in their stored form: bytes of whole fields match the file,
    // the rest up to 207 match the defaults.
    EXPECT_TRUE(
        std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(whole), full.begin()));
    EXPECT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(whole), got.begin() + 207,
                           defaults.begin() + static_cast<std::ptrdiff_t>(whole)));
  }
}

TEST(IPDialogParamsTest, SelectionLengthsAreCheckedAgainstTheFile) {
  struct Case {
    const char* name;
    int32_t length;
    bool ok;
    size_t selection;
  } cases[] = {
      {"huge", 0x7FFFFFFF, false, 0},
      {"one more than present", 3, false, 0},
      {"negative", -7, true, 0},
      {"exact", 2, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case stores its length at offset 207 and then appends two bytes, so only lengths up to
    // 2 fit the data.
    std::vector<uint8_t> bytes = Filled().SaveToBytes();
    PutI32(bytes, 207, c.length);
    bytes.push_back(0xAA);
    bytes.push_back(0xBB);
    TIPDialogParams p;
    EXPECT_EQ(p.LoadFromBytes(bytes), c.ok);
    if (c.ok) {
      EXPECT_EQ(p.FFTSelection().size(), c.selection);
      EXPECT_EQ(p.LENS_REF, 2.5);
    } else {
      // The object is fresh, so matching the defaults shows that a refused load takes none of the
      // fields before the length either.
      EXPECT_EQ(p, TIPDialogParams());
    }
  }
}

TEST(IPDialogParamsTest, NonFiniteRealsAreNotTaken) {
  std::vector<uint8_t> bytes = Filled().SaveToBytes();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const uint64_t bits = std::bit_cast<uint64_t>(nan);
  // Puts a NaN over LENS_REF at offset 136.
  for (int i = 0; i < 8; ++i) bytes[136 + i] = static_cast<uint8_t>(bits >> (8 * i));
  TIPDialogParams p;
  ASSERT_TRUE(p.LoadFromBytes(bytes));
  // The NaN is not taken and LENS_REF keeps its prior value, the default 1.7, yet the load as a
  // whole succeeds.
  EXPECT_EQ(p.LENS_REF, 1.7);
  EXPECT_EQ(p.ROTATE_ANGLE, 12.5);  // later fields still read
}

TEST(IPDialogParamsTest, FftSettersEmptyTheSelectionData) {
  const std::function<void(TIPDialogParams&)> setters[] = {
      [](TIPDialogParams& p) { p.SetFFT_Left(5); },
      [](TIPDialogParams& p) { p.SetFFT_Top(5); },
      [](TIPDialogParams& p) { p.SetFFT_Right(5); },
      [](TIPDialogParams& p) { p.SetFFT_Bottom(5); },
  };
  int i = 0;
  for (const auto& set : setters) {
    SCOPED_TRACE(i++);
    TIPDialogParams p;
    p.SetFFTSelection({1, 2});
    set(p);
    EXPECT_TRUE(p.FFTSelection().empty());
    // Only the side that was set is 5; the other three keep their default -1, so the sum is 5 - 3
    // = 2.
    EXPECT_EQ(p.FFT_LEFT() + p.FFT_TOP() + p.FFT_RIGHT() + p.FFT_BOTTOM(), 5 - 3);
  }
}

TEST(IPDialogParamsTest, SetDefaultParamsResetsEverything) {
  TIPDialogParams p = Filled();
  p.SetFFTSelection({1});
  p.SetDefaultParams();
  EXPECT_EQ(p, TIPDialogParams());
  // Checks directly two defaults that are not zero: the kernel centre 1 and FFT_LEFT -1.
  EXPECT_EQ(p.USERFILTER_VALUES[4], 1);
  EXPECT_EQ(p.FFT_LEFT(), -1);
}

class IPDialogParamsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes running at the same time apart.
    m_dir = fs::temp_directory_path() / ("qm_ipdp_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(IPDialogParamsFileTest, FileRoundTripAndErrorTexts) {
  const std::string path = (m_dir / "~tempini.ini").string();
  TIPDialogParams source = Filled();
  source.SetFFTSelection({3, 1, 4});
  source.SaveToFile(path);
  // 211 bytes plus three selection bytes.
  EXPECT_EQ(fs::file_size(path), 214u);
  TIPDialogParams p;
  p.LoadFromFile(path);
  EXPECT_EQ(p, source);

  const std::string missing = (m_dir / "missing.filter").string();
  try {
    p.LoadFromFile(missing);
    ADD_FAILURE() << "no exception";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing);
  }
  const std::string noFolder = (m_dir / "none" / "Default.filter").string();
  try {
    p.SaveToFile(noFolder);
    ADD_FAILURE() << "no exception";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + noFolder);
  }
  // The failed load and the failed save leave the object as the successful load left it.
  EXPECT_EQ(p, source);

  // A stored selection length beyond the end of the file.
  std::vector<uint8_t> bytes = TIPDialogParams().SaveToBytes();
  // Stores 2^30 as the selection length with no bytes after it, so the length points far past the
  // end of the file.
  PutI32(bytes, 207, 1 << 30);
  const std::string damaged = (m_dir / "damaged.filter").string();
  {
    std::ofstream out(damaged, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  try {
    p.LoadFromFile(damaged);
    ADD_FAILURE() << "no exception";
  } catch (const TReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  EXPECT_EQ(p, source);
}

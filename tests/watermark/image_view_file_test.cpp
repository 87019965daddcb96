// The image view's own layered files (".iev", ".lyr", ".all"): the whole layer stack is stored and
// read back, and a damaged file fails cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "watermark/image_view.h"

namespace fs = std::filesystem;

namespace {

// Builds a TRGB from red, green and blue, filling the fields blue first.
TRGB Rgb(int r, int g, int b) {
  return TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

// Pixel (x, y) of layer `seed` is (seed * 50 + x, 10 * y, 7 + seed), so every layer, row and
// column differs.
struct Pattern : TIEBitmap {
  Pattern(int w, int h, int seed) : TIEBitmap(w, h, ie24RGB) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) SetPixels_ie24RGB(x, y, Rgb(seed * 50 + x, 10 * y, 7 + seed));
  }
};

// Expected geometry of one layer: size, position, opacity out of 255, and whether it carries an
// alpha plane.
struct LayerWant {
  int w, h, x, y, opacity;
  bool alpha;
};

// Layer 0: 5x3 image (width 5 pads its rows). Layer 1: 2x2 above and left of the image with an
// alpha plane of four values. Layer 2: 3x1 reaching past the right edge, no alpha plane.
constexpr LayerWant kStack[] = {
    {5, 3, 0, 0, 255, false},
    {2, 2, -1, 2, 128, true},
    {3, 1, 4, -3, 200, false},
};

// Replaces the image in layer 0 and appends layers 1 and 2, so the view must hold only layer 0
// beforehand for the indices to match kStack.
void BuildStack(TImageEnView& view) {
  Pattern(5, 3, 0).SwitchTo(view.Layer(0).Bitmap);
  for (int i = 1; i < 3; ++i) {
    const LayerWant& l = kStack[i];
    TIELayer& layer = view.Layer(view.LayersAdd(Pattern(l.w, l.h, i)));
    layer.PosX = l.x;
    layer.PosY = l.y;
    layer.Opacity = l.opacity;
    if (l.alpha) {
      TIEBitmap* a = layer.Bitmap.AlphaChannel();
      for (int y = 0; y < l.h; ++y)
        for (int x = 0; x < l.w; ++x) a->SetPixels_ie8(x, y, static_cast<uint8_t>(60 * y + x));
      a->SetFull(false);
    }
  }
}

// Layer i of the view is layer i of the stack built above, pixels and alpha included.
void ExpectLayer(const TImageEnView& view, int i) {
  SCOPED_TRACE("layer " + std::to_string(i));
  const LayerWant& want = kStack[i];
  const TIELayer& got = view.Layer(i);
  EXPECT_EQ(got.PosX, want.x);
  EXPECT_EQ(got.PosY, want.y);
  EXPECT_EQ(got.Opacity, want.opacity);
  ASSERT_EQ(got.Bitmap.Width(), want.w);
  ASSERT_EQ(got.Bitmap.Height(), want.h);
  ASSERT_EQ(got.Bitmap.PixelFormat(), ie24RGB);
  ASSERT_EQ(got.Bitmap.HasAlphaChannel(), want.alpha);
  const TIEBitmap* a = got.Bitmap.AlphaChannelOrNull();
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x) {
      const TRGB p = got.Bitmap.GetPixels_ie24RGB(x, y);
      const TRGB e = Rgb(i * 50 + x, 10 * y, 7 + i);
      EXPECT_TRUE(p.r == e.r && p.g == e.g && p.b == e.b) << x << "," << y;
      if (a != nullptr) {
        // The alpha value is read straight from the plane's scan line, giving the stored byte 60 *
        // y + x.
        EXPECT_EQ(a->ScanLine(y)[x], 60 * y + x) << x << "," << y;
      }
    }
}

void ExpectStack(const TImageEnView& view, int layers) {
  ASSERT_EQ(view.LayersCount(), layers);
  for (int i = 0; i < layers; ++i) ExpectLayer(view, i);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ImageViewFile : public ::testing::Test {
 protected:
  // Each test gets a directory named by process id and a counter that lasts for the whole process,
  // so runs and fixtures never share files. A leftover directory with that name is removed first.
  void SetUp() override {
    static int n = 0;
    m_dir = fs::temp_directory_path() /
            ("qm_viewfile_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  // The error_code overload keeps a failed cleanup from throwing out of the fixture.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

// Extensions match without regard to case. Each one must yield the expected type code in both
// Params().FILETYPE and byte 12 of the written file.
TEST_F(ImageViewFile, EveryLayeredTypeKeepsTheWholeStack) {
  const struct {
    const char* name;
    int fileType;
  } cases[] = {{"a.lyr", 26}, {"a.iev", 25}, {"a.all", 27}, {"b.Lyr", 26}, {"c.ALL", 27}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    TImageEnView source;
    BuildStack(source);
    // Layer 1 is selected before saving; after loading, the current layer reports 0.
    source.SetLayersCurrent(1);
    int finished = 0;
    source.IO().OnFinishWork = [&](void*) { ++finished; };
    source.SaveToFile(path);
    ASSERT_FALSE(source.IO().Aborted());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(source.LayersCount(), 3);  // writing merges nothing
    EXPECT_EQ(source.IO().Params().FILETYPE, c.fileType);
    const std::string bytes = ReadAll(path);
    ASSERT_GT(bytes.size(), 16u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[12]), c.fileType);  // type code after magic and version

    // A view that already holds layers gets exactly the file's stack.
    TImageEnView back;
    BuildStack(back);
    // A fourth layer shows that loading drops layers the file does not contain.
    back.LayersAdd(Pattern(1, 1, 3));
    finished = 0;
    back.IO().OnFinishWork = [&](void*) { ++finished; };
    back.LoadFromFile(path);
    ASSERT_FALSE(back.IO().Aborted());
    EXPECT_EQ(finished, 1);
    ExpectStack(back, 3);
    EXPECT_EQ(back.LayersCurrent(), 0);
    // After a load, the processing and IO objects both work on layer 0's bitmap.
    EXPECT_EQ(back.Proc().Bitmap(), &back.Layer(0).Bitmap);
    EXPECT_EQ(&back.IO().Bitmap(), &back.Layer(0).Bitmap);
    const TIOParamsVals& p = back.IO().Params();
    EXPECT_EQ(p.FILENAME, path);
    EXPECT_EQ(p.FILETYPE, c.fileType);
    // WIDTH and HEIGHT report layer 0's 5 x 3, not the extent of the whole stack.
    EXPECT_EQ(p.WIDTH, 5);
    EXPECT_EQ(p.HEIGHT, 3);
  }
}

TEST_F(ImageViewFile, DamagedLayerFileSetsTheAbortedFlagAndKeepsWholeLayers) {
  TImageEnView source;
  BuildStack(source);
  const std::string good = Path("good.lyr");
  source.SaveToFile(good);
  ASSERT_FALSE(source.IO().Aborted());
  const std::string bytes = ReadAll(good);
  // Layer 0: 24-byte record + 45 pixel bytes; layer 1: 24 + 12 + 4 alpha bytes.
  const size_t afterLayer1 = 20 + 24 + 45 + 24 + 16;
  const struct {
    const char* name;
    std::string content;
    int layersKept;
  } cases[] = {
      {"cut inside the third layer", bytes.substr(0, afterLayer1 + 10), 2},
      {"cut inside the first layer", bytes.substr(0, 30), 0},
      {"not a layer file", std::string("GIF89a just some bytes"), 0},
      {"empty file", std::string(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("bad.lyr");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    TImageEnView view;
    BuildStack(view);
    int finished = 0;
    view.IO().OnFinishWork = [&](void*) { ++finished; };
    view.LoadFromFile(path);
    // Damage sets the aborted flag instead of throwing, and the finish callback still fires once.
    EXPECT_TRUE(view.IO().Aborted());
    EXPECT_EQ(finished, 1);
    if (c.layersKept > 0) {
      ExpectStack(view, c.layersKept);
    } else {
      // When no whole layer is read, the old stack is replaced by a single empty layer.
      EXPECT_EQ(view.LayersCount(), 1);
      EXPECT_TRUE(view.Layer(0).Bitmap.IsEmpty());
    }
    EXPECT_EQ(view.LayersCurrent(), 0);
  }
}

TEST_F(ImageViewFile, MissingLayerFileThrowsAndLeavesTheViewAlone) {
  TImageEnView view;
  BuildStack(view);
  int finished = 0;
  view.IO().OnFinishWork = [&](void*) { ++finished; };
  // Unlike a damaged file, a missing one throws; the flag and the callback behave the same, and
  // the stack is left intact.
  EXPECT_THROW(view.LoadFromFile(Path("missing.all")), TFileError);
  EXPECT_TRUE(view.IO().Aborted());
  EXPECT_EQ(finished, 1);
  ExpectStack(view, 3);
}

TEST_F(ImageViewFile, OtherFormatsGoThroughTheReaderWriterOfTheImage) {
  TImageEnView source;
  BuildStack(source);
  source.SaveToFile(Path("a.bmp"));
  ASSERT_FALSE(source.IO().Aborted());
  EXPECT_EQ(source.LayersCount(), 3);

  TImageEnView back;
  BuildStack(back);
  back.LoadFromFile(Path("a.bmp"));
  ASSERT_FALSE(back.IO().Aborted());
  EXPECT_EQ(back.IO().Params().WIDTH, 5);
  // Only the image is replaced; the view's other layers are the caller's business.
  EXPECT_EQ(back.LayersCount(), 3);
  // The reader may return another pixel format, so layer 0 is converted before its pixels are
  // compared.
  ASSERT_TRUE(back.Layer(0).Bitmap.ConvertToPixelFormat(ie24RGB));
  ExpectLayer(back, 0);

  source.SaveToFile(Path("a.txt"));
  EXPECT_TRUE(source.IO().Aborted());
  // An extension the writer does not know sets the aborted flag and creates no file.
  EXPECT_FALSE(fs::exists(Path("a.txt")));
}

}  // namespace

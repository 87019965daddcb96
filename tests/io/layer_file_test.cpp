/*
 * Round-trip and damaged-input tests for the layer file codec. The round trip writes three layers
 * of different sizes and pixel formats, with negative, zero and mixed positions and opacities, and
 * checks that each comes back in order with its position, opacity, RGB pixels and alpha. The
 * damage test patches single header bytes of a good two-layer file and checks both the returned
 * status and how many layers the reader had already appended when it stopped.
 */
#include <gtest/gtest.h>

#include "io_test_support.h"
#include "io/codecs/layers/layer_file.h"

namespace {

TEST(LayerFile, LayersRoundTripWithPositionOpacityAndAlpha) {
  TIEBitmap base, top, gray;
  iotest::PaintPattern(base, 5, 3);
  iotest::PaintPattern(top, 2, 4);
  TIEBitmap* a = top.AlphaChannel();
  a->SetPixels_ie8(1, 3, 9);
  // Only this layer has an alpha channel, so the read-back check expects an alpha channel for
  // index 1 and none for the other two.
  a->SetFull(false);
  iotest::PaintPattern(gray, 3, 1);
  ASSERT_TRUE(gray.ConvertToPixelFormat(ie8g));
  // Each source is bitmap, posX, posY and opacity, so the file covers a negative position, half
  // opacity and zero opacity.
  const TLayerFileSource layers[] = {{&base, 0, 0, 255}, {&top, -2, 7, 128}, {&gray, 4, 1, 0}};
  std::vector<uint8_t> out;
  ASSERT_EQ(WriteLayerFile(out, layers, 26, {}), CodecStatus::Ok);
  std::vector<TLayerFileLayer> back;
  ASSERT_EQ(ReadLayerFile(out, back, {}), CodecStatus::Ok);
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i].posX, layers[i].posX);
    EXPECT_EQ(back[i].posY, layers[i].posY);
    EXPECT_EQ(back[i].opacity, layers[i].opacity);
    TIEBitmap want;
    want.Assign(*layers[i].bitmap);
    // Pixels are compared in 24-bit RGB, so the ie8g layer must read back as equal gray triples
    // and the alpha values play no part in this comparison.
    want.ConvertToPixelFormat(ie24RGB);
    EXPECT_EQ(iotest::CompareRgba(iotest::ToRgba(*back[i].bitmap), iotest::ToRgba(want)), "");
    EXPECT_EQ(back[i].bitmap->HasAlphaChannel(), i == 1);
  }
}

TEST(LayerFile, DamagedFilesFailCleanly) {
  TIEBitmap base;
  iotest::PaintPattern(base, 4, 4);
  const TLayerFileSource layers[] = {{&base, 0, 0, 255}, {&base, 1, 1, 255}};
  std::vector<uint8_t> good;
  ASSERT_EQ(WriteLayerFile(good, layers, 27, {}), CodecStatus::Ok);
  auto hugeCount = good;
  // Setting bytes 18 and 19 of a little-endian count turns 2 into at least 0xFFFF0000 layers,
  // which must be refused from the header alone.
  hugeCount[18] = 0xFF;  // the count is the u32 at 16
  hugeCount[19] = 0xFF;
  auto hugeLayer = good;
  // The width of 4 is stored little-endian at 32, so a high byte of 0x10 gives 4 + 16 * 256 =
  // 4100, and that layer's pixels cannot fit in the file.
  hugeLayer[32 + 1] = 0x10;  // width of layer 0 (4100), whose record starts at 20
  auto badOpacity = good;
  // Opacity is a little-endian field at 28; setting its high byte turns 255 into 0x01FF = 511.
  badOpacity[28 + 1] = 1;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    CodecStatus want;
    size_t layersKept;
  } cases[] = {
      {"layer count too high", hugeCount, CodecStatus::BadHeader, 0},
      {"layer larger than the file", hugeLayer, CodecStatus::Truncated, 0},
      {"opacity above 255", badOpacity, CodecStatus::BadHeader, 0},
      {"second layer cut", std::vector<uint8_t>(good.begin(), good.end() - 10),
       CodecStatus::Truncated, 1},
      {"not ours", std::vector<uint8_t>(40, 1), CodecStatus::BadHeader, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TLayerFileLayer> back;
    EXPECT_EQ(ReadLayerFile(c.file, back, {}), c.want);
    // Only the cut second layer leaves a layer behind: the first layer was complete and stays in
    // the vector, while header errors leave it empty.
    EXPECT_EQ(back.size(), c.layersKept);
  }
}

}  // namespace

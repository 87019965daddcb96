/*
 * Checks the PNM codec. WritePnm must pick P4, P5 or P6 and the maxval from the requested bits and
 * samples, put comment lines in the header, and pack 1-bit rows. ReadPnm must decode plain and raw
 * variants and return the named CodecStatus for damaged input. Written files also go to Pillow and
 * Netpbm where installed, with the expected pixels first reduced to gray or black and white when
 * the variant drops colour.
 */
#include <gtest/gtest.h>

#include <string>

#include "io_test_support.h"
#include "io/codecs/pnm/pnm_codec.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// Returns the first n bytes as text, or the whole file when it is shorter, so a short output fails
// the comparison instead of reading past the end.
std::string HeaderOf(const std::vector<uint8_t>& file, size_t n) {
  return std::string(file.begin(), file.begin() + std::min(n, file.size()));
}

TEST(PnmWriter, VariantFollowsDepthPairAndImage) {
  TIEBitmap colour;
  iotest::PaintPattern(colour, 5, 3);
  TIEBitmap twoColour(5, 3, ie24RGB);
  twoColour.Fill(0x0000FF);  // red
  twoColour.SetPixels_ie24RGB(1, 1, TRGB{200, 200, 200});
  struct Case {
    const char* name;
    const TIEBitmap* image;
    int bits, samples;
    const char* header;
  } cases[] = {
      {"8x3 gives P6 whatever the extension", &colour, 8, 3, "P6 5 3 255\n"},
      {"8x1 gives P5", &colour, 8, 1, "P5 5 3 255\n"},
      {"16x3 gives 16-bit P6", &colour, 16, 3, "P6 5 3 65535\n"},
      {"1x1 gives P4", &twoColour, 1, 1, "P4 5 3\n"},
      {"16x1 falls back to P6", &colour, 16, 1, "P6 5 3 255\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPnmWriteOptions opt;
    opt.bitsPerSample = c.bits;
    opt.samplesPerPixel = c.samples;
    std::vector<uint8_t> out;
    ASSERT_EQ(WritePnm(out, *c.image, opt, {}), CodecStatus::Ok);
    EXPECT_EQ(HeaderOf(out, std::string(c.header).size()), c.header);
    for (const iotest::TDecoder tool : {iotest::TDecoder::Pillow, iotest::TDecoder::Netpbm}) {
      SCOPED_TRACE(iotest::DecoderName(tool));
      auto ext = iotest::DecodeExternal(tool, out, ".pnm");
      // A decoder that is not installed gives no result and is skipped.
      if (!ext) continue;
      iotest::TRgbaImage want = iotest::ToRgba(*c.image);
      // P5 stores one gray sample, so each expected pixel becomes its GrayOf value in all three
      // channels.
      if (c.bits == 8 && c.samples == 1) {
        for (size_t i = 0; i < want.rgba.size(); i += 4) {
          const uint8_t g =
              static_cast<uint8_t>(GrayOf(want.rgba[i], want.rgba[i + 1], want.rgba[i + 2]));
          want.rgba[i] = want.rgba[i + 1] = want.rgba[i + 2] = g;
        }
      } else if (c.bits == 1) {
        // Two colours: the darker (red, gray 21) is black, the light gray white.
        for (size_t i = 0; i < want.rgba.size(); i += 4) {
          // Only the light gray pixel has green 200; every other pixel is the red fill.
          const uint8_t v = want.rgba[i + 1] == 200 ? 255 : 0;
          want.rgba[i] = want.rgba[i + 1] = want.rgba[i + 2] = v;
        }
      }
      EXPECT_EQ(iotest::CompareRgba(*ext, want), "");
    }
  }
}

TEST(PnmWriter, CommentLinesInHeader) {
  TIEBitmap img;
  iotest::PaintPattern(img, 2, 1);
  TPnmWriteOptions opt;
  opt.comments = {"made here", "second"};
  std::vector<uint8_t> out;
  ASSERT_EQ(WritePnm(out, img, opt, {}), CodecStatus::Ok);
  const std::string want = "P6 \n# made here\n\n# second\n2 1 255\n";
  EXPECT_EQ(HeaderOf(out, want.size()), want);
  // Six pixel bytes follow the header: 2 x 1 pixels of three one-byte samples.
  EXPECT_EQ(out.size(), want.size() + 6);
  // Netpbm's own tools read it back.
  TIEBitmap back;
  TPnmInfo info;
  ASSERT_EQ(ReadPnm(out, back, info, {}), CodecStatus::Ok);
  EXPECT_EQ(info.comments, opt.comments);
  EXPECT_EQ(iotest::CompareRgba(iotest::ToRgba(back), iotest::ToRgba(img)), "");
  const iotest::TTempDir temp;
  const std::string path = temp.File("comments.ppm");
  iotest::WriteFileBytes(path, out);
  EXPECT_EQ(std::system(("pnmfile " + path + " >/dev/null 2>&1").c_str()), 0);
}

TEST(PnmWriter, OneBitRowsArePackedWithOneForBlack) {
  TIEBitmap bw(9, 2, ie1g);
  bw.Fill(1);
  bw.SetPixels_ie1g(0, 0, false);
  bw.SetPixels_ie1g(8, 1, false);
  std::vector<uint8_t> out;
  ASSERT_EQ(WritePnm(out, bw, TPnmWriteOptions{}, {}), CodecStatus::Ok);
  const std::string head = "P4 9 2\n";
  // A 9-pixel row needs 2 bytes padded with zero bits, so two rows take 4. Black (0,0) is the top
  // bit of byte 0 (0x80), and black (8,1) is the first bit of row 1's second byte, so byte 3 is
  // 0x80.
  ASSERT_EQ(out.size(), head.size() + 4);
  EXPECT_EQ(out[head.size() + 0], 0x80);
  EXPECT_EQ(out[head.size() + 1], 0x00);
  EXPECT_EQ(out[head.size() + 2], 0x00);
  EXPECT_EQ(out[head.size() + 3], 0x80);
}

TEST(PnmReader, VariantsDecode) {
  // Traced: P1 "10" gives black then white; P2 with maxval 100 maps 100 to 255; P3 samples 1 2 3
  // compare as TRGB{3,2,1}; the raw 16-bit P5 keeps each high byte, so 0x1234 gives 18.
  struct Case {
    const char* name;
    std::string file;
    TIEPixelFormat pf;
    TRGB first, last;
    int bits;
  } cases[] = {
      {"plain bitmap without separators", "P1\n2 1\n10", ie1g, TRGB{0, 0, 0}, TRGB{255, 255, 255},
       1},
      {"plain gray, odd maxval scaled", "P2 2 1 100 0 100", ie24RGB, TRGB{0, 0, 0},
       TRGB{255, 255, 255}, 8},
      {"plain colour with comment", "P3 #c\n1 1 255 1 2 3", ie24RGB, TRGB{3, 2, 1}, TRGB{3, 2, 1},
       8},
      {"raw 16-bit gray, big-endian", std::string("P5 2 1 65535\n\x12\x34\xff\xff", 17), ie24RGB,
       TRGB{18, 18, 18}, TRGB{255, 255, 255}, 16},
      {"raw colour", std::string("P6\n1 1\n255\n\x0a\x14\x1e", 14), ie24RGB, TRGB{30, 20, 10},
       TRGB{30, 20, 10}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TPnmInfo info;
    ASSERT_EQ(ReadPnm(Bytes(c.file), bmp, info, {}), CodecStatus::Ok);
    ASSERT_EQ(bmp.PixelFormat(), c.pf);
    EXPECT_EQ(info.bitsPerSample, c.bits);
    const int w = bmp.Width();
    // Bilevel results are compared as booleans, where a nonzero expected red means a set bit.
    if (c.pf == ie1g) {
      EXPECT_EQ(bmp.GetPixels_ie1g(0, 0), c.first.r != 0);
      EXPECT_EQ(bmp.GetPixels_ie1g(w - 1, 0), c.last.r != 0);
    } else {
      EXPECT_EQ(bmp.GetPixels_ie24RGB(0, 0), c.first);
      EXPECT_EQ(bmp.GetPixels_ie24RGB(w - 1, 0), c.last);
    }
  }
}

TEST(PnmReader, DamagedFilesFailCleanly) {
  struct Case {
    const char* name;
    std::string file;
    CodecStatus want;
  } cases[] = {
      {"not a pnm", "P7 1 1 255\n", CodecStatus::BadHeader},
      {"zero maxval", "P5 1 1 0\nx", CodecStatus::BadHeader},
      {"maxval too big", "P5 1 1 70000\nx", CodecStatus::BadHeader},
      {"negative width", "P6 -1 1 255\nxxx", CodecStatus::BadHeader},
      {"huge size with no data", "P6 100000 100000 255\n", CodecStatus::TooLarge},
      {"raw data cut short", "P5 4 4 255\n0123456", CodecStatus::Truncated},
      {"plain data cut short", "P2 3 1 255 1 2", CodecStatus::Truncated},
      {"plain sample garbage", "P1 2 1 1x", CodecStatus::Truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TPnmInfo info;
    EXPECT_EQ(ReadPnm(Bytes(c.file), bmp, info, {}), c.want);
  }
}

TEST(PnmReader, TruncatedRawKeepsDecodedRows) {
  std::string file = "P5 2 3 255\n";
  file += std::string("\x10\x20\x30", 3);
  TIEBitmap bmp;
  TPnmInfo info;
  // A 2 x 3 gray image needs 6 bytes but only 3 arrive: row 0 is complete, and the bitmap keeps
  // its full height of 3 with that row decoded.
  ASSERT_EQ(ReadPnm(Bytes(file), bmp, info, {}), CodecStatus::Truncated);
  ASSERT_EQ(bmp.Height(), 3);
  EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 0), (TRGB{0x20, 0x20, 0x20}));
}

}  // namespace

/*
 * Exercises WriteTIFF and ReadTIFF on small generated pictures and on files listed in image test
 * suites. The writer tests check how the requested depth, sample count, compression and
 * photometric interpretation are settled, which tags libtiff then finds in the file, and how
 * strips are sized. When ImageMagick is installed, they also check that it decodes the file to the
 * expected pixels. Helpers open the bytes through TTiffMemory to read tags, or walk the first IFD
 * by hand to check raw entry types and values. The reader tests feed truncated, oversized, junk
 * and suite files and check the status or the pixels against references.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <span>

#include <tiffio.h>

#include "io_test_support.h"
#include "io/codecs/tiff/tiff_codec.h"
#include "io/codecs/tiff/tiff_memory.h"
#include "io/io_params_vals.h"

using namespace iotest;

namespace {

enum class TPicture { Colors8, Grays4, TwoColors, Photo };

// 13 x 7 pictures; the odd width exercises row padding. Colors8 and Grays4 survive any palette
// mode exactly; TwoColors maps to black and white exactly; Photo is smooth enough for JPEG.
void Make(TPicture kind, TIEBitmap& bmp) {
  // Colors8 picks colours along diagonals by the index (x + 2y) mod 8, so row 1 starts at the
  // third colour.
  const TRGB colors[8] = {{0, 0, 255}, {0, 255, 0},   {255, 0, 0},   {255, 255, 255},
                          {0, 0, 0},   {10, 200, 90}, {128, 0, 128}, {30, 60, 90}};
  // Grays4 uses the same index mod 4, picking evenly spaced levels 0, 85, 170 and 255.
  const uint8_t grays[4] = {0, 85, 170, 255};
  bmp.Allocate(13, 7, ie24RGB);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      const int i = (x + 2 * y) % 8;
      TRGB c = colors[i];
      if (kind == TPicture::Grays4) c = TRGB{grays[i % 4], grays[i % 4], grays[i % 4]};
      // TwoColors uses TRGB{200, 10, 10} where the index is 0, 3 or 6 and TRGB{40, 240, 250}
      // elsewhere; Expected tells them apart by a first RGBA byte of 10.
      if (kind == TPicture::TwoColors) c = i % 3 == 0 ? TRGB{200, 10, 10} : TRGB{40, 240, 250};
      // Photo is a smooth gradient that stays inside a byte: with x up to 12 and y up to 6, the
      // components reach at most 60 + 8 * 18 = 204, 240 and 240.
      if (kind == TPicture::Photo)
        c = TRGB{static_cast<uint8_t>(60 + 8 * (x + y)), static_cast<uint8_t>(40 * y),
                 static_cast<uint8_t>(20 * x)};
      bmp.SetPixels_ie24RGB(x, y, c);
    }
}

// Tag values collected by ReadTags; each default stands whenever the tag is absent, so predictor
// and fill order read as 1 unless the file sets them.
struct TTags {
  uint32_t w = 0, h = 0, rowsPerStrip = 0, strips = 0;
  uint16_t bps = 0, spp = 0, comp = 0, photo = 0, predictor = 1, fill = 1, extra = 0;
  uint32_t g3opts = 0;
  int colorMapEntries = 0;
};

TTags ReadTags(const std::vector<uint8_t>& file) {
  TTags t;
  // Opens the bytes read-only; the libtiff flags 'm' and 'c' turn off memory mapping and strip
  // chopping, so the strip count is the one stored in the file, and on failure the defaults are
  // returned.
  TTiffMemory mem{std::span<const uint8_t>(file), "rmc"};
  TIFF* tif = mem.Handle();
  if (!tif) return t;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.h);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bps);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.spp);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.comp);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photo);
  TIFFGetField(tif, TIFFTAG_PREDICTOR, &t.predictor);
  TIFFGetField(tif, TIFFTAG_FILLORDER, &t.fill);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
  TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t.g3opts);
  uint16_t n = 0;
  uint16_t* kinds = nullptr;
  // EXTRASAMPLES comes back as a count and a libtiff-owned array, and only the first sample kind
  // is kept.
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &n, &kinds) && n > 0) t.extra = kinds[0];
  uint16_t *r, *g, *b;
  // The map length is not read; it is taken as 2 to the power of bits per sample, the per-channel
  // size of a TIFF colour map.
  if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) t.colorMapEntries = 1 << t.bps;
  t.strips = TIFFNumberOfStrips(tif);
  return t;
}

// Source pixels as RGBA; for a 1-bit write, pixels whose first byte is 10 become black and all
// others white, the two-colour result the tests expect.
TRgbaImage Expected(const TIEBitmap& src, bool bilevel) {
  TRgbaImage e = ToRgba(src);
  if (bilevel)  // the two-colour mapping: the darker colour (red here) becomes black
    for (size_t i = 0; i < e.rgba.size(); i += 4) {
      const uint8_t v = e.rgba[i] == 10 ? 0 : 255;
      e.rgba[i] = e.rgba[i + 1] = e.rgba[i + 2] = v;
    }
  return e;
}

}  // namespace

// A writer case: the request (picture, alpha, bits, samples, compression, photometric
// interpretation, JPEG colour space), the values WriteTIFF must leave in the parameters, and the
// raw tag numbers it must write. lossless chooses an exact pixel comparison instead of a PSNR
// bound.
struct TSettleCase {
  const char* name;
  TPicture picture;
  bool alpha;
  int bits, samples;
  TIOTIFFCompression comp;
  TIOTIFFPhotometInterpret photo;
  TIOJPEGColorspace jpegCs;
  // settled values in the parameters
  int wantBits, wantSamples;
  TIOTIFFCompression wantComp;
  TIOTIFFPhotometInterpret wantPhoto;
  // tags in the file
  uint16_t tagComp, tagPhoto, tagSpp;
  bool lossless;
};

TEST(TiffWriter, SettlesDepthAndPhotometricAndWritesReadableFiles) {
  // Tag numbers are TIFF codes: compression 1 none, 2 CCITT 1D, 3 Group 3, 4 Group 4, 5 LZW, 7
  // JPEG, 32773 PackBits, 32946 Deflate; photometric 0 white-is-zero, 1 black-is-zero, 2 RGB, 3
  // palette, 5 separated (CMYK), 6 YCbCr.
  const TSettleCase cases[] = {
      {"rgb none", TPicture::Photo, false, 8, 3, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, ioJPEG_YCbCr, 8,
       3, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 1, 2, 3, true},
      {"rgb lzw", TPicture::Photo, false, 8, 3, ioTIFF_LZW, ioTIFF_RGB, ioJPEG_YCbCr, 8, 3,
       ioTIFF_LZW, ioTIFF_RGB, 5, 2, 3, true},
      {"rgb packbits", TPicture::Photo, false, 8, 3, ioTIFF_PACKBITS, ioTIFF_RGB, ioJPEG_YCbCr, 8,
       3, ioTIFF_PACKBITS, ioTIFF_RGB, 32773, 2, 3, true},
      {"rgb zip", TPicture::Photo, false, 8, 3, ioTIFF_ZIP, ioTIFF_RGB, ioJPEG_YCbCr, 8, 3,
       ioTIFF_ZIP, ioTIFF_RGB, 32946, 2, 3, true},
      {"rgb deflate", TPicture::Photo, false, 8, 3, ioTIFF_DEFLATE, ioTIFF_RGB, ioJPEG_YCbCr, 8, 3,
       ioTIFF_DEFLATE, ioTIFF_RGB, 32946, 2, 3, true},
      {"rgb with alpha", TPicture::Photo, true, 8, 3, ioTIFF_LZW, ioTIFF_RGB, ioJPEG_YCbCr, 8, 3,
       ioTIFF_LZW, ioTIFF_RGB, 5, 2, 4, true},
      {"bw g4", TPicture::TwoColors, false, 1, 1, ioTIFF_G4FAX, ioTIFF_RGB, ioJPEG_YCbCr, 1, 1,
       ioTIFF_G4FAX, ioTIFF_WHITEISZERO, 4, 0, 1, true},
      {"bw g3 2d", TPicture::TwoColors, false, 1, 1, ioTIFF_G3FAX2D, ioTIFF_RGB, ioJPEG_YCbCr, 1, 1,
       ioTIFF_G3FAX2D, ioTIFF_WHITEISZERO, 3, 0, 1, true},
      {"bw g3 1d", TPicture::TwoColors, false, 1, 1, ioTIFF_G3FAX1D, ioTIFF_RGB, ioJPEG_YCbCr, 1, 1,
       ioTIFF_G3FAX1D, ioTIFF_WHITEISZERO, 3, 0, 1, true},
      {"bw ccitt 1d", TPicture::TwoColors, false, 1, 1, ioTIFF_CCITT1D, ioTIFF_RGB, ioJPEG_YCbCr, 1,
       1, ioTIFF_CCITT1D, ioTIFF_WHITEISZERO, 2, 0, 1, true},
      {"bw rgb packbits", TPicture::TwoColors, false, 1, 1, ioTIFF_PACKBITS, ioTIFF_RGB,
       ioJPEG_YCbCr, 1, 1, ioTIFF_PACKBITS, ioTIFF_BLACKISZERO, 32773, 1, 1, true},
      {"g4 on colour is uncompressed", TPicture::Photo, false, 8, 3, ioTIFF_G4FAX, ioTIFF_RGB,
       ioJPEG_YCbCr, 8, 3, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 1, 2, 3, true},
      {"8 bit palette, jpeg dropped", TPicture::Colors8, false, 8, 1, ioTIFF_JPEG, ioTIFF_RGB,
       ioJPEG_YCbCr, 8, 1, ioTIFF_UNCOMPRESSED, ioTIFF_RGBPALETTE, 1, 3, 1, true},
      {"4 bit gray lzw", TPicture::Grays4, false, 4, 1, ioTIFF_LZW, ioTIFF_RGB, ioJPEG_YCbCr, 4, 1,
       ioTIFF_LZW, ioTIFF_BLACKISZERO, 5, 1, 1, true},
      {"16 bit palette becomes 8", TPicture::Colors8, false, 16, 1, ioTIFF_ZIP, ioTIFF_RGB,
       ioJPEG_YCbCr, 8, 1, ioTIFF_ZIP, ioTIFF_RGBPALETTE, 32946, 3, 1, true},
      {"16 bit gray stays 16", TPicture::Grays4, false, 16, 1, ioTIFF_DEFLATE, ioTIFF_RGB,
       ioJPEG_YCbCr, 16, 1, ioTIFF_UNCOMPRESSED, ioTIFF_BLACKISZERO, 1, 1, 1, true},
      {"16 x 3 becomes 8 x 3", TPicture::Photo, false, 16, 3, ioTIFF_UNCOMPRESSED,
       ioTIFF_RGBPALETTE, ioJPEG_YCbCr, 8, 3, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 1, 2, 3, true},
      {"black-is-zero 8 x 3 becomes rgb", TPicture::Photo, false, 8, 3, ioTIFF_UNCOMPRESSED,
       ioTIFF_BLACKISZERO, ioJPEG_YCbCr, 8, 3, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 1, 2, 3, true},
      {"ycbcr without jpeg becomes rgb", TPicture::Photo, false, 8, 3, ioTIFF_LZW, ioTIFF_YCBCR,
       ioJPEG_YCbCr, 8, 3, ioTIFF_LZW, ioTIFF_RGB, 5, 2, 3, true},
      {"rgb 4 samples becomes 3", TPicture::Photo, false, 8, 4, ioTIFF_UNCOMPRESSED, ioTIFF_RGB,
       ioJPEG_YCbCr, 8, 3, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 1, 2, 3, true},
      {"jpeg ycbcr", TPicture::Photo, false, 8, 3, ioTIFF_JPEG, ioTIFF_RGB, ioJPEG_YCbCr, 8, 3,
       ioTIFF_JPEG, ioTIFF_YCBCR, 7, 6, 3, false},
      {"jpeg rgb", TPicture::Photo, false, 8, 3, ioTIFF_JPEG, ioTIFF_RGB, ioJPEG_RGB, 8, 3,
       ioTIFF_JPEG, ioTIFF_RGB, 7, 2, 3, false},
      {"jpeg ycck written as rgb", TPicture::Photo, false, 8, 3, ioTIFF_JPEG, ioTIFF_RGB,
       ioJPEG_YCbCrK, 8, 3, ioTIFF_JPEG, ioTIFF_RGB, 7, 2, 3, false},
      {"jpeg gray", TPicture::Grays4, false, 8, 3, ioTIFF_JPEG, ioTIFF_RGB, ioJPEG_GRAYLEV, 8, 1,
       ioTIFF_JPEG, ioTIFF_BLACKISZERO, 7, 1, 1, false},
      {"jpeg cmyk", TPicture::Photo, false, 8, 3, ioTIFF_JPEG, ioTIFF_RGB, ioJPEG_CMYK, 8, 4,
       ioTIFF_JPEG, ioTIFF_CMYK, 7, 5, 4, false},
      {"cmyk lzw stays cmyk", TPicture::Photo, false, 8, 4, ioTIFF_LZW, ioTIFF_CMYK, ioJPEG_YCbCr,
       8, 4, ioTIFF_LZW, ioTIFF_CMYK, 5, 5, 4, false},
  };
  // Without ImageMagick's convert, each case stops after the tag and round-trip checks.
  const bool haveIm = HaveTool("convert");
  const TTempDir temp;
  const std::string dir = temp.Path().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    Make(c.picture, bmp);
    // The alpha rises in steps of 20 across each row, from 0 to 240, and is the same on every row.
    if (c.alpha)
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) bmp.AlphaChannel()->SetPixels_ie8(x, y, (x * 20) & 255);
    TIOParamsVals p;
    p.BITSPERSAMPLE = c.bits;
    p.SAMPLESPERPIXEL = c.samples;
    p.TIFF_COMPRESSION = c.comp;
    p.TIFF_PHOTOMETINTEPRET = c.photo;
    p.TIFF_JPEGCOLORSPACE = c.jpegCs;
    // Group 3 2D files are written with fill order 2, and the tag check below expects that value
    // back.
    p.TIFF_FILLORDER = c.comp == ioTIFF_G3FAX2D ? 2 : 1;
    std::vector<uint8_t> out;
    ASSERT_EQ(WriteTIFF(out, bmp, p, {}), CodecStatus::Ok);
    EXPECT_EQ(p.BITSPERSAMPLE, c.wantBits);
    EXPECT_EQ(p.SAMPLESPERPIXEL, c.wantSamples);
    EXPECT_EQ(p.TIFF_COMPRESSION, c.wantComp);
    EXPECT_EQ(p.TIFF_PHOTOMETINTEPRET, c.wantPhoto);
    // A YCbCrK request is settled to RGB in the parameters as well as in the file.
    if (c.jpegCs == ioJPEG_YCbCrK) {
      EXPECT_EQ(p.TIFF_JPEGCOLORSPACE, ioJPEG_RGB);
    }

    const TTags t = ReadTags(out);
    EXPECT_EQ(t.w, 13u);
    EXPECT_EQ(t.h, 7u);
    EXPECT_EQ(t.comp, c.tagComp);
    EXPECT_EQ(t.photo, c.tagPhoto);
    EXPECT_EQ(t.spp, c.tagSpp);
    EXPECT_EQ(t.bps, c.wantBits);
    // A horizontal predictor (2) is expected only for LZW with three samples; LZW with alpha, CMYK
    // or one gray sample expects none (1).
    EXPECT_EQ(t.predictor, c.comp == ioTIFF_LZW && c.tagSpp == 3 ? 2 : 1);
    if (c.alpha) {
      EXPECT_EQ(t.extra, EXTRASAMPLE_UNASSALPHA);
    }
    if (c.comp == ioTIFF_G3FAX2D) {
      EXPECT_EQ(t.g3opts & GROUP3OPT_2DENCODING, 1u);
      EXPECT_EQ(t.fill, 2);
    }
    if (c.wantPhoto == ioTIFF_RGBPALETTE) {
      // The map has 2 to the power of the bit depth entries, while COLORMAPCOUNT reports the eight
      // colours the picture uses.
      EXPECT_EQ(t.colorMapEntries, 1 << c.wantBits);
      EXPECT_EQ(p.COLORMAPCOUNT(), 8);
    }
    // Reading gives the compression back (ZIP and Deflate share one tag and read as Deflate).
    TIEBitmap back;
    TIOParamsVals r;
    ASSERT_EQ(ReadTIFF(out, back, r, {}), CodecStatus::Ok);
    EXPECT_EQ(r.TIFF_COMPRESSION, c.wantComp == ioTIFF_ZIP ? ioTIFF_DEFLATE : c.wantComp);

    if (!haveIm) continue;
    const std::string file = dir + "/out.tif";
    ASSERT_TRUE(WriteFileBytes(file, out));
    // ImageMagick decodes with alpha on; for 1-bit results the expectation is the black-and-white
    // mapping from Expected.
    const auto theirsDecoded = DecodeWithImageMagick(file, 0, TMagickAlpha::On);
    ASSERT_TRUE(theirsDecoded.has_value());
    TRgbaImage theirs = *theirsDecoded;
    TRgbaImage want = Expected(bmp, c.wantBits == 1);
    // Lossy results need more than 30 dB for JPEG gray and more than 28 dB otherwise; cmyk lzw is
    // marked lossy, so it also takes the 28 dB bound.
    if (c.jpegCs == ioJPEG_GRAYLEV && !c.lossless) {
      EXPECT_GT(Psnr(theirs, want), 30.0);
    } else if (c.lossless) {
      EXPECT_EQ(MaxDifference(theirs, want), 0);
    } else {
      EXPECT_GT(Psnr(theirs, want), 28.0);
    }
  }
}

// The expected values follow rows per strip = height / (image bytes / 524288), with 3 bytes per
// pixel: 300x1000 is 900000 bytes, so one strip of 1000 rows, and 1000x1001 with LZW gives 1001 /
// 5 = 200 rows and six strips.
TEST(TiffWriter, StripRule) {
  struct TCase {
    int w, h;
    TIOTIFFCompression comp;
    uint32_t rowsPerStrip, strips;
  } cases[] = {
      {300, 1000, ioTIFF_UNCOMPRESSED, 1000, 1},  // 900000 bytes: one strip
      {1000, 1000, ioTIFF_UNCOMPRESSED, 200, 5},  // 3000000 div 524288 = 5
      {1000, 1001, ioTIFF_LZW, 200, 6},           // the row left over gets its own strip
      {1000, 1001, ioTIFF_ZIP, 1001, 1},          // ZIP is always one strip
      {1000, 1001, ioTIFF_JPEG, 1001, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TIEBitmap bmp(c.w, c.h, ie24RGB);
    bmp.Fill(0x336699);
    TIOParamsVals p;
    p.TIFF_COMPRESSION = c.comp;
    p.TIFF_JPEGCOLORSPACE = ioJPEG_RGB;
    std::vector<uint8_t> out;
    ASSERT_EQ(WriteTIFF(out, bmp, p, {}), CodecStatus::Ok);
    const TTags t = ReadTags(out);
    EXPECT_EQ(t.rowsPerStrip, c.rowsPerStrip);
    EXPECT_EQ(t.strips, c.strips);
  }
}

namespace {
// Finds a directory entry of the first IFD of a little-endian file; returns its value offset.
uint32_t U32(const std::vector<uint8_t>& f, size_t p) {
  // The top byte is widened to uint32_t before the shift by 24, so a byte of 0x80 or more does not
  // shift into the sign bit of an int.
  return f[p] | (f[p + 1] << 8) | (f[p + 2] << 16) | (uint32_t(f[p + 3]) << 24);
}
bool FindEntry(const std::vector<uint8_t>& f, uint16_t tag, uint16_t& type, uint32_t& count,
               uint32_t& value) {
  // Offset 4 of the header holds the first IFD's offset; the IFD opens with a 16-bit entry count,
  // followed by 12-byte entries of tag, type, count and value.
  const uint32_t ifd = U32(f, 4);
  const int n = f[ifd] | (f[ifd + 1] << 8);
  for (int i = 0; i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if ((f[e] | (f[e + 1] << 8)) != tag) continue;
    type = static_cast<uint16_t>(f[e + 2] | (f[e + 3] << 8));
    count = U32(f, e + 4);
    // For values longer than four bytes this field is an offset into the file, which the callers
    // follow to reach rationals and strings.
    value = U32(f, e + 8);
    return true;
  }
  return false;
}
}  // namespace

// Checks through raw bytes that resolution, position, subfile type, resolution unit, page number
// and string tags are written with the expected types and values, then reads the file back with
// ReadTIFF.
TEST(TiffWriter, TagsInTheBytes) {
  TIEBitmap bmp;
  Make(TPicture::Photo, bmp);
  TIOParamsVals p;
  p.SetDpi(150, 72);
  p.TIFF_XPOS = 2;
  p.TIFF_YPOS = 0;
  p.TIFF_PAGENUMBER = 0;
  p.TIFF_IMAGEDESCRIPTION = "a picture";
  p.TIFF_DOCUMENTNAME = "doc";
  p.TIFF_PAGENAME = "page one";
  std::vector<uint8_t> out;
  ASSERT_EQ(WriteTIFF(out, bmp, p, {}), CodecStatus::Ok);
  ASSERT_GT(out.size(), 8u);
  // 'I' begins the little-endian byte-order mark that U32 and FindEntry rely on, and 42 is the
  // TIFF magic number.
  EXPECT_EQ(out[0], 'I');
  EXPECT_EQ(out[2], 42);
  uint16_t type;
  uint32_t count, value;
  struct {
    uint16_t tag;
    uint32_t num, den;
  } rationals[] = {{282, 150, 1}, {283, 72, 1}, {286, 20000, 10000}};
  for (const auto& r : rationals) {
    SCOPED_TRACE(r.tag);
    ASSERT_TRUE(FindEntry(out, r.tag, type, count, value));
    EXPECT_EQ(type, 5);
    EXPECT_EQ(U32(out, value), r.num);
    EXPECT_EQ(U32(out, value + 4), r.den);
  }
  // libtiff writes the two positions together; the vertical one is then 0.
  ASSERT_TRUE(FindEntry(out, 287, type, count, value));
  EXPECT_EQ(U32(out, value), 0u);
  ASSERT_TRUE(FindEntry(out, 254, type, count, value));  // new-subfile type 0
  EXPECT_EQ(value, 0u);
  ASSERT_TRUE(FindEntry(out, 296, type, count, value));  // resolution unit inch
  EXPECT_EQ(value & 0xFFFF, 2u);
  ASSERT_TRUE(FindEntry(out, 297, type, count, value));  // page number 0 of 0
  EXPECT_EQ(value, 0u);
  ASSERT_TRUE(FindEntry(out, 270, type, count, value));
  // Only the nine characters are compared, so the terminating zero is not checked.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[value]), 9), "a picture");
  // Tags 269 and 285 are the document name and the page name; only their presence is checked.
  EXPECT_TRUE(FindEntry(out, 269, type, count, value));
  EXPECT_TRUE(FindEntry(out, 285, type, count, value));

  // No page-number tag with both fields at -1.
  TIOParamsVals d;
  ASSERT_EQ(WriteTIFF(out, bmp, d, {}), CodecStatus::Ok);
  EXPECT_FALSE(FindEntry(out, 297, type, count, value));

  // Our reader gives the fields back.
  TIEBitmap back;
  TIOParamsVals r;
  // The file is written again from p, because out last held the file made from default parameters.
  ASSERT_EQ(WriteTIFF(out, bmp, p, {}), CodecStatus::Ok);
  ASSERT_EQ(ReadTIFF(out, back, r, {}), CodecStatus::Ok);
  EXPECT_EQ(r.DPIX, 150);
  EXPECT_EQ(r.DPIY, 72);
  EXPECT_EQ(r.TIFF_XPOS, 2);
  EXPECT_EQ(r.TIFF_IMAGEDESCRIPTION, "a picture");
  EXPECT_EQ(r.TIFF_PAGENAME, "page one");
  EXPECT_EQ(MaxDifference(ToRgba(back), ToRgba(bmp)), 0);
}

TEST(TiffReader, HostileInputFailsCleanly) {
  TIEBitmap bmp;
  Make(TPicture::Photo, bmp);
  TIOParamsVals p;
  p.TIFF_COMPRESSION = ioTIFF_LZW;
  std::vector<uint8_t> good;
  ASSERT_EQ(WriteTIFF(good, bmp, p, {}), CodecStatus::Ok);
  // Every truncation either fails or decodes; none may crash.
  for (size_t n = 0; n < good.size(); n += 7) {
    TIEBitmap out;
    TIOParamsVals r;
    // The status is ignored; the only requirement is that reading returns.
    ReadTIFF(std::span<const uint8_t>(good.data(), n), out, r, {});
  }
  // A header claiming 100000 x 100000 pixels in a file of a few hundred bytes.
  std::vector<uint8_t> huge = good;
  uint16_t type;
  uint32_t count, value;
  // Tags 256 and 257 are image width and length; each entry is rewritten in place as a LONG
  // holding 100000, while the strips still hold 13x7 pixels.
  for (uint16_t tag : {256, 257}) {
    ASSERT_TRUE(FindEntry(huge, tag, type, count, value));
    const uint32_t ifd = U32(huge, 4);
    const int n = huge[ifd] | (huge[ifd + 1] << 8);
    for (int i = 0; i < n; ++i) {
      const size_t e = ifd + 2 + 12 * i;
      if ((huge[e] | (huge[e + 1] << 8)) != tag) continue;
      huge[e + 2] = 4;  // LONG
      const uint32_t v = 100000;
      std::memcpy(&huge[e + 8], &v, 4);
    }
  }
  TIEBitmap out;
  TIOParamsVals r;
  // Reading must fail and leave the bitmap empty.
  EXPECT_NE(ReadTIFF(huge, out, r, {}), CodecStatus::Ok);
  EXPECT_TRUE(out.IsEmpty());
  // Sixty-four bytes of 0x49 give the byte-order mark II, but the magic reads as 0x4949 rather
  // than 42, so the header is refused.
  std::vector<uint8_t> junk(64, 0x49);
  EXPECT_EQ(ReadTIFF(junk, out, r, {}), CodecStatus::BadHeader);
}

// Each manifest row names a file, a frame, an expectation and an optional reference: 'fail' rows
// must not decode, 'decode' rows must, and rows with any other expectation are skipped.
TEST(TiffReader, Suites) {
  const auto rows = ManifestRows({"TIFF"});
  if (rows.empty()) GTEST_SKIP() << "test image suites not found";
  const bool haveIm = HaveTool("convert");
  int decoded = 0, compared = 0;
  for (const auto& row : rows) {
    const std::string path = row.File();
    SCOPED_TRACE(row.suite + "/" + row.path + " [" + std::to_string(row.frame) + "]");
    const auto data = ReadFileBytes(path);
    TIEBitmap bmp;
    TIOParamsVals p;
    p.SetImageIndex(row.frame);
    const CodecStatus s = ReadTIFF(data, bmp, p, {});
    if (row.expect == "fail") {
      EXPECT_NE(s, CodecStatus::Ok);
      continue;
    }
    if (row.expect != "decode") continue;
    EXPECT_EQ(s, CodecStatus::Ok);
    if (s != CodecStatus::Ok) continue;
    ++decoded;
    if (row.reference.empty() || !haveIm) continue;
    const auto refDecoded = DecodeWithImageMagick(row.ReferenceFile(), 0, TMagickAlpha::On);
    ASSERT_TRUE(refDecoded.has_value());
    TRgbaImage ref = *refDecoded;
    TRgbaImage ours = ToRgba(bmp);
    // With alpha present, both images are premultiplied, so colours under fully transparent pixels
    // count as equal.
    if (bmp.HasAlphaChannel()) {
      Premultiply(ours);
      Premultiply(ref);
    }
    const int diff = MaxDifference(ours, ref);
    // A negative maximum difference stands for images of different sizes.
    ASSERT_GE(diff, 0) << "size differs";
    // 16-bit samples are narrowed by truncation here and by rounding in the reference; a
    // premultiplied alpha sample is undone with rounding.
    const bool loose = p.BITSPERSAMPLE > 8 || row.reference.find("16") != std::string::npos ||
                       bmp.HasAlphaChannel();
    // Only rows whose manifest marks the reference as trustworthy (reference library or AE=0) are
    // held to an exact match, or to within 2 when loose.
    if (row.note.find("reference library") != std::string::npos || row.check.find("AE=0") == 0 ||
        row.check.find("imagemagick: AE=0") == 0) {
      EXPECT_LE(diff, loose ? 2 : 0);
    }
    // Otherwise the independent decoders disagreed with the reference already; the size must hold.
    ++compared;
  }
  RecordProperty("decoded", decoded);
  RecordProperty("compared", compared);
}

// Found by fuzzing: a 1-sample gray file that declares an alpha extra sample. The reader read the
// alpha past the samples of the last pixel; it now reads the gray without alpha.
TEST(TiffReader, AlphaDeclaredWithoutItsSample) {
  const auto data = ReadFileBytes(std::string(QM_TEST_DATA_DIR) +
                                  "/regress/tiff/tiff_alpha_without_its_sample.tif");
  ASSERT_FALSE(data.empty());
  TIEBitmap bmp;
  TIOParamsVals p;
  // The status is not checked; the test only requires that no alpha channel comes out.
  ReadTIFF(data, bmp, p, {});
  EXPECT_FALSE(bmp.HasAlphaChannel());
}

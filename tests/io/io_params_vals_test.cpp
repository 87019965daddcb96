/*
 * Exercises TIOParamsVals's binary record: the layout of the defaults, save-load round trips,
 * reading hand-built versions 0 to 3 and newer versions, and refusing truncated or hostile input
 * while leaving the record as it was. It then checks the file wrappers' exact error texts and the
 * in-memory helpers Assign, the grouped setters, ClearFileInfo and SetDefaultParams. Byte offsets
 * come either from the fixed layout of the defaults or from comparing two saved records that
 * differ in one field.
 */
#include "io/io_params_vals.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "io/byte_stream.h"
#include "platform/errors.h"

namespace fs = std::filesystem;

namespace {

// Reads a little-endian signed 32-bit value, so bytes {41,0,0,0} give 41. The top byte is widened
// to uint32_t because shifting 0xFF by 24 as an int would overflow.
int32_t I32At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                              (static_cast<uint32_t>(b[at + 3]) << 24));
}

// Writes v little-endian through uint32_t, so -1 becomes FF FF FF FF.
void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// A record with a non-default value in every stored field and something in every list.
TIOParamsVals FilledRecord() {
  TIOParamsVals p;
  p.FILENAME = "/photos/a.jpg";
  p.FILETYPE = 2;
  p.BITSPERSAMPLE = 4;
  p.SAMPLESPERPIXEL = 1;
  p.WIDTH = 640;
  p.HEIGHT = 480;
  p.SetDpi(72, 96);
  p.COLORMAP = {TRGB{1, 2, 3}, TRGB{4, 5, 6}};
  p.SetImageIndex(2);
  p.SetImageCount(5);
  p.GETTHUMBNAIL = true;
  p.ENABLEADJUSTORIENTATION = true;
  p.TIFF_COMPRESSION = ioTIFF_UNKNOWN;
  p.TIFF_PHOTOMETINTEPRET = ioTIFF_CIELAB;
  p.TIFF_PLANARCONF = 2;
  p.TIFF_XPOS = 3;
  p.TIFF_YPOS = 4;
  p.TIFF_DOCUMENTNAME = "doc";
  p.TIFF_IMAGEDESCRIPTION = "desc";
  p.TIFF_PAGENAME = "page";
  p.TIFF_PAGENUMBER = 1;
  p.TIFF_PAGECOUNT = 9;
  p.TIFF_ORIENTATION = 6;
  p.TIFF_JPEGQUALITY = 55;
  p.TIFF_JPEGCOLORSPACE = ioJPEG_YCbCrK;
  p.TIFF_FILLORDER = 2;
  p.TIFF_ZIPCOMPRESSION = 2;
  p.TIFF_SUBINDEX = 3;
  p.TIFF_BYTEORDER = ioBigEndian;
  p.TIFF_GETTILE = 4;
  p.GIF_VERSION = "GIF87a";
  p.GIF_XPOS = 5;
  p.GIF_YPOS = 6;
  p.GIF_DELAYTIME = 7;
  p.GIF_TRANSPARENT = true;
  p.GIF_TRANSPCOLOR = TRGB{9, 8, 7};
  p.GIF_INTERLACED = true;
  p.GIF_WINWIDTH = 11;
  p.GIF_WINHEIGHT = 12;
  p.GIF_BACKGROUND = TRGB{13, 14, 15};
  p.GIF_RATIO = 49;
  // The empty middle entry checks that a zero-length string inside a list survives.
  p.GIF_COMMENTS = {"one", "", "three"};
  p.GIF_ACTION = ioGIF_RestorePrev;
  p.JPEG_COLORSPACE = ioJPEG_CMYK;
  p.JPEG_QUALITY = 91;
  p.JPEG_DCTMETHOD = ioJPEG_FLOAT;
  p.JPEG_OPTIMALHUFFMAN = true;
  p.JPEG_SMOOTH = 20;
  p.JPEG_PROGRESSIVE = true;
  p.JPEG_SCALE = ioJPEG_EIGHTH;
  // The second marker has an empty payload, a zero-length case for the marker list.
  p.JPEG_MARKERLIST = {TIOMarker{225, {1, 2, 3}}, TIOMarker{254, {}}};
  p.JPEG_ORIGINALWIDTH = 1000;
  p.JPEG_ORIGINALHEIGHT = 800;
  p.JPEG_ENABLEADJUSTORIENTATION = true;
  p.JPEG_GETEXIFTHUMBNAIL = true;
  p.JPEG_CROMASUBSAMPLING = ioJPEG_NONE;
  p.J2000_COLORSPACE = ioJ2000_YCbCr;
  p.J2000_RATE = 0.25;
  p.J2000_SCALABLEBY = ioJ2000_Resolution;
  p.PCX_VERSION = 3;
  p.PCX_COMPRESSION = ioPCX_UNCOMPRESSED;
  p.BMP_VERSION = ioBMP_BMOS2V2;
  p.BMP_COMPRESSION = ioBMP_RLE;
  p.BMP_HANDLETRANSPARENCY = true;
  p.ICO_BACKGROUND = TRGB{1, 1, 1};
  p.ICO_SIZES[1] = TIOICOSize{32, 32};
  p.ICO_BITCOUNT[1] = 24;
  p.CUR_XHOTSPOT = 3;
  p.CUR_YHOTSPOT = 4;
  p.CUR_BACKGROUND = TRGB{2, 2, 2};
  p.PNG_INTERLACED = true;
  p.PNG_BACKGROUND = TRGB{3, 3, 3};
  p.PNG_FILTER = ioPNG_FILTER_PAETH;
  p.PNG_COMPRESSION = 9;
  p.PNG_TEXTKEYS = {"Title"};
  // The values list is one longer than the keys list. The round trip checks that each list keeps
  // its own length.
  p.PNG_TEXTVALUES = {"Value", "Extra"};
  p.DICOM_TAGS = {TIODicomTag{0x0010, 0x0020, {'L', 'O'}, {'I', 'D'}}};
  p.PSD_LOADLAYERS = true;
  p.PSD_REPLACELAYERS = false;
  p.PSD_HASPREMULTIPLIEDALPHA = true;
  p.HDP_IMAGEQUALITY = 0.5;
  p.HDP_LOSSLESS = true;
  p.TGA_XPOS = 7;
  p.TGA_YPOS = 8;
  p.TGA_COMPRESSED = false;
  p.TGA_DESCRIPTOR = "tga";
  p.TGA_AUTHOR = "me";
  // The .5 fraction is checked later to survive the round trip exactly.
  p.TGA_DATE = 45000.5;
  p.TGA_IMAGENAME = "job";
  p.TGA_BACKGROUND = TRGB{4, 4, 4};
  p.TGA_ASPECTRATIO = 1.5;
  p.TGA_GAMMA = 1.8;
  p.TGA_GRAYLEVEL = true;
  p.IPTC_INFO = {TIOIPTCRecord{2, 120, {'c', 'a', 'p'}}};
  p.PXM_COMMENTS = {"# pnm"};
  p.AVI_FRAMEDELAYTIME = 40;
  p.PS_PAPERWIDTH = 612;
  p.PS_PAPERHEIGHT = 792;
  p.PS_COMPRESSION = ioPS_JPEG;
  p.PS_TITLE = "PS";
  p.PDF_PAPERWIDTH = 600;
  p.PDF_PAPERHEIGHT = 800;
  p.PDF_COMPRESSION = ioPDF_LZW;
  p.PDF_TITLE = "t";
  p.PDF_AUTHOR = "a";
  p.PDF_SUBJECT = "s";
  p.PDF_KEYWORDS = "k";
  p.PDF_CREATOR = "c";
  p.PDF_PRODUCER = "p";
  p.InputICC = {1, 2};
  p.OutputICC = {3};
  p.DefaultICC = {4, 5, 6};
  p.RAW_HALFSIZE = true;
  p.RAW_GAMMA = 0.45;
  p.RAW_BRIGHT = 2;
  p.RAW_REDSCALE = 1.1;
  p.RAW_BLUESCALE = 1.2;
  p.RAW_QUICKINTERPOLATE = false;
  p.RAW_USEAUTOWB = true;
  p.RAW_USECAMERAWB = true;
  p.RAW_FOURCOLORRGB = true;
  p.RAW_CAMERA = "cam";
  p.RAW_GETEXIFTHUMBNAIL = true;
  p.RAW_AUTOADJUSTCOLORS = true;
  p.RAW_EXTRAPARAMS = "-q 3";
  p.MEDIAFILE_FRAMEDELAYTIME = 33;
  p.BMPRAW_CHANNELORDER = coBGR;
  p.BMPRAW_PLANES = plPlanar;
  p.BMPRAW_ROWALIGN = 32;
  p.BMPRAW_HEADERSIZE = 54;
  return p;
}

}  // namespace

// With an empty FILENAME the offsets follow from 4-byte fields: version at 0, name length at 4,
// FILETYPE at 8, BITSPERSAMPLE at 12, SAMPLESPERPIXEL at 16, WIDTH at 20, HEIGHT at 24, DPIX at 28
// and DPIY at 32.
TEST(IOParamsFileTest, DefaultsGive672BytesWithVersionAndDpiX) {
  const TIOParamsVals p;
  const std::vector<uint8_t> b = p.SaveToBytes();
  ASSERT_EQ(b.size(), 672u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{41, 0, 0, 0}));
  EXPECT_EQ(I32At(b, 28), 300);  // DPIX
  EXPECT_EQ(I32At(b, 32), 300);  // DPIY
  EXPECT_EQ(I32At(b, 12), 8);    // BITSPERSAMPLE
  EXPECT_EQ(I32At(b, 16), 3);    // SAMPLESPERPIXEL
}

TEST(IOParamsFileTest, RoundTripKeepsEveryStoredField) {
  const TIOParamsVals filled = FilledRecord();
  const std::vector<uint8_t> bytes = filled.SaveToBytes();
  TIOParamsVals loaded;
  std::string error;
  ASSERT_TRUE(loaded.LoadFromBytes(bytes, &error)) << error;
  // Saving the loaded record must reproduce the original bytes exactly.
  EXPECT_EQ(loaded.SaveToBytes(), bytes);
  // Spot checks on the compound fields, whose layout the byte comparison cannot tell apart.
  EXPECT_EQ(loaded.JPEG_MARKERLIST, filled.JPEG_MARKERLIST);
  EXPECT_EQ(loaded.IPTC_INFO, filled.IPTC_INFO);
  EXPECT_EQ(loaded.DICOM_TAGS, filled.DICOM_TAGS);
  EXPECT_EQ(loaded.PNG_TEXTVALUES, filled.PNG_TEXTVALUES);
  EXPECT_EQ(loaded.COLORMAP, filled.COLORMAP);
  EXPECT_EQ(loaded.ICO_SIZES, filled.ICO_SIZES);
  EXPECT_EQ(loaded.TGA_DATE, 45000.5);
  EXPECT_EQ(loaded.DefaultICC, filled.DefaultICC);
}

// LoadFromBytes writes only fields in the stored layout. EXIF_HASEXIF, XMP_INFO and
// JPEG_SCALE_USED keep their values.
TEST(IOParamsFileTest, LoadingLeavesUnstoredFieldsAlone) {
  TIOParamsVals p;
  p.EXIF_HASEXIF = true;
  p.XMP_INFO = "<xmp/>";
  p.JPEG_SCALE_USED = 4;
  ASSERT_TRUE(p.LoadFromBytes(TIOParamsVals().SaveToBytes()));
  EXPECT_TRUE(p.EXIF_HASEXIF);
  EXPECT_EQ(p.XMP_INFO, "<xmp/>");
  EXPECT_EQ(p.JPEG_SCALE_USED, 4);
}

// Builds an old file by hand, field by field, from the layout of the given version (0 to 3).
std::vector<uint8_t> OldFile(int32_t version) {
  std::vector<uint8_t> out;
  TStreamWriter w(out);
  // Text is a 32-bit length followed by the raw bytes, with no terminator.
  auto text = [&](const std::string& s) {
    w.I32(static_cast<int32_t>(s.size()));
    w.Bytes(s);
  };
  w.I32(version);
  text("old.bmp");
  if (version <= 1) {
    w.U8(4);  // FILETYPE as one byte
  } else {
    w.I32(4);
  }
  w.I32(1);    // BITSPERSAMPLE
  w.I32(1);    // SAMPLESPERPIXEL
  w.I32(10);   // WIDTH
  w.I32(20);   // HEIGHT
  w.I32(150);  // DPIX
  w.I32(151);  // DPIY
  w.I32(1);    // COLORMAPCOUNT
  w.Rgb(TRGB{10, 20, 30});
  w.U8(ioTIFF_LZW);
  w.I32(0);  // TIFF_IMAGEINDEX
  w.U8(ioTIFF_RGBPALETTE);
  w.I32(1);  // TIFF_PLANARCONF
  w.I32(0);
  w.I32(0);
  text("d");
  text("i");
  text("p");
  w.I32(2);  // TIFF_PAGENUMBER
  w.I32(3);  // TIFF_PAGECOUNT
  text("GIF87a");
  w.I32(0);
  w.I32(1);  // GIF_XPOS
  w.I32(2);  // GIF_YPOS
  w.I32(3);  // GIF_DELAYTIME
  w.Bool(true);
  w.Rgb(TRGB{1, 2, 3});
  w.Bool(true);
  w.I32(4);
  w.I32(5);
  w.Rgb(TRGB{4, 5, 6});
  w.I32(6);  // GIF_RATIO
  w.U8(ioJPEG_GRAYLEV);
  w.I32(33);  // JPEG_QUALITY
  w.U8(ioJPEG_IFAST);
  w.Bool(true);
  w.I32(10);  // JPEG_SMOOTH
  w.Bool(true);
  // JPEG_SCALE exists only from version 1 onward.
  if (version >= 1) w.U8(ioJPEG_QUARTER);
  w.I32(4);  // PCX_VERSION
  w.U8(ioPCX_UNCOMPRESSED);
  w.U8(ioBMP_BMOS2V1);
  w.U8(ioBMP_RLE);
  if (version == 0) {
    w.I32(111);  // two values in place of ICO_IMAGEINDEX
    w.I32(112);
    w.I32(113);  // two values in place of the three cursor fields
    w.I32(114);
  } else {
    w.I32(0);  // ICO_IMAGEINDEX
    if (version >= 3) w.Rgb(TRGB{7, 7, 7});
    w.I32(0);  // CUR_IMAGEINDEX
    w.I32(5);  // CUR_XHOTSPOT
    w.I32(6);  // CUR_YHOTSPOT
    if (version >= 3) w.Rgb(TRGB{8, 8, 8});
  }
  w.Bool(true);  // PNG_INTERLACED
  w.Rgb(TRGB{9, 9, 9});
  w.U8(ioPNG_FILTER_SUB);
  w.I32(7);  // PNG_COMPRESSION
  if (version >= 3) {
    w.I32(11);  // TGA_XPOS
    w.I32(12);
    w.Bool(false);
    text("descr");
    text("author");
    w.F64(40000.0);
    text("name");
    w.Rgb(TRGB{5, 6, 7});
    w.F64(2.0);
    w.F64(1.0);
    w.Bool(true);
  }
  return out;
}

// Sentinels in fields that versions 0 to 3 do not store.
TIOParamsVals WithSentinels() {
  TIOParamsVals p;
  p.IMAGEINDEX = 7;
  p.GIF_COMMENTS = {"keep"};
  p.J2000_RATE = 0.5;
  p.JPEG_MARKERLIST = {TIOMarker{225, {1}}};
  p.HDP_IMAGEQUALITY = 0.3;
  p.BMPRAW_ROWALIGN = 3;
  p.TIFF_JPEGQUALITY = 12;
  p.TGA_AUTHOR = "sentinel";
  p.ICO_SIZES[0] = TIOICOSize{16, 16};
  return p;
}

// A version 3 file covers everything up to the TGA block, including both icon and cursor
// backgrounds.
TEST(IOParamsFileTest, Version3ReadsTgaFieldsAndKeepsLaterOnes) {
  TIOParamsVals p = WithSentinels();
  std::string error;
  ASSERT_TRUE(p.LoadFromBytes(OldFile(3), &error)) << error;
  EXPECT_EQ(p.FILETYPE, 4);
  EXPECT_EQ(p.DPIX, 150);
  EXPECT_EQ(p.COLORMAP, (std::vector<TRGB>{TRGB{10, 20, 30}}));
  EXPECT_EQ(p.TIFF_COMPRESSION, ioTIFF_LZW);
  EXPECT_EQ(p.GIF_VERSION, "GIF87a");
  EXPECT_EQ(p.JPEG_SCALE, ioJPEG_QUARTER);
  EXPECT_EQ(p.ICO_BACKGROUND, (TRGB{7, 7, 7}));
  EXPECT_EQ(p.CUR_XHOTSPOT, 5);
  EXPECT_EQ(p.CUR_BACKGROUND, (TRGB{8, 8, 8}));
  EXPECT_EQ(p.PNG_COMPRESSION, 7);
  EXPECT_EQ(p.TGA_XPOS, 11);
  EXPECT_EQ(p.TGA_AUTHOR, "author");
  EXPECT_EQ(p.TGA_DATE, 40000.0);
  EXPECT_TRUE(p.TGA_GRAYLEVEL);
  // Introduced later: unchanged.
  EXPECT_EQ(p.IMAGEINDEX, 7);
  EXPECT_EQ(p.GIF_COMMENTS, TIOTextList{"keep"});
  EXPECT_EQ(p.J2000_RATE, 0.5);
  EXPECT_EQ(p.JPEG_MARKERLIST.size(), 1u);
  EXPECT_EQ(p.HDP_IMAGEQUALITY, 0.3);
  EXPECT_EQ(p.BMPRAW_ROWALIGN, 3);
  EXPECT_EQ(p.TIFF_JPEGQUALITY, 12);
  EXPECT_EQ(p.ICO_SIZES[0], (TIOICOSize{16, 16}));
}

// The four values 111 to 114 are read past. The icon index and the three cursor fields come out 0,
// not 111 to 114 and not the 9s set before, so version 0 resets them. Matching PNG values after
// the gap show the reader stayed aligned.
TEST(IOParamsFileTest, Version0ReadsOneByteFileTypeAndSkipsTheIconValues) {
  TIOParamsVals p = WithSentinels();
  p.ICO_IMAGEINDEX = 9;
  p.CUR_IMAGEINDEX = 9;
  p.CUR_XHOTSPOT = 9;
  p.CUR_YHOTSPOT = 9;
  p.ICO_BACKGROUND = TRGB{1, 2, 3};
  std::string error;
  ASSERT_TRUE(p.LoadFromBytes(OldFile(0), &error)) << error;
  EXPECT_EQ(p.FILETYPE, 4);
  EXPECT_EQ(p.JPEG_SCALE, ioJPEG_FULLSIZE);  // since 1: kept
  EXPECT_EQ(p.BMP_COMPRESSION, ioBMP_RLE);
  EXPECT_EQ(p.ICO_IMAGEINDEX, 0);
  EXPECT_EQ(p.CUR_IMAGEINDEX, 0);
  EXPECT_EQ(p.CUR_XHOTSPOT, 0);
  EXPECT_EQ(p.CUR_YHOTSPOT, 0);
  EXPECT_EQ(p.ICO_BACKGROUND, (TRGB{1, 2, 3}));  // since 3: kept
  // The fields after the skipped values are in step.
  EXPECT_TRUE(p.PNG_INTERLACED);
  EXPECT_EQ(p.PNG_BACKGROUND, (TRGB{9, 9, 9}));
  EXPECT_EQ(p.PNG_FILTER, ioPNG_FILTER_SUB);
  EXPECT_EQ(p.PNG_COMPRESSION, 7);
  EXPECT_EQ(p.TGA_AUTHOR, "sentinel");
}

// Version 1 still has a one-byte FILETYPE, but already stores JPEG_SCALE and the cursor fields.
TEST(IOParamsFileTest, Version1StoresFileTypeAsOneByte) {
  TIOParamsVals p;
  std::string error;
  ASSERT_TRUE(p.LoadFromBytes(OldFile(1), &error)) << error;
  EXPECT_EQ(p.FILETYPE, 4);
  EXPECT_EQ(p.JPEG_SCALE, ioJPEG_QUARTER);
  EXPECT_EQ(p.CUR_YHOTSPOT, 6);
  EXPECT_EQ(p.PNG_COMPRESSION, 7);
}

// A file marked version 57 with five unknown trailing bytes loads like version 41. Saving it again
// writes the current version without the extra bytes.
TEST(IOParamsFileTest, NewerVersionsReadLikeTheCurrentOne) {
  std::vector<uint8_t> bytes = FilledRecord().SaveToBytes();
  const std::vector<uint8_t> expected = bytes;
  PutI32(bytes, 0, 57);
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5});  // fields this program does not know
  TIOParamsVals p;
  ASSERT_TRUE(p.LoadFromBytes(bytes));
  EXPECT_EQ(p.SaveToBytes(), expected);
}

// Every prefix of the full file, from 0 bytes up to one byte short, must fail with a message. The
// saved bytes of `p` must stay unchanged, so a failed load writes no field.
TEST(IOParamsFileTest, TruncationAtAnyLengthRejectsTheFileAndKeepsTheRecord) {
  const std::vector<uint8_t> bytes = FilledRecord().SaveToBytes();
  TIOParamsVals p;
  p.JPEG_QUALITY = 42;
  const std::vector<uint8_t> before = p.SaveToBytes();
  for (size_t len = 0; len < bytes.size(); ++len) {
    SCOPED_TRACE(len);
    std::string error;
    ASSERT_FALSE(p.LoadFromBytes(std::span(bytes.data(), len), &error));
    EXPECT_FALSE(error.empty());
    ASSERT_EQ(p.SaveToBytes(), before);
  }
}

TEST(IOParamsFileTest, HostileValuesAreRejected) {
  // The defaults file is 672 bytes, so 664 bytes follow the FILENAME length. A text length of 700
  // cannot fit there.
  const std::vector<uint8_t> defaults = TIOParamsVals().SaveToBytes();
  // Offsets in a file of the defaults (empty FILENAME).
  constexpr size_t kFileNameLen = 4, kColorMapCount = 36, kGetThumbnail = 48, kTiffCompression = 50,
                   kTiffPhotometric = 55;
  struct Case {
    const char* name;
    size_t at;
    int width;  // 1 or 4 bytes
    int32_t value;
    const char* field;
  } cases[] = {
      {"negative version", 0, 4, -1, "version"},
      {"huge text length", kFileNameLen, 4, 0x7FFFFFFF, "FILENAME"},
      {"negative text length", kFileNameLen, 4, -5, "FILENAME"},
      {"text past the end", kFileNameLen, 4, 700, "FILENAME"},
      {"huge colour map", kColorMapCount, 4, 0x7FFFFFFF, "COLORMAPCOUNT"},
      {"colour map past the end", kColorMapCount, 4, 300, "COLORMAPCOUNT"},
      {"boolean 2", kGetThumbnail, 1, 2, "GETTHUMBNAIL"},
      {"enumeration 12", kTiffCompression, 1, 12, "TIFF_COMPRESSION"},
      {"enumeration 255", kTiffPhotometric, 1, 255, "TIFF_PHOTOMETINTEPRET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = defaults;
    if (c.width == 4) {
      PutI32(bytes, c.at, c.value);
    } else {
      bytes[c.at] = static_cast<uint8_t>(c.value);
    }
    TIOParamsVals p;
    p.JPEG_QUALITY = 42;
    std::string error;
    EXPECT_FALSE(p.LoadFromBytes(bytes, &error));
    // The message must name the field that held the bad value.
    EXPECT_NE(error.find(c.field), std::string::npos) << error;
    // The field set before the load must be unchanged after the rejected input.
    EXPECT_EQ(p.JPEG_QUALITY, 42);
  }
}

TEST(IOParamsFileTest, RealsThatAreNotFiniteAreRejected) {
  // HUGE_VAL is positive infinity for IEEE doubles. The writer stores these values, but loading
  // refuses them.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SCOPED_TRACE(bad);
    TIOParamsVals written;
    written.J2000_RATE = bad;
    const std::vector<uint8_t> bytes = written.SaveToBytes();
    TIOParamsVals p;
    p.JPEG_QUALITY = 42;
    std::string error;
    EXPECT_FALSE(p.LoadFromBytes(bytes, &error));
    EXPECT_NE(error.find("J2000_RATE"), std::string::npos) << error;
    EXPECT_EQ(p.JPEG_QUALITY, 42);
  }
}

TEST(IOParamsFileTest, EveryEnumerationIsRangeChecked) {
  // Each enumeration byte of the defaults file set to 0xFF must be refused; found by locating
  // the bytes that change when one enumeration field changes.
  const std::vector<uint8_t> defaults = TIOParamsVals().SaveToBytes();
  TIOParamsVals changed;
  changed.TIFF_JPEGCOLORSPACE = ioJPEG_RGB;
  changed.GIF_ACTION = ioGIF_None;
  changed.JPEG_CROMASUBSAMPLING = ioJPEG_MEDIUM;
  changed.PS_COMPRESSION = ioPS_RLE;
  changed.BMPRAW_PLANES = plPlanar;
  changed.TIFF_BYTEORDER = ioBigEndian;
  const std::vector<uint8_t> other = changed.SaveToBytes();
  // Equal sizes show that changing an enumeration does not change the record's length.
  ASSERT_EQ(other.size(), defaults.size());
  int checked = 0;
  for (size_t i = 0; i < defaults.size(); ++i) {
    if (defaults[i] == other[i]) continue;
    SCOPED_TRACE(i);
    std::vector<uint8_t> bytes = defaults;
    bytes[i] = 0xFF;
    TIOParamsVals p;
    EXPECT_FALSE(p.LoadFromBytes(bytes));
    ++checked;
  }
  // Exactly six differing bytes means each of the six changed fields sits in one byte, and each of
  // those bytes was refused at 0xFF.
  EXPECT_EQ(checked, 6);
}

TEST(IOParamsFileTest, HugeListCountsAreRejectedWithoutAllocating) {
  TIOParamsVals p;
  std::vector<uint8_t> bytes = p.SaveToBytes();
  // GIF_COMMENTS count: find it as the 4 bytes that change when one empty comment is added.
  TIOParamsVals one;
  one.GIF_COMMENTS = {""};
  const std::vector<uint8_t> withOne = one.SaveToBytes();
  size_t at = 0;
  while (bytes[at] == withOne[at]) ++at;
  PutI32(bytes, at, 0x7FFFFFFF);
  std::string error;
  EXPECT_FALSE(p.LoadFromBytes(bytes, &error));
  EXPECT_NE(error.find("GIF_COMMENTS"), std::string::npos) << error;
}

class IOParamsFileOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes running at the same time apart.
    m_dir = fs::temp_directory_path() / ("qm_params_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(IOParamsFileOnDiskTest, SaveAndLoadThroughFiles) {
  const std::string path = (m_dir / "Format.dat").string();
  FilledRecord().SaveToFile(path);
  // The file holds exactly the byte form and nothing more.
  EXPECT_EQ(fs::file_size(path), FilledRecord().SaveToBytes().size());
  TIOParamsVals p;
  p.LoadFromFile(path);
  EXPECT_EQ(p.SaveToBytes(), FilledRecord().SaveToBytes());
}

TEST_F(IOParamsFileOnDiskTest, FailuresThrowTheExactTextsAndKeepTheRecord) {
  TIOParamsVals p;
  p.JPEG_QUALITY = 42;
  const std::string missing = (m_dir / "missing.dat").string();
  try {
    p.LoadFromFile(missing);
    ADD_FAILURE() << "no exception";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + missing + "\". No such file or directory");
  }
  const std::string noFolder = (m_dir / "none" / "Format.dat").string();
  try {
    p.SaveToFile(noFolder);
    ADD_FAILURE() << "no exception";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + noFolder + "\". No such file or directory");
  }
  const std::string damaged = (m_dir / "damaged.dat").string();
  // The length 8 is passed because the literal contains zero bytes. 0x29 is 41, the current
  // version, followed by FILENAME length 0x7FFFFFFF, as in the hostile-text case.
  std::ofstream(damaged, std::ios::binary).write("\x29\0\0\0\xff\xff\xff\x7f", 8);
  EXPECT_THROW(p.LoadFromFile(damaged), TFileError);
  // A failed file load leaves the record as it was, just like LoadFromBytes.
  EXPECT_EQ(p.JPEG_QUALITY, 42);
}

// Assign takes the output's settings and drops the target's per-file data: EXIF, markers and
// comments are cleared. DPI becomes the output's 300 in both DPIX and EXIF_XRESOLUTION. The index
// group follows IMAGEINDEX 0, not the 5 in TIFF_IMAGEINDEX.
TEST(IOParamsValsTest, AssignFromOutputParametersDropsWhatTheSourceFileCarried) {
  TIOParamsVals output;
  output.JPEG_QUALITY = 70;
  output.SetImageIndex(0);
  output.TIFF_IMAGEINDEX = 5;  // out of step; Assign puts the group back in step

  TIOParamsVals perFile;  // as left by reading a JPEG with EXIF
  perFile.EXIF_HASEXIF = true;
  perFile.EXIF_MAKE = "Camera";
  perFile.JPEG_MARKERLIST = {TIOMarker{225, {1, 2}}};
  perFile.SetDpi(72, 72);
  perFile.GIF_COMMENTS = {"c"};
  perFile.SetImageIndex(3);

  perFile.Assign(output);
  EXPECT_FALSE(perFile.EXIF_HASEXIF);
  EXPECT_TRUE(perFile.EXIF_MAKE.empty());
  EXPECT_TRUE(perFile.JPEG_MARKERLIST.empty());
  EXPECT_TRUE(perFile.GIF_COMMENTS.empty());
  EXPECT_EQ(perFile.DPIX, 300);
  EXPECT_EQ(perFile.EXIF_XRESOLUTION, 300);
  EXPECT_EQ(perFile.JPEG_QUALITY, 70);
  EXPECT_EQ(perFile.TIFF_IMAGEINDEX, 0);
  EXPECT_EQ(perFile.CUR_IMAGEINDEX, 0);

  // Lists are copies, not shared.
  TIOParamsVals copy;
  copy.Assign(FilledRecord());
  copy.GIF_COMMENTS.push_back("more");
  EXPECT_EQ(FilledRecord().GIF_COMMENTS.size(), 3u);
  // One more string adds 8 bytes: a 4-byte length plus the four characters of "more".
  EXPECT_EQ(copy.SaveToBytes().size(), FilledRecord().SaveToBytes().size() + 8);
}

// SetImageIndex sets six index fields, SetImageCount sets five count fields, and SetDpi sets both
// the DPI pair and the EXIF resolution pair.
TEST(IOParamsValsTest, GroupedSettersMoveTheirPartners) {
  TIOParamsVals p;
  p.SetImageIndex(4);
  for (int32_t v : {p.IMAGEINDEX, p.TIFF_IMAGEINDEX, p.DCX_IMAGEINDEX, p.GIF_IMAGEINDEX,
                    p.ICO_IMAGEINDEX, p.CUR_IMAGEINDEX}) {
    EXPECT_EQ(v, 4);
  }
  p.SetImageCount(6);
  for (int32_t v : {p.IMAGECOUNT, p.TIFF_IMAGECOUNT, p.GIF_IMAGECOUNT, p.AVI_FRAMECOUNT,
                    p.MEDIAFILE_FRAMECOUNT}) {
    EXPECT_EQ(v, 6);
  }
  p.SetDpi(150, 75);
  EXPECT_EQ(p.DPIX, 150);
  EXPECT_EQ(p.DPIY, 75);
  EXPECT_EQ(p.EXIF_XRESOLUTION, 150);
  EXPECT_EQ(p.EXIF_YRESOLUTION, 75);
}

// ClearFileInfo empties every text, list, EXIF and XMP field that describes a read file, including
// InputICC.
TEST(IOParamsValsTest, ClearFileInfoClearsWhatAReadDescribesAndKeepsOptions) {
  TIOParamsVals p = FilledRecord();
  p.EXIF_HASEXIF = true;
  p.EXIF_MODEL = "m";
  p.EXIF_THUMBNAIL = {1};
  p.XMP_INFO = "x";
  p.ClearFileInfo();
  EXPECT_TRUE(p.GIF_COMMENTS.empty());
  EXPECT_TRUE(p.PNG_TEXTKEYS.empty());
  EXPECT_TRUE(p.PNG_TEXTVALUES.empty());
  EXPECT_TRUE(p.PXM_COMMENTS.empty());
  EXPECT_TRUE(p.JPEG_MARKERLIST.empty());
  EXPECT_TRUE(p.IPTC_INFO.empty());
  EXPECT_TRUE(p.DICOM_TAGS.empty());
  EXPECT_TRUE(p.XMP_INFO.empty());
  EXPECT_TRUE(p.InputICC.empty());
  EXPECT_FALSE(p.EXIF_HASEXIF);
  EXPECT_TRUE(p.EXIF_MODEL.empty());
  EXPECT_TRUE(p.EXIF_THUMBNAIL.empty());
  for (const std::string* s : {&p.TIFF_DOCUMENTNAME, &p.TIFF_IMAGEDESCRIPTION, &p.TIFF_PAGENAME,
                               &p.TGA_DESCRIPTOR, &p.TGA_AUTHOR, &p.TGA_IMAGENAME}) {
    EXPECT_TRUE(s->empty());
  }
  // Options and the output profile stay.
  EXPECT_EQ(p.JPEG_QUALITY, 91);
  EXPECT_EQ(p.OutputICC, TIOColorProfile{3});
  EXPECT_EQ(p.PDF_TITLE, "t");
}

// SetDefaultParams matches a fresh record byte for byte and also resets unstored fields such as
// EXIF_HASEXIF and the icon size and bit-count tables.
TEST(IOParamsValsTest, SetDefaultParamsRestoresDefaults) {
  TIOParamsVals p = FilledRecord();
  p.EXIF_HASEXIF = true;
  p.SetDefaultParams();
  EXPECT_EQ(p.SaveToBytes(), TIOParamsVals().SaveToBytes());
  EXPECT_FALSE(p.EXIF_HASEXIF);
  EXPECT_EQ(p.ICO_SIZES[0], (TIOICOSize{64, 64}));
  EXPECT_EQ(p.ICO_BITCOUNT[0], 8);
  EXPECT_LE(std::abs(p.TGA_DATE - IOTodayAsDate()), 1.0);  // a run may cross midnight
  // Converting through int64_t drops any fraction, so equality means TGA_DATE is a whole day.
  EXPECT_EQ(p.TGA_DATE, static_cast<double>(static_cast<int64_t>(p.TGA_DATE)));  // no time part
}

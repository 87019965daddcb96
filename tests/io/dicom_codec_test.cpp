/*
 * Tests the DICOM reader on files built in memory. TDicomBuilder writes the preamble, the DICM
 * marker and the transfer-syntax element, and callers then append elements in tag order. GrayFile
 * uses it to make a 3 x 2 grey image with optional frames and window. Each test decodes with
 * ReadDicom and checks pixels, parameters, or the status returned for refused and cut files.
 */
#include <gtest/gtest.h>

#include <string>

#include "io_test_support.h"
#include "io/codecs/dicom/dicom_codec.h"

namespace {

// Builds a small DICOM file: preamble, meta group with the transfer syntax, then image elements.
class TDicomBuilder {
 public:
  // The meta element is always written in explicit form, whatever the body uses. Its value starts
  // at byte 140 (128 preamble + 4 marker + 8 header), the offset RefusedFilesFailCleanly
  // overwrites.
  explicit TDicomBuilder(bool explicitVr) : m_explicit(explicitVr) {
    m_out.assign(128, 0);
    m_out.insert(m_out.end(), {'D', 'I', 'C', 'M'});
    Element(0x0002, 0x0010, "UI", Str(explicitVr ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2"),
            true);
  }
  // Pads odd strings with one NUL so every value has an even length: "100.5" becomes 6 bytes, and
  // a 19-character UID becomes 20.
  static std::vector<uint8_t> Str(std::string s) {
    if (s.size() & 1) s.push_back('\0');
    return {s.begin(), s.end()};
  }
  static std::vector<uint8_t> U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
  // Explicit form writes the two VR letters. OB, OW and SQ then take two zero bytes and a 32-bit
  // length, a 12-byte header; other VRs take a 16-bit length, an 8-byte header. Implicit form has
  // no VR and a 32-bit length. The value is appended as given, so callers must pad it.
  void Element(uint16_t g, uint16_t e, const char* vr, const std::vector<uint8_t>& v,
               bool meta = false) {
    Put16(g);
    Put16(e);
    const bool ex = m_explicit || meta;
    const std::string r(vr);
    if (ex) {
      m_out.insert(m_out.end(), r.begin(), r.end());
      if (r == "OB" || r == "OW" || r == "SQ") {
        Put16(0);
        Put32(static_cast<uint32_t>(v.size()));
      } else {
        Put16(static_cast<uint16_t>(v.size()));
      }
    } else {
      Put32(static_cast<uint32_t>(v.size()));
    }
    m_out.insert(m_out.end(), v.begin(), v.end());
  }
  // A sequence of undefined length holding one item of undefined length, to be skipped.
  void Sequence() {
    // In explicit form "SQ" is followed by two reserved zero bytes. The length 0xFFFFFFFF is
    // undefined, so a reader can only find the end through the delimiter items.
    Put16(0x0008);
    Put16(0x1140);
    if (m_explicit) {
      m_out.insert(m_out.end(), {'S', 'Q', 0, 0});
    }
    Put32(0xFFFFFFFF);
    // Item start with undefined length, one short UI element, item delimiter, then sequence
    // delimiter; both delimiters carry zero lengths.
    Put16(0xFFFE), Put16(0xE000), Put32(0xFFFFFFFF);
    Element(0x0008, 0x1150, "UI", Str("1.2"));
    Put16(0xFFFE), Put16(0xE00D), Put32(0);
    Put16(0xFFFE), Put16(0xE0DD), Put32(0);
  }
  // Public so tests can copy, cut or patch the finished bytes.
  std::vector<uint8_t> m_out;

 private:
  void Put16(uint16_t v) { m_out.insert(m_out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
  void Put32(uint32_t v) {
    Put16(static_cast<uint16_t>(v));
    Put16(static_cast<uint16_t>(v >> 16));
  }
  bool m_explicit;
};

// Rows 2 and columns 3 give the 3 x 2 image the tests expect. Pixel representation is 1 (signed)
// only for 16 bits, and the frame count is written only for more than one frame.
std::vector<uint8_t> GrayFile(bool explicitVr, int bits, const std::string& photometric,
                              bool window, int frames = 1) {
  TDicomBuilder b(explicitVr);
  b.Sequence();
  b.Element(0x0028, 0x0002, "US", TDicomBuilder::U16(1));
  b.Element(0x0028, 0x0004, "CS", TDicomBuilder::Str(photometric));
  if (frames > 1) b.Element(0x0028, 0x0008, "IS", TDicomBuilder::Str(std::to_string(frames)));
  b.Element(0x0028, 0x0010, "US", TDicomBuilder::U16(2));
  b.Element(0x0028, 0x0011, "US", TDicomBuilder::U16(3));
  b.Element(0x0028, 0x0100, "US", TDicomBuilder::U16(static_cast<uint16_t>(bits)));
  b.Element(0x0028, 0x0101, "US", TDicomBuilder::U16(static_cast<uint16_t>(bits)));
  b.Element(0x0028, 0x0103, "US", TDicomBuilder::U16(bits == 16 ? 1 : 0));
  if (window) {
    b.Element(0x0028, 0x1050, "DS", TDicomBuilder::Str("100.5"));
    b.Element(0x0028, 0x1051, "DS", TDicomBuilder::Str("201"));
  }
  std::vector<uint8_t> px;
  for (int f = 0; f < frames; ++f) {
    // Values 0, 40, 80 / 120, 160, 200 (16-bit: minus 100, signed), frame f adds f.
    for (int i = 0; i < 6; ++i) {
      // At 16 bits each value goes out as two little-endian bytes, so -100 becomes 0x9C, 0xFF. At
      // 8 bits, frame 2's second pixel is 40 + 2 = 42.
      const int v = i * 40 + f - (bits == 16 ? 100 : 0);
      px.push_back(static_cast<uint8_t>(v));
      if (bits == 16) px.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  b.Element(0x7FE0, 0x0010, bits == 8 ? "OB" : "OW", px);
  return b.m_out;
}

TEST(DicomReader, GrayVariants) {
  struct Case {
    const char* name;
    bool explicitVr;
    int bits;
    const char* photometric;
    bool window;
    uint8_t want[6];
  } cases[] = {
      {"8-bit explicit", true, 8, "MONOCHROME2", false, {0, 40, 80, 120, 160, 200}},
      {"8-bit implicit", false, 8, "MONOCHROME2", false, {0, 40, 80, 120, 160, 200}},
      {"MONOCHROME1 is inverted", true, 8, "MONOCHROME1", false, {255, 215, 175, 135, 95, 55}},
      // Signed 16-bit -100..100 spread over the frame's range.
      {"16-bit signed, own range", true, 16, "MONOCHROME2", false, {0, 51, 102, 153, 204, 255}},
      // Window 100.5 / 201: 0..200 maps onto 0..255.
      {"8-bit with window", false, 8, "MONOCHROME2", true, {0, 51, 102, 153, 204, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = GrayFile(c.explicitVr, c.bits, c.photometric, c.window);
    TIEBitmap bmp;
    TIOParamsVals params;
    ASSERT_EQ(ReadDicom(file, bmp, params, {}), CodecStatus::Ok);
    ASSERT_EQ(bmp.Width(), 3);
    ASSERT_EQ(bmp.Height(), 2);
    // i % 3 is the column and i / 3 the row; the output is grey, so the green channel is enough.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bmp.GetPixels_ie24RGB(i % 3, i / 3).g, c.want[i]) << i;
    EXPECT_EQ(params.BITSPERSAMPLE, c.bits);
    EXPECT_FALSE(params.DICOM_TAGS.empty());
  }
}

TEST(DicomReader, FramesAndRgb) {
  const auto file = GrayFile(true, 8, "MONOCHROME2", false, 3);
  TIEBitmap bmp;
  TIOParamsVals params;
  params.SetImageIndex(2);
  ASSERT_EQ(ReadDicom(file, bmp, params, {}), CodecStatus::Ok);
  EXPECT_EQ(params.IMAGECOUNT, 3);
  EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 0).r, 42);

  for (int planar : {0, 1}) {
    SCOPED_TRACE(planar);
    TDicomBuilder b(true);
    b.Element(0x0028, 0x0002, "US", TDicomBuilder::U16(3));
    b.Element(0x0028, 0x0004, "CS", TDicomBuilder::Str("RGB"));
    b.Element(0x0028, 0x0006, "US", TDicomBuilder::U16(static_cast<uint16_t>(planar)));
    b.Element(0x0028, 0x0010, "US", TDicomBuilder::U16(1));
    b.Element(0x0028, 0x0011, "US", TDicomBuilder::U16(2));
    b.Element(0x0028, 0x0100, "US", TDicomBuilder::U16(8));
    // Planar 0 interleaves samples per pixel (1 2 3, then 4 5 6). Planar 1 stores all first
    // samples, then all second samples, then all third samples, so both layouts describe the same
    // two pixels.
    const std::vector<uint8_t> px =
        planar ? std::vector<uint8_t>{1, 4, 2, 5, 3, 6} : std::vector<uint8_t>{1, 2, 3, 4, 5, 6};
    b.Element(0x7FE0, 0x0010, "OB", px);
    TIEBitmap rgb;
    TIOParamsVals p;
    ASSERT_EQ(ReadDicom(b.m_out, rgb, p, {}), CodecStatus::Ok);
    // The expected TRGB lists the samples in reverse of file order, for both layouts.
    EXPECT_EQ(rgb.GetPixels_ie24RGB(0, 0), (TRGB{3, 2, 1}));
    EXPECT_EQ(rgb.GetPixels_ie24RGB(1, 0), (TRGB{6, 5, 4}));
  }
}

TEST(DicomReader, RefusedFilesFailCleanly) {
  const auto good = GrayFile(true, 8, "MONOCHROME2", false);
  auto bigEndian = good;
  // Same length as the explicit little-endian UID: "1.2.840.10008.1.2.2" + pad.
  const std::string be = "1.2.840.10008.1.2.2";
  // The big-endian UID also has 19 characters, so writing it at byte 140 keeps the padding NUL and
  // every length unchanged.
  std::copy(be.begin(), be.end(), bigEndian.begin() + 132 + 8);
  TDicomBuilder noPixels(true);
  noPixels.Element(0x0028, 0x0010, "US", TDicomBuilder::U16(2));
  TDicomBuilder palette(true);
  palette.Element(0x0028, 0x0004, "CS", TDicomBuilder::Str("PALETTE COLOR"));
  palette.Element(0x0028, 0x0010, "US", TDicomBuilder::U16(1));
  palette.Element(0x0028, 0x0011, "US", TDicomBuilder::U16(1));
  palette.Element(0x0028, 0x0100, "US", TDicomBuilder::U16(8));
  palette.Element(0x7FE0, 0x0010, "OB", {0, 0});
  auto hugeRows = good;
  TIOParamsVals indexParams;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int index;
    CodecStatus want;
  } cases[] = {
      {"big-endian syntax", bigEndian, 0, CodecStatus::Unsupported},
      {"no pixel data", noPixels.m_out, 0, CodecStatus::BadHeader},
      {"palette colour", palette.m_out, 0, CodecStatus::Unsupported},
      {"cut inside the pixel data", std::vector<uint8_t>(good.begin(), good.end() - 2), 0,
       CodecStatus::Truncated},
      {"cut inside an element", std::vector<uint8_t>(good.begin(), good.begin() + 200), 0,
       CodecStatus::Truncated},
      {"frame past the end", good, 1, CodecStatus::BadHeader},
  };
  // Each case gets a fresh bitmap and params, so one refusal cannot carry into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals p;
    p.SetImageIndex(c.index);
    EXPECT_EQ(ReadDicom(c.file, bmp, p, {}), c.want);
  }
}

}  // namespace

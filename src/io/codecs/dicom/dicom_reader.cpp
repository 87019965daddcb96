/*
 * Reads one frame of an uncompressed little-endian DICOM file into a 24-bit bitmap. ReadDicom
 * looks for the "DICM" preamble, or guesses explicit VR for a bare data set, and then runs
 * TDataSetParser. The parser walks elements and nested sequences and fills a shared TImageInfo and
 * params.DICOM_TAGS. It stops at the pixel data element and records where that element starts.
 * Once the meta group ends, its transfer syntax switches the parser between implicit and explicit
 * VR, or stops it. ReadDicom then checks the image attributes, finds the requested frame's bytes,
 * and converts them as RGB or as windowed gray.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "io/codecs/common/byte_io.h"
#include "io/codecs/dicom/dicom_codec.h"

namespace {

// Marks a sequence, item or pixel data element whose end is found by a delimiter rather than by a
// length.
constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr uint32_t kMaxStoredTag = 64 * 1024;
constexpr size_t kMaxStoredTags = 10000;
// Parse and ParseSequence each add one level, so this depth allows about eight nested sequences.
constexpr int kMaxNesting = 16;

// Packs group and element into one key, e.g. Tag(0x0028, 0x0010) is 0x00280010, so tags can be
// switch cases.
constexpr uint32_t Tag(uint16_t group, uint16_t element) {
  return uint32_t{group} << 16 | element;
}

// VRs in this list use two reserved bytes and a 32-bit length in explicit VR. All other VRs use a
// 16-bit length.
bool LongLengthVr(const char vr[2]) {
  static const char* const kLong[] = {"OB", "OW", "OF", "SQ", "UT", "UN", "OD",
                                      "OL", "UC", "UR", "OV", "SV", "UV"};
  for (const char* v : kLong)
    if (vr[0] == v[0] && vr[1] == v[1]) return true;
  return false;
}

// The attributes the reader needs, with defaults for files that omit them (one sample, one frame,
// identity rescale). The parser fills it and ReadDicom consumes it.
struct TImageInfo {
  int rows = 0, columns = 0, samples = 1, bitsAllocated = 0, bitsStored = 0;
  int pixelRepresentation = 0, planar = 0, frames = 1;
  std::string photometric, transferSyntax;
  bool hasWindow = false;
  double windowCenter = 0, windowWidth = 0, slope = 1, intercept = 0;
  size_t pixelOffset = 0;
  uint32_t pixelLength = 0;
  bool pixelFound = false, encapsulated = false;
};

// Strips trailing spaces and NULs and leading spaces, which DICOM uses to pad text values to an
// even length.
std::string Text(std::span<const uint8_t> v) {
  std::string s(reinterpret_cast<const char*>(v.data()), v.size());
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// First value of a decimal string ("DS"/"IS", values separated by "\").
double Number(std::span<const uint8_t> v) {
  std::string s = Text(v);
  const auto cut = s.find('\\');
  if (cut != std::string::npos) s.resize(cut);
  char* end = nullptr;
  // Text that does not parse gives 0, and an infinite or NaN result is also turned into 0.
  const double d = std::strtod(s.c_str(), &end);
  return std::isfinite(d) ? d : 0;
}

class TDataSetParser {
 public:
  // Parse reads m_explicit and may overwrite it once the meta group has ended.
  TDataSetParser(std::span<const uint8_t> data, TImageInfo& info, TIOParamsVals& params,
                 bool explicitVr)
      : m_data(data), m_info(info), m_params(params), m_explicit(explicitVr) {}
  /// Set when the file meta group names a transfer syntax this reader does not take.
  bool Unsupported() const { return m_unsupported; }

  // Walks elements from `pos` to `end` (or to an item delimiter when `inItem`). False when the
  // data set is damaged.
  bool Parse(size_t pos, size_t end, bool inItem, int depth, size_t* stop) {
    // Nesting beyond the limit is treated as damage, which bounds the recursion on hostile files.
    if (depth > kMaxNesting) return false;
    // Reading through a span cut at `end` keeps every element inside the enclosing item or file.
    qmcodec::TByteReader rd(m_data.first(end), pos);
    while (rd.Pos() < end) {
      const uint16_t group = rd.U16LE(), element = rd.U16LE();
      if (!rd.Ok()) return false;
      const uint32_t tag = Tag(group, element);
      // For a bare data set with no meta group, the transfer syntax is empty and the VR guessed by
      // ReadDicom stays.
      if (group != 0x0002 && !m_syntaxApplied) {
        // The meta group has ended: its transfer syntax decides how the data set is coded.
        m_syntaxApplied = true;
        const std::string& ts = m_info.transferSyntax;
        if (ts == "1.2.840.10008.1.2") {
          m_explicit = false;
        } else if (ts == "1.2.840.10008.1.2.1") {
          m_explicit = true;
        } else if (!ts.empty()) {
          m_unsupported = true;  // big-endian, deflated or compressed
          return false;
        }
      }
      if (group == 0xFFFE) {  // item and delimiters carry a 4-byte length, never a VR
        const uint32_t len = rd.U32LE();
        if (!rd.Ok()) return false;
        // Only an item delimiter inside an item ends this call. Other FFFE tags are skipped by
        // their length. With undefined length their contents are read as ordinary elements.
        if (tag == Tag(0xFFFE, 0xE00D) && inItem) {
          if (stop) *stop = rd.Pos();
          return true;
        }
        if (len != kUndefinedLength && !rd.Skip(len)) return false;
        continue;
      }
      char vr[2] = {' ', ' '};
      uint32_t len = 0;
      // The file meta group is always explicit.
      const bool isExplicit = m_explicit || group == 0x0002;
      if (isExplicit) {
        vr[0] = static_cast<char>(rd.U8());
        vr[1] = static_cast<char>(rd.U8());
        // Long VRs carry two reserved bytes before a 32-bit length.
        if (LongLengthVr(vr)) {
          rd.Skip(2);
          len = rd.U32LE();
        } else {
          len = rd.U16LE();
        }
      } else {
        len = rd.U32LE();
      }
      if (!rd.Ok()) return false;
      // Parsing ends here. The offset is the first pixel byte, and an undefined length means the
      // pixel data is encapsulated.
      if (tag == Tag(0x7FE0, 0x0010)) {
        m_info.pixelFound = true;
        m_info.encapsulated = len == kUndefinedLength;
        m_info.pixelOffset = rd.Pos();
        m_info.pixelLength = len;
        if (stop) *stop = rd.Pos();
        return true;  // nothing after the pixel data is needed
      }
      // Any other element of undefined length is taken to be a sequence.
      if (len == kUndefinedLength) {
        // A sequence of undefined length: items until the sequence delimiter.
        size_t after = 0;
        if (!ParseSequence(rd.Pos(), end, depth + 1, &after)) return false;
        rd.Seek(after);
        continue;
      }
      auto value = rd.Bytes(len);
      if (!rd.Ok()) return false;
      // A sequence of defined length has been consumed whole. Its items are neither parsed nor
      // stored.
      if (vr[0] == 'S' && vr[1] == 'Q') continue;
      // Only top-level elements, meta group included, feed TImageInfo and DICOM_TAGS.
      if (depth == 0) Store(group, element, vr, value, isExplicit);
    }
    if (stop) *stop = rd.Pos();
    // Reaching the end while still inside an item means its delimiter is missing, which counts as
    // damage.
    return !inItem;
  }

 private:
  // Expects items (FFFE,E000) up to the sequence delimiter (FFFE,E0DD). Items of defined length
  // are skipped. Items of undefined length are parsed recursively up to their item delimiter.
  // Anything else fails.
  bool ParseSequence(size_t pos, size_t end, int depth, size_t* after) {
    if (depth > kMaxNesting) return false;
    qmcodec::TByteReader rd(m_data.first(end), pos);
    while (true) {
      const uint16_t group = rd.U16LE(), element = rd.U16LE();
      const uint32_t len = rd.U32LE();
      if (!rd.Ok() || group != 0xFFFE) return false;
      if (element == 0xE0DD) {
        *after = rd.Pos();
        return true;
      }
      if (element != 0xE000) return false;
      if (len != kUndefinedLength) {
        if (!rd.Skip(len)) return false;
        continue;
      }
      size_t stop = 0;
      if (!Parse(rd.Pos(), end, true, depth + 1, &stop)) return false;
      rd.Seek(stop);
    }
  }

  void Store(uint16_t group, uint16_t element, const char vr[2], std::span<const uint8_t> v,
             bool isExplicit) {
    // The first two value bytes as a little-endian US value, or 0 when the value is shorter.
    auto u16 = [&] { return v.size() >= 2 ? int{v[0] | v[1] << 8} : 0; };
    switch (Tag(group, element)) {
      case Tag(0x0002, 0x0010):
        m_info.transferSyntax = Text(v);
        break;
      case Tag(0x0028, 0x0002):
        m_info.samples = u16();
        break;
      case Tag(0x0028, 0x0004):
        m_info.photometric = Text(v);
        break;
      case Tag(0x0028, 0x0006):
        m_info.planar = u16();
        break;
      case Tag(0x0028, 0x0008):
        // Clamping before the cast keeps huge or negative counts in int range. ReadDicom later
        // rejects counts below 1.
        m_info.frames = static_cast<int>(std::clamp(Number(v), -1.0, 1e9));
        break;
      case Tag(0x0028, 0x0010):
        m_info.rows = u16();
        break;
      case Tag(0x0028, 0x0011):
        m_info.columns = u16();
        break;
      case Tag(0x0028, 0x0100):
        m_info.bitsAllocated = u16();
        break;
      case Tag(0x0028, 0x0101):
        m_info.bitsStored = u16();
        break;
      case Tag(0x0028, 0x0103):
        m_info.pixelRepresentation = u16();
        break;
      case Tag(0x0028, 0x1050):
        m_info.windowCenter = Number(v);
        m_info.hasWindow = true;
        break;
      case Tag(0x0028, 0x1051):
        m_info.windowWidth = Number(v);
        break;
      case Tag(0x0028, 0x1052):
        m_info.intercept = Number(v);
        break;
      case Tag(0x0028, 0x1053):
        m_info.slope = Number(v);
        break;
      default:
        break;
    }
    // Values over 64 KiB are not stored, and storage stops at 10000 tags. The image attributes
    // above are still taken.
    if (v.size() <= kMaxStoredTag && m_params.DICOM_TAGS.size() < kMaxStoredTags) {
      TIODicomTag t;
      t.Group = group;
      t.Element = element;
      if (isExplicit) t.VR = {vr[0], vr[1]};
      t.Data.assign(v.begin(), v.end());
      m_params.DICOM_TAGS.push_back(std::move(t));
    }
  }

  std::span<const uint8_t> m_data;
  TImageInfo& m_info;
  TIOParamsVals& m_params;
  bool m_explicit;
  bool m_syntaxApplied = false;
  bool m_unsupported = false;
};

}  // namespace

CodecStatus ReadDicom(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                      const TCodecProgress& progress) {
  TImageInfo info;
  params.DICOM_TAGS.clear();
  size_t start = 0;
  bool explicitVr = true;
  // A 128-byte preamble followed by "DICM" marks a Part 10 file, and parsing starts after it.
  if (data.size() >= 132 && std::memcmp(data.data() + 128, "DICM", 4) == 0) {
    start = 132;
  } else {
    // No preamble: a bare data set; two upper-case letters after the first tag mean explicit VR.
    if (data.size() < 8) return CodecStatus::BadHeader;
    // In explicit VR, bytes 4 and 5 of the first element are its VR letters. In implicit VR they
    // begin a length.
    explicitVr = std::isupper(data[4]) != 0 && std::isupper(data[5]) != 0;
  }
  TDataSetParser parser(data, info, params, explicitVr);
  const bool parsed = parser.Parse(start, data.size(), false, 0, nullptr);
  // This is checked before pixelFound, because an unsupported syntax stops the parse before the
  // pixel data.
  if (parser.Unsupported()) return CodecStatus::Unsupported;
  // A complete parse without pixel data is a bad header. A parse that failed first is treated as
  // truncation.
  if (!info.pixelFound) return parsed ? CodecStatus::BadHeader : CodecStatus::Truncated;
  if (info.encapsulated) return CodecStatus::Unsupported;
  const std::string& pm = info.photometric;
  const bool gray = pm == "MONOCHROME1" || pm == "MONOCHROME2";
  const bool rgb = pm == "RGB";
  if (!(gray && info.samples == 1) && !(rgb && info.samples == 3)) return CodecStatus::Unsupported;
  const int ba = info.bitsAllocated;
  if (!(ba == 8 || (gray && (ba == 16 || ba == 32)))) return CodecStatus::Unsupported;
  if (info.rows <= 0 || info.columns <= 0 || info.frames < 1) return CodecStatus::BadHeader;
  const int64_t bytes = ba / 8;
  // E.g. 512 rows, 512 columns, 1 sample, 16 bits: 524288 bytes. Frame 2 then starts 1048576 bytes
  // after pixelOffset.
  const int64_t frameBytes = int64_t{info.rows} * info.columns * info.samples * bytes;
  params.SetImageCount(info.frames);
  const int32_t index = params.IMAGEINDEX;
  if (index < 0 || index >= info.frames) return CodecStatus::BadHeader;
  const int64_t frameStart = static_cast<int64_t>(info.pixelOffset) + frameBytes * index;
  // The frame must lie within the pixel data element and the file.
  const int64_t available = static_cast<int64_t>(data.size()) - frameStart;
  if (frameBytes * (index + 1) > int64_t{info.pixelLength} + 1 || frameBytes > available)
    return CodecStatus::Truncated;

  params.WIDTH = info.columns;
  params.HEIGHT = info.rows;
  params.BITSPERSAMPLE = ba;
  params.SAMPLESPERPIXEL = info.samples;
  if (!qmcodec::AllocateOutput(bmp, info.columns, info.rows, ie24RGB)) return CodecStatus::TooLarge;
  const uint8_t* src = data.data() + frameStart;
  const int w = info.columns, h = info.rows;
  TRowProgress rp(progress, h);
  if (rgb) {
    const int64_t plane = int64_t{w} * h;
    for (int y = 0; y < h; ++y) {
      TRGB* d = reinterpret_cast<TRGB*>(bmp.ScanLine(y));
      for (int x = 0; x < w; ++x) {
        const int64_t i = int64_t{y} * w + x;
        // Planar files store all red, then all green, then all blue. TRGB is built blue first, so
        // the third plane comes first.
        if (info.planar)
          d[x] = TRGB{src[2 * plane + i], src[plane + i], src[i]};
        else
          d[x] = TRGB{src[3 * i + 2], src[3 * i + 1], src[3 * i]};
      }
      rp.Row(y);
    }
    return CodecStatus::Ok;
  }
  // Gray: sample values (sign and stored bits applied), then rescale and window.
  const int stored = info.bitsStored > 0 && info.bitsStored <= ba ? info.bitsStored : ba;
  // Assembles the little-endian sample, masks it to the stored bits, and sign-extends when
  // PixelRepresentation is 1. E.g. 12 stored bits with raw 0xFFF gives 4095 - 4096 = -1.
  auto sample = [&](int64_t i) -> double {
    uint32_t v = 0;
    const uint8_t* p = src + i * bytes;
    for (int b = 0; b < bytes; ++b) v |= uint32_t{p[b]} << (8 * b);
    if (stored < 32) v &= (1u << stored) - 1;
    if (info.pixelRepresentation == 1 && stored < 32 && (v >> (stored - 1)) & 1)
      return static_cast<double>(static_cast<int64_t>(v) - (int64_t{1} << stored));
    if (info.pixelRepresentation == 1 && stored == 32) return static_cast<int32_t>(v);
    return v;
  };
  const int64_t count = int64_t{w} * h;
  double low = 0, high = 255;
  const double slope = info.slope == 0 ? 1 : info.slope;
  // Linear window. E.g. center 40 and width 400 give low -160 and high 239.
  if (info.hasWindow && info.windowWidth >= 1) {
    low = info.windowCenter - 0.5 - (info.windowWidth - 1) / 2;
    high = info.windowCenter - 0.5 + (info.windowWidth - 1) / 2;
  } else if (ba > 8) {
    low = std::numeric_limits<double>::max();
    high = std::numeric_limits<double>::lowest();
    for (int64_t i = 0; i < count; ++i) {
      const double v = sample(i) * slope + info.intercept;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  } else {
    // 8-bit data without a window maps the rescaled range of raw 0..255.
    low = info.intercept;
    high = 255 * slope + info.intercept;
  }
  // A flat frame (high equal to low) uses range 1, so every pixel maps to 0 before any inversion.
  const double range = high > low ? high - low : 1;
  // In MONOCHROME1 the lowest value is shown as white, so the gray is inverted.
  const bool invert = pm == "MONOCHROME1";
  for (int y = 0; y < h; ++y) {
    TRGB* d = reinterpret_cast<TRGB*>(bmp.ScanLine(y));
    for (int x = 0; x < w; ++x) {
      const double v = sample(int64_t{y} * w + x) * slope + info.intercept;
      uint8_t g =
          static_cast<uint8_t>(std::lround(std::clamp((v - low) / range * 255.0, 0.0, 255.0)));
      if (invert) g = static_cast<uint8_t>(255 - g);
      d[x] = TRGB{g, g, g};
    }
    rp.Row(y);
  }
  return CodecStatus::Ok;
}

#include <cstring>

#include "io/codecs/common/byte_io.h"
#include "io/codecs/pnm/pnm_codec.h"

namespace {

class THeaderScanner {
 public:
  THeaderScanner(std::span<const uint8_t> d, size_t pos, TPnmInfo& info)
      : m_d(d), m_pos(pos), m_info(info) {}
  size_t Pos() const { return m_pos; }
  // Skips white space and comments, collecting the comments.
  void SkipSpace() {
    while (m_pos < m_d.size()) {
      const uint8_t c = m_d[m_pos];
      if (c == '#') {
        size_t e = m_pos + 1;
        while (e < m_d.size() && m_d[e] != '\n' && m_d[e] != '\r') ++e;
        size_t s = m_pos + 1;
        if (s < e && m_d[s] == ' ') ++s;
        if (m_info.comments.size() < 1000)
          m_info.comments.emplace_back(reinterpret_cast<const char*>(m_d.data() + s), e - s);
        m_pos = e;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++m_pos;
      } else {
        break;
      }
    }
  }
  // A decimal number, or -1 when none or above the limit.
  int64_t Number(int64_t limit) {
    SkipSpace();
    int64_t v = 0;
    size_t digits = 0;
    while (m_pos < m_d.size() && m_d[m_pos] >= '0' && m_d[m_pos] <= '9') {
      v = v * 10 + (m_d[m_pos] - '0');
      ++m_pos;
      if (v > limit) return -1;
      ++digits;
    }
    return digits > 0 ? v : -1;
  }
  // One plain-bitmap digit: P1 allows digits without separators.
  int Bit() {
    SkipSpace();
    if (m_pos >= m_d.size()) return -1;
    const uint8_t c = m_d[m_pos++];
    return c == '0' ? 0 : (c == '1' ? 1 : -1);
  }

 private:
  std::span<const uint8_t> m_d;
  size_t m_pos;
  TPnmInfo& m_info;
};

uint8_t Scale(uint32_t v, uint32_t maxVal) {
  if (maxVal == 255) return static_cast<uint8_t>(v);
  if (v > maxVal) v = maxVal;
  return static_cast<uint8_t>((v * 255 + maxVal / 2) / maxVal);
}

// One gray (samples 1) or RGB sample set into a BGR pixel.
void StorePixel(uint8_t* p, const uint8_t* v, int samples) {
  if (samples == 1) {
    p[0] = p[1] = p[2] = v[0];
  } else {
    p[0] = v[2];
    p[1] = v[1];
    p[2] = v[0];
  }
}

}  // namespace

CodecStatus ReadPnm(std::span<const uint8_t> data, TIEBitmap& bmp, TPnmInfo& info,
                    const TCodecProgress& progress) {
  info = TPnmInfo{};
  if (data.size() < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6')
    return CodecStatus::BadHeader;
  const int kind = data[1] - '0';
  const bool plain = kind <= 3;
  const bool bitmap = kind == 1 || kind == 4;
  const int samples = (kind == 3 || kind == 6) ? 3 : 1;
  THeaderScanner sc(data, 2, info);
  const int64_t width = sc.Number(kMaxImageSide);
  const int64_t height = sc.Number(kMaxImageSide);
  int64_t maxVal = 1;
  if (!bitmap) maxVal = sc.Number(65535);
  if (width <= 0 || height <= 0 || maxVal <= 0) return CodecStatus::BadHeader;
  if (!ImageSizeAcceptable(width, height)) return CodecStatus::TooLarge;
  const int bytesPerSample = maxVal > 255 ? 2 : 1;
  info.width = static_cast<int>(width);
  info.height = static_cast<int>(height);
  info.samplesPerPixel = samples;
  info.maxVal = static_cast<int>(maxVal);
  info.bitsPerSample = bitmap ? 1 : 8 * bytesPerSample;

  size_t pos = sc.Pos();
  // The raster of a binary file starts after exactly one white-space byte.
  if (!plain) {
    if (pos >= data.size()) return CodecStatus::Truncated;
    ++pos;
  }
  // The pixel data must fit in what is left of the file before anything is allocated: a raw row
  // has a fixed size, a plain sample takes at least one byte.
  int64_t rowBytes = 0;
  if (!CheckedMul(width, bitmap ? 1 : samples * bytesPerSample, rowBytes))
    return CodecStatus::TooLarge;
  if (!plain && bitmap) rowBytes = (width + 7) / 8;
  int64_t need = 0;
  if (!CheckedMul(rowBytes, height, need)) return CodecStatus::TooLarge;
  if (plain) need = need / bytesPerSample;
  const int64_t left = static_cast<int64_t>(data.size() - pos);
  if (need > left) {
    // A file that cannot even hold its pixels is refused before allocating for lying sizes; a
    // merely truncated one still delivers the rows it has.
    if (left < need / 2) return CodecStatus::Truncated;
  }
  if (!qmcodec::AllocateOutput(bmp, width, height, bitmap ? ie1g : ie24RGB))
    return CodecStatus::TooLarge;

  TRowProgress rp(progress, height);
  const int w = info.width;
  if (plain) {
    THeaderScanner px(data, pos, info);
    for (int y = 0; y < info.height; ++y) {
      uint8_t* row = bmp.ScanLine(y);
      for (int x = 0; x < w; ++x) {
        if (bitmap) {
          const int b = px.Bit();
          if (b < 0) return CodecStatus::Truncated;
          // PBM: 1 is black; our 1-bit buffers hold 1 for white.
          if (b == 0) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        } else {
          uint8_t v[3];
          for (int s = 0; s < samples; ++s) {
            const int64_t n = px.Number(65535);
            if (n < 0) return CodecStatus::Truncated;
            v[s] = Scale(static_cast<uint32_t>(n), static_cast<uint32_t>(maxVal));
          }
          StorePixel(row + 3 * x, v, samples);
        }
      }
      rp.Row(y);
    }
    return CodecStatus::Ok;
  }

  qmcodec::TByteReader rd(data, pos);
  for (int y = 0; y < info.height; ++y) {
    auto src = rd.Bytes(static_cast<uint64_t>(rowBytes));
    if (!rd.Ok()) return CodecStatus::Truncated;
    uint8_t* row = bmp.ScanLine(y);
    if (bitmap) {
      for (int64_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~src[i]);
      // Clear the padding bits so the buffer is deterministic.
      if (w & 7) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (w & 7)));
    } else {
      const uint8_t* s = src.data();
      for (int x = 0; x < w; ++x) {
        uint8_t v[3];
        for (int c = 0; c < samples; ++c) {
          uint32_t raw = *s++;
          if (bytesPerSample == 2) raw = raw << 8 | *s++;
          v[c] = Scale(raw, static_cast<uint32_t>(maxVal));
        }
        StorePixel(row + 3 * x, v, samples);
      }
    }
    rp.Row(y);
  }
  return CodecStatus::Ok;
}

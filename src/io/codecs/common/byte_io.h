// Bounded little/big-endian reading over a byte span and appending to a byte vector. Shared by the
// own codecs so that no reader indexes file bytes by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "image/ie_bitmap.h"

namespace qmcodec {

/// Reads from a span; every read past the end returns 0 and clears `Ok()`, never touching memory
/// outside the span.
class TByteReader {
 public:
  explicit TByteReader(std::span<const uint8_t> data, size_t pos = 0) : m_data(data), m_pos(pos) {
    if (m_pos > m_data.size()) {
      m_pos = m_data.size();
      m_ok = false;
    }
  }
  bool Ok() const { return m_ok; }
  size_t Pos() const { return m_pos; }
  size_t Size() const { return m_data.size(); }
  size_t Left() const { return m_data.size() - m_pos; }
  bool Seek(uint64_t pos) {
    if (pos > m_data.size()) {
      m_ok = false;
      return false;
    }
    m_pos = static_cast<size_t>(pos);
    return true;
  }
  bool Skip(uint64_t n) { return Seek(static_cast<uint64_t>(m_pos) + n); }
  uint8_t U8() {
    if (m_pos >= m_data.size()) {
      m_ok = false;
      return 0;
    }
    return m_data[m_pos++];
  }
  uint16_t U16LE() {
    const uint16_t a = U8();
    return static_cast<uint16_t>(a | U8() << 8);
  }
  uint16_t U16BE() {
    const uint16_t a = U8();
    return static_cast<uint16_t>(a << 8 | U8());
  }
  uint32_t U32LE() {
    const uint32_t a = U16LE();
    return a | uint32_t{U16LE()} << 16;
  }
  uint32_t U32BE() {
    const uint32_t a = U16BE();
    return a << 16 | U16BE();
  }
  uint64_t U64BE() {
    const uint64_t a = U32BE();
    return a << 32 | U32BE();
  }
  /// A view of the next n bytes, or an empty span (and `Ok()` false) when fewer remain.
  std::span<const uint8_t> Bytes(uint64_t n) {
    if (n > Left()) {
      m_ok = false;
      m_pos = m_data.size();
      return {};
    }
    auto s = m_data.subspan(m_pos, static_cast<size_t>(n));
    m_pos += static_cast<size_t>(n);
    return s;
  }

 private:
  std::span<const uint8_t> m_data;
  size_t m_pos = 0;
  bool m_ok = true;
};

inline void Put8(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
}
inline void Put16LE(std::vector<uint8_t>& out, uint32_t v) {
  Put8(out, v);
  Put8(out, v >> 8);
}
inline void Put16BE(std::vector<uint8_t>& out, uint32_t v) {
  Put8(out, v >> 8);
  Put8(out, v);
}
inline void Put32LE(std::vector<uint8_t>& out, uint32_t v) {
  Put16LE(out, v);
  Put16LE(out, v >> 16);
}
inline void Put32BE(std::vector<uint8_t>& out, uint32_t v) {
  Put16BE(out, v >> 16);
  Put16BE(out, v);
}
inline void PutBytes(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}
inline void PutText(std::vector<uint8_t>& out, const std::string& s) {
  PutBytes(out, s.data(), s.size());
}
inline void Patch32LE(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Patch32BE(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

/// Allocates a decoder's output buffer after checking the size against the shared limits; the
/// new content is cleared (black, or for 1-bit white=0 i.e. black) so rows not reached on a damaged
/// file are defined.
bool AllocateOutput(TIEBitmap& bmp, int64_t width, int64_t height, TIEPixelFormat pf);

/// A 24-bit copy of any image (the alpha channel copied as well).
bool CopyAsRgb(const TIEBitmap& src, TIEBitmap& out);

/// True when the image has an alpha channel with at least one value below 255.
bool HasUsefulAlpha(const TIEBitmap& bmp);

}  // namespace qmcodec

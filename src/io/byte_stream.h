// Little-endian packing of the binary parameter files.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "image/ie_types.h"

/// Appends little-endian values to a byte vector.
class TStreamWriter {
 public:
  // The writer keeps a reference to the caller's vector, so the vector must outlive it; every
  // method only appends at the end.
  explicit TStreamWriter(std::vector<uint8_t>& out) : m_out(out) {}
  void U8(uint8_t v) { m_out.push_back(v); }
  // Low byte first: 0x1234 is appended as 0x34, then 0x12.
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  // The two's-complement bit pattern goes out unchanged, so -1 becomes FF FF FF FF.
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  // std::bit_cast takes the IEEE bit pattern, which then goes out low byte first like any integer.
  void F64(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(bits >> (8 * i)));
  }
  void Bool(bool v) { U8(v ? 1 : 0); }
  /// Blue, green, red.
  void Rgb(const TRGB& c) {
    U8(c.b);
    U8(c.g);
    U8(c.r);
  }
  void Bytes(std::span<const uint8_t> data) { m_out.insert(m_out.end(), data.begin(), data.end()); }
  // The characters are appended as they are, with no length prefix or terminator, so a reader must
  // learn the length some other way.
  void Bytes(const std::string& s) {
    m_out.insert(m_out.end(), reinterpret_cast<const uint8_t*>(s.data()),
                 reinterpret_cast<const uint8_t*>(s.data()) + s.size());
  }

 private:
  std::vector<uint8_t>& m_out;
};

/// Reads little-endian values from memory. Every read checks what remains: a read that does not
/// fit returns false and consumes nothing.
class TStreamReader {
 public:
  // The span only views the caller's memory, which must stay alive while the reader is used;
  // reading starts at position 0.
  explicit TStreamReader(std::span<const uint8_t> data) : m_data(data) {}
  // Cannot underflow, because every successful read advances m_pos by at most what remains.
  size_t Remaining() const { return m_data.size() - m_pos; }
  size_t Position() const { return m_pos; }

  bool U8(uint8_t& v) {
    if (Remaining() < 1) return false;
    v = m_data[m_pos++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (Remaining() < 2) return false;
    // Each byte is promoted to int before the shift, so bytes 0x34, 0x12 give 0x1234.
    v = static_cast<uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (Remaining() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(m_data[m_pos + i]) << (8 * i);
    m_pos += 4;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    // The bit pattern is taken back as signed, so FF FF FF FF reads as -1.
    v = static_cast<int32_t>(u);
    return true;
  }
  bool F64(double& v) {
    if (Remaining() < 8) return false;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(m_data[m_pos + i]) << (8 * i);
    m_pos += 8;
    v = std::bit_cast<double>(bits);
    return true;
  }
  bool Rgb(TRGB& c) {
    if (Remaining() < 3) return false;
    c.b = m_data[m_pos];
    c.g = m_data[m_pos + 1];
    c.r = m_data[m_pos + 2];
    m_pos += 3;
    return true;
  }
  bool Skip(size_t n) {
    if (Remaining() < n) return false;
    m_pos += n;
    return true;
  }
  /// The next n bytes, or false when fewer remain.
  bool Bytes(size_t n, std::vector<uint8_t>& out) {
    if (Remaining() < n) return false;
    out.assign(m_data.begin() + static_cast<std::ptrdiff_t>(m_pos),
               m_data.begin() + static_cast<std::ptrdiff_t>(m_pos + n));
    m_pos += n;
    return true;
  }
  // All n bytes are copied into the string, zero bytes included.
  bool Bytes(size_t n, std::string& out) {
    if (Remaining() < n) return false;
    out.assign(reinterpret_cast<const char*>(m_data.data()) + m_pos, n);
    m_pos += n;
    return true;
  }

 private:
  std::span<const uint8_t> m_data;
  size_t m_pos = 0;
};

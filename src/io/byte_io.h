// Little-endian reading and writing of fixed-size fields, bounds-checked on read.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

/// Reads little-endian fields from a byte span. Every read past the end returns 0 and sets
/// `Failed`, so a parser can read a whole header and test once.
class TByteReader {
 public:
  explicit TByteReader(std::span<const uint8_t> data) : m_data(data) {}

  size_t Pos() const { return m_pos; }
  size_t Size() const { return m_data.size(); }
  size_t Remaining() const { return m_pos < m_data.size() ? m_data.size() - m_pos : 0; }
  bool Failed() const { return m_failed; }
  /// Moves to an absolute offset; an offset beyond the end fails.
  bool Seek(size_t pos) {
    if (pos > m_data.size()) {
      m_failed = true;
      return false;
    }
    m_pos = pos;
    return true;
  }
  bool Skip(size_t n) { return n <= Remaining() ? Seek(m_pos + n) : Seek(m_data.size() + 1); }

  uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }

 private:
  uint64_t Take(size_t n) {
    if (n > Remaining()) {
      m_failed = true;
      m_pos = m_data.size();
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t{m_data[m_pos + i]} << (8 * i);
    m_pos += n;
    return v;
  }

  std::span<const uint8_t> m_data;
  size_t m_pos = 0;
  bool m_failed = false;
};

/// Appends little-endian fields to a byte vector.
class TByteWriter {
 public:
  explicit TByteWriter(std::vector<uint8_t>& out) : m_out(out) {}
  void U8(uint32_t v) { m_out.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Bytes(const uint8_t* p, size_t n) { m_out.insert(m_out.end(), p, p + n); }
  void Zeros(size_t n) { m_out.insert(m_out.end(), n, 0); }
  /// Overwrites a 32-bit field written earlier (a size known only at the end).
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m_out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  size_t Size() const { return m_out.size(); }

 private:
  std::vector<uint8_t>& m_out;
};

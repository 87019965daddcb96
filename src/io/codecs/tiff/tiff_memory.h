// libtiff over memory: a TIFF handle that reads a byte span or writes into a growing vector, with
// libtiff's messages captured instead of printed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <tiffio.h>

/// Owns one libtiff handle on memory. The first error message libtiff reports is kept in
/// `Error()`; nothing reaches stderr.
class TTiffMemory {
 public:
  /// Opens `data` for reading with libtiff's mode letters (`"rmc"` keeps large strips whole).
  /// `Handle()` is nullptr when libtiff refuses the header.
  explicit TTiffMemory(std::span<const uint8_t> data, const char* mode = "rm");
  /// Opens `out` (emptied first) for writing a new little-endian file.
  explicit TTiffMemory(std::vector<uint8_t>& out);
  ~TTiffMemory();
  TTiffMemory(const TTiffMemory&) = delete;
  TTiffMemory& operator=(const TTiffMemory&) = delete;

  TIFF* Handle() const { return m_tif; }
  /// Flushes and closes the handle (writing the directory); false when libtiff reported an error.
  bool Close();
  const std::string& Error() const { return m_error; }
  bool HasError() const { return !m_error.empty(); }

  // State shared with the C callbacks.
  std::span<const uint8_t> m_in;
  std::vector<uint8_t>* m_out = nullptr;
  uint64_t m_pos = 0;
  std::string m_error;

 private:
  TIFF* m_tif = nullptr;
};

/// Largest single allocation libtiff may make for one file (strip buffers, tables).
inline constexpr tmsize_t kTiffMaxSingleAlloc = tmsize_t{256} << 20;

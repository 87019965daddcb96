// A fuzz input written to a file of its own, for loaders that take only a file name. The name is
// unique per process and input (mkstemp), so parallel fuzzing jobs never share a file, and the
// file is removed when the object goes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class TFuzzTempFile {
 public:
  TFuzzTempFile(const uint8_t* data, size_t size, const char* suffix) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/qm_fuzz_XXXXXX" + suffix;
    const int fd =
        mkstemps(pattern.data(), static_cast<int>(std::char_traits<char>::length(suffix)));
    if (fd < 0) std::abort();  // the fuzzing machine itself is broken
    size_t done = 0;
    while (done < size) {
      const ssize_t n = write(fd, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    close(fd);
    m_path = pattern;
  }
  ~TFuzzTempFile() { std::remove(m_path.c_str()); }
  TFuzzTempFile(const TFuzzTempFile&) = delete;
  TFuzzTempFile& operator=(const TFuzzTempFile&) = delete;

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

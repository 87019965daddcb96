/*
 * Wraps POSIX file calls into whole-file reading and whole-file replacement, turning errno into
 * text through SystemErrorText. TFd owns one descriptor and closes it on every exit path unless
 * Release hands it off. Reading checks the opened descriptor and bounds the byte count before and
 * during the read; writing goes to a uniquely named sibling file that is flushed and renamed over
 * the target.
 */
#include "platform/file_util.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string ExpandFileName(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  // When the absolute form cannot be built, the path is returned as given.
  if (ec) return path;
  return full.lexically_normal().string();
}

std::string SystemErrorText(int errorNumber) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(errorNumber, buf, sizeof buf);
  return text ? std::string(text) : std::string("Unknown error");
}

namespace {

class TFd {
 public:
  explicit TFd(int fd) : m_fd(fd) {}
  ~TFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return m_fd; }
  // Gives up ownership, so the destructor will not close a descriptor the caller closes itself.
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

}  // namespace

TFileReadResult ReadFileBytes(const std::string& path, int64_t maxBytes, std::vector<uint8_t>& out,
                              std::string& systemText) {
  // The output is cleared first, and buf is moved in only on success, so every failure leaves out
  // empty.
  out.clear();
  // O_NONBLOCK so that opening a FIFO does not wait for a writer; it is refused below anyway.
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) {
    systemText = SystemErrorText(errno);
    return TFileReadResult::OpenFailed;
  }
  struct stat st {};
  // fstat on the open descriptor checks the file that was actually opened, not whatever the path
  // names later.
  if (::fstat(fd.Get(), &st) != 0) {
    systemText = SystemErrorText(errno);
    return TFileReadResult::OpenFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    systemText = S_ISDIR(st.st_mode) ? SystemErrorText(EISDIR) : "Not a regular file";
    return TFileReadResult::NotAFile;
  }
  // The file is refused before any read, which also keeps the reserve below within maxBytes.
  if (st.st_size > maxBytes) {
    systemText = SystemErrorText(EFBIG);
    return TFileReadResult::TooLarge;
  }
  std::vector<uint8_t> buf;
  buf.reserve(static_cast<size_t>(st.st_size));
  // Read to the end rather than trusting the size: the file may change while it is read.
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      systemText = SystemErrorText(errno);
      return TFileReadResult::ReadFailed;
    }
    if (n == 0) break;
    // A file that grew past its stat size still stops at maxBytes: with maxBytes 100 and 96 bytes
    // already read, a 10-byte chunk is refused.
    if (static_cast<int64_t>(buf.size()) + n > maxBytes) {
      systemText = SystemErrorText(EFBIG);
      return TFileReadResult::TooLarge;
    }
    buf.insert(buf.end(), chunk, chunk + n);
  }
  out = std::move(buf);
  return TFileReadResult::Ok;
}

bool WriteFileAtomic(const std::string& path, std::span<const uint8_t> data,
                     std::string& systemText) {
  // The counter is shared by all calls and atomic, so concurrent writers in one process get
  // distinct temporary names.
  static std::atomic<unsigned> counter{0};
  std::string tempPath;
  int rawFd = -1;
  for (int attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
    tempPath = path + ".~" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    rawFd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL never reuses an existing file; only a name clash (EEXIST) moves on to the next name,
    // up to 100 times, and any other error stops at once.
    if (rawFd < 0 && errno != EEXIST) break;
  }
  if (rawFd < 0) {
    systemText = SystemErrorText(errno);
    return false;
  }
  TFd fd(rawFd);
  // Releases before closing so that TFd does not close the descriptor again, then removes the
  // temporary file.
  auto fail = [&](int err) {
    systemText = SystemErrorText(err);
    ::close(fd.Release());
    ::unlink(tempPath.c_str());
    return false;
  };

  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // The temporary file takes the target's permission bits, so the replaced file keeps its mode.
    if (::fchmod(fd.Get(), st.st_mode & 07777) != 0) return fail(errno);
  }
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd.Get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename makes it the target's content.
  if (::fsync(fd.Get()) != 0) return fail(errno);
  if (::close(fd.Release()) != 0) {
    systemText = SystemErrorText(errno);
    ::unlink(tempPath.c_str());
    return false;
  }
  if (::rename(tempPath.c_str(), path.c_str()) != 0) {
    systemText = SystemErrorText(errno);
    ::unlink(tempPath.c_str());
    return false;
  }
  return true;
}

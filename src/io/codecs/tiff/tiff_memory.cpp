/*
 * Binds libtiff to memory through client callbacks. TTiffMemory's public fields (input span,
 * output vector, position, first error) are the state the callbacks share. ReadProc and WriteProc
 * move one position, and SeekProc and SizeProc measure against whichever buffer is active. The
 * error handler stores the first message, while warnings and the process-wide handlers are
 * silenced. Construction opens the handle with an allocation cap, and Close or the destructor
 * releases it.
 */
#include "io/codecs/tiff/tiff_memory.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

TTiffMemory* Self(thandle_t h) {
  return static_cast<TTiffMemory*>(h);
}

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
  TTiffMemory* m = Self(h);
  // Reads at or past the end return 0, and a read near the end returns only the bytes left.
  if (size <= 0 || m->m_pos >= m->m_in.size()) return 0;
  const uint64_t avail = m->m_in.size() - m->m_pos;
  const uint64_t n = static_cast<uint64_t>(size) < avail ? static_cast<uint64_t>(size) : avail;
  std::memcpy(buf, m->m_in.data() + m->m_pos, n);
  m->m_pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
  TTiffMemory* m = Self(h);
  if (m->m_out == nullptr || size < 0) return -1;
  const uint64_t end = m->m_pos + static_cast<uint64_t>(size);
  // Refuses any write that would end beyond 2^40 bytes, the same cap SeekProc applies.
  if (end > (uint64_t{1} << 40)) return -1;
  // Seeking past the end and then writing grows the vector, and resize zero-fills the gap.
  if (end > m->m_out->size()) m->m_out->resize(end);
  std::memcpy(m->m_out->data() + m->m_pos, buf, static_cast<size_t>(size));
  m->m_pos = end;
  return size;
}

uint64_t Length(TTiffMemory* m) {
  return m->m_out ? m->m_out->size() : m->m_in.size();
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  TTiffMemory* m = Self(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = m->m_pos;
  if (whence == SEEK_END) base = Length(m);
  const uint64_t pos = base + off;
  // pos < base catches unsigned wrap-around when off is added to a non-zero base.
  if (pos < base || pos > (uint64_t{1} << 40)) return static_cast<toff_t>(-1);
  m->m_pos = pos;
  return pos;
}

int CloseProc(thandle_t) {
  return 0;
}
toff_t SizeProc(thandle_t h) {
  return Length(Self(h));
}
// Returning 0 refuses memory mapping, so libtiff reads every byte through ReadProc.
int MapProc(thandle_t, void**, toff_t*) {
  return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int ErrorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  TTiffMemory* m = static_cast<TTiffMemory*>(user);
  // Only the first message is kept, cut to 511 characters; later errors are discarded.
  if (m->m_error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    m->m_error = std::string(module ? module : "tiff") + ": " + text;
  }
  // A non-zero return tells libtiff the message was handled, so the process-wide handler is not
  // called.
  return 1;
}

int WarningHandler(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// Messages raised before a handle exists go to the process-wide handlers: keep them silent too.
void SilenceGlobalHandlers() {
  // A function-local static runs this once per process, even with concurrent first calls.
  static const bool done = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)done;
}

TIFF* Open(TTiffMemory* self, const char* mode) {
  SilenceGlobalHandlers();
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) return nullptr;
  // Caps each single allocation at kTiffMaxSingleAlloc; the options object is needed only during
  // the open call and is freed right after it.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kTiffMaxSingleAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(opts, ErrorHandler, self);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, WarningHandler, self);
  TIFF* tif = TIFFClientOpenExt("memory", mode, self, ReadProc, WriteProc, SeekProc, CloseProc,
                                SizeProc, MapProc, UnmapProc, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

}  // namespace

TTiffMemory::TTiffMemory(std::span<const uint8_t> data, const char* mode) : m_in(data) {
  m_tif = Open(this, mode);
}

// Writing starts from an empty vector, and the mode "wl" selects a little-endian file.
TTiffMemory::TTiffMemory(std::vector<uint8_t>& out) : m_out(&out) {
  out.clear();
  m_tif = Open(this, "wl");
}

TTiffMemory::~TTiffMemory() {
  if (m_tif) TIFFClose(m_tif);
}

// The result reflects every error recorded since construction, including any raised while closing
// writes the directory.
bool TTiffMemory::Close() {
  if (m_tif) {
    TIFFClose(m_tif);
    m_tif = nullptr;
  }
  return m_error.empty();
}

/*
 * Adapts memory to OpenJPEG's stream callbacks. Input reads and seeks within a fixed span, and
 * output writes into a growing vector at a movable position. The message handlers keep the first
 * error text and discard warnings and information. Only pointers to TJ2kMemoryIn, TJ2kMemoryOut
 * and TJ2kMessages are registered, with no free function, so the caller must keep them alive until
 * the stream and codec are destroyed.
 */
#include "io/codecs/jpeg2000/jpeg2000_stream.h"

#include <algorithm>
#include <cstring>

namespace {

OPJ_SIZE_T ReadIn(void* buf, OPJ_SIZE_T n, void* user) {
  auto* in = static_cast<TJ2kMemoryIn*>(user);
  // At the end this returns (OPJ_SIZE_T)-1, OpenJPEG's end-of-stream value; otherwise it copies
  // what remains, up to n bytes.
  if (in->pos >= in->data.size()) return static_cast<OPJ_SIZE_T>(-1);
  const uint64_t k = std::min<uint64_t>(n, in->data.size() - in->pos);
  std::memcpy(buf, in->data.data() + in->pos, k);
  in->pos += k;
  return static_cast<OPJ_SIZE_T>(k);
}
OPJ_OFF_T SkipIn(OPJ_OFF_T n, void* user) {
  auto* in = static_cast<TJ2kMemoryIn*>(user);
  const int64_t target = static_cast<int64_t>(in->pos) + n;
  // A skip leaving the data on either side fails with -1 and leaves the position unchanged;
  // landing exactly on the end is allowed.
  if (target < 0 || target > static_cast<int64_t>(in->data.size())) return -1;
  in->pos = static_cast<uint64_t>(target);
  return n;
}
OPJ_BOOL SeekIn(OPJ_OFF_T n, void* user) {
  auto* in = static_cast<TJ2kMemoryIn*>(user);
  if (n < 0 || static_cast<uint64_t>(n) > in->data.size()) return OPJ_FALSE;
  in->pos = static_cast<uint64_t>(n);
  return OPJ_TRUE;
}

OPJ_SIZE_T WriteOut(void* buf, OPJ_SIZE_T n, void* user) {
  auto* o = static_cast<TJ2kMemoryOut*>(user);
  // Grows the vector when writing past its end and overwrites in place otherwise, which lets the
  // encoder seek back and rewrite earlier bytes.
  const uint64_t end = o->pos + n;
  if (end > o->out->size()) o->out->resize(end);
  std::memcpy(o->out->data() + o->pos, buf, n);
  o->pos = end;
  return n;
}
OPJ_OFF_T SkipOut(OPJ_OFF_T n, void* user) {
  auto* o = static_cast<TJ2kMemoryOut*>(user);
  // Skipping before the start fails; skipping forward past the end fills the gap with zeros by
  // resizing.
  const int64_t target = static_cast<int64_t>(o->pos) + n;
  if (target < 0) return -1;
  o->pos = static_cast<uint64_t>(target);
  if (o->pos > o->out->size()) o->out->resize(o->pos);
  return n;
}
OPJ_BOOL SeekOut(OPJ_OFF_T n, void* user) {
  auto* o = static_cast<TJ2kMemoryOut*>(user);
  if (n < 0) return OPJ_FALSE;
  o->pos = static_cast<uint64_t>(n);
  // Seeking past the end grows the vector with zeros, as SkipOut does.
  if (o->pos > o->out->size()) o->out->resize(o->pos);
  return OPJ_TRUE;
}

void OnError(const char* msg, void* user) {
  auto* m = static_cast<TJ2kMessages*>(user);
  // Only the first error is kept, and a null message is ignored.
  if (m->error.empty() && msg) m->error = msg;
}
void OnQuiet(const char*, void*) {}

}  // namespace

opj_stream_t* CreateJ2kInputStream(TJ2kMemoryIn& in) {
  // A 64 KiB internal buffer; OPJ_TRUE makes it an input stream.
  opj_stream_t* s = opj_stream_create(1 << 16, OPJ_TRUE);
  if (!s) return nullptr;
  opj_stream_set_user_data(s, &in, nullptr);
  // The total length tells OpenJPEG the file size up front.
  opj_stream_set_user_data_length(s, in.data.size());
  opj_stream_set_read_function(s, ReadIn);
  opj_stream_set_skip_function(s, SkipIn);
  opj_stream_set_seek_function(s, SeekIn);
  return s;
}

opj_stream_t* CreateJ2kOutputStream(TJ2kMemoryOut& out) {
  // OPJ_FALSE makes it an output stream; no length is known in advance.
  opj_stream_t* s = opj_stream_create(1 << 16, OPJ_FALSE);
  if (!s) return nullptr;
  opj_stream_set_user_data(s, &out, nullptr);
  opj_stream_set_write_function(s, WriteOut);
  opj_stream_set_skip_function(s, SkipOut);
  opj_stream_set_seek_function(s, SeekOut);
  return s;
}

void InstallJ2kHandlers(opj_codec_t* codec, TJ2kMessages& messages) {
  opj_set_error_handler(codec, OnError, &messages);
  // Warnings and information go to a handler that drops them.
  opj_set_warning_handler(codec, OnQuiet, &messages);
  opj_set_info_handler(codec, OnQuiet, &messages);
}

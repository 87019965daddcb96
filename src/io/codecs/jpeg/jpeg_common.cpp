/*
 * Sets up libjpeg error handling: QmJpegInitError zeroes a TJpegError and swaps three hooks into
 * the standard manager, so fatal errors keep their text and long-jump, warnings are counted and
 * nothing is printed.
 */
#include "io/codecs/jpeg/jpeg_common.h"

#include <cstring>

extern "C" {

void QmJpegErrorExit(j_common_ptr cinfo) {
  TJpegError* err = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  // The caller must have run setjmp on jump before any libjpeg call, or this jump is undefined.
  std::longjmp(err->jump, 1);
}

// Warnings (corrupt data, premature end) are counted, never printed.
void QmJpegEmitMessage(j_common_ptr cinfo, int level) {
  TJpegError* err = reinterpret_cast<TJpegError*>(cinfo->err);
  if (level < 0) {
    ++err->warnings;
    err->lastWarning = cinfo->err->msg_code;
    ++cinfo->err->num_warnings;
  }
}

void QmJpegOutputMessage(j_common_ptr) {}
}

jpeg_error_mgr* QmJpegInitError(TJpegError& err) {
  std::memset(&err, 0, sizeof err);
  jpeg_error_mgr* mgr = jpeg_std_error(&err.pub);
  mgr->error_exit = QmJpegErrorExit;
  mgr->emit_message = QmJpegEmitMessage;
  mgr->output_message = QmJpegOutputMessage;
  return mgr;
}

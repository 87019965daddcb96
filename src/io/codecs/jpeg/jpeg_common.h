// The error manager shared by the JPEG reader and writer: errors become a long jump back to the
// one small function that started the libjpeg call, with the message kept.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

struct TJpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int warnings;
  int lastWarning;
};

extern "C" {
void QmJpegErrorExit(j_common_ptr cinfo);
void QmJpegEmitMessage(j_common_ptr cinfo, int level);
void QmJpegOutputMessage(j_common_ptr cinfo);
}

/// Installs the error manager on a libjpeg object.
jpeg_error_mgr* QmJpegInitError(TJpegError& err);

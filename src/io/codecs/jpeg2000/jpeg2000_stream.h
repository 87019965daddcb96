// OpenJPEG streams over memory and message handlers that keep messages instead of printing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <openjpeg.h>

struct TJ2kMemoryIn {
  std::span<const uint8_t> data;
  uint64_t pos = 0;
};
struct TJ2kMemoryOut {
  std::vector<uint8_t>* out = nullptr;
  uint64_t pos = 0;
};
struct TJ2kMessages {
  std::string error;
};

opj_stream_t* CreateJ2kInputStream(TJ2kMemoryIn& in);
opj_stream_t* CreateJ2kOutputStream(TJ2kMemoryOut& out);
void InstallJ2kHandlers(opj_codec_t* codec, TJ2kMessages& messages);

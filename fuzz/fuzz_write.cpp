// Fuzz target: the BMP, PNG and JPEG writers with options taken from the last bytes of the input
// and pixels from the rest. Whatever the options, the writer must succeed and our reader must
// read the file back at the same size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_image_input.h"
#include "io/codecs/bmp/bmp_codec.h"
#include "io/codecs/jpeg/jpeg_codec.h"
#include "io/codecs/png/png_codec.h"

namespace {

// The last eight bytes of the input are the option bytes opt[0] to opt[7]; the bytes before them
// are the pixel data.
constexpr size_t kOptionBytes = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input needs the eight option bytes plus at least two more for the pixels; anything shorter
  // is ignored.
  if (size < kOptionBytes + 2) return 0;
  const uint8_t* opt = data + size - kOptionBytes;
  TIEBitmap bmp;
  ImageFromFuzzInput(data, size, kOptionBytes, 48, bmp);
  // The size is taken before writing so that the read-back can be compared with it.
  const int width = bmp.Width(), height = bmp.Height();
  TIOParamsVals params;
  static const int kDepths[] = {1, 4, 8, 16, 2, 24};
  // opt[1] % 6 picks the depth; for example, opt[1] = 10 gives 4 and so depth 2.
  params.BITSPERSAMPLE = kDepths[opt[1] % 6];
  params.SAMPLESPERPIXEL = 1 + opt[2] % 4;
  // In opt[3], the two low bits pick the version, bit 2 (opt[3] / 4 % 2) picks the compression and
  // bit 6 (0x40) turns transparency on; for example, 0x45 gives version 1, compression 1 and
  // transparency on.
  params.BMP_VERSION = static_cast<TIOBMPVersion>(opt[3] % 4);
  params.BMP_COMPRESSION = static_cast<TIOBMPCompression>(opt[3] / 4 % 2);
  params.BMP_HANDLETRANSPARENCY = opt[3] & 0x40;
  params.PNG_INTERLACED = opt[4] & 1;
  params.PNG_FILTER = static_cast<TIOPNGFilter>(opt[4] / 2 % 3);
  params.PNG_COMPRESSION = opt[4] / 8 % 10;
  // The key length runs from 0 to 99, so an empty key is also tried.
  params.PNG_TEXTKEYS = {"Key", std::string(opt[5] % 100, 'k')};
  params.PNG_TEXTVALUES = {"Value", "v"};
  params.JPEG_COLORSPACE = static_cast<TIOJPEGColorspace>(opt[5] % 5);
  params.JPEG_QUALITY = opt[6] % 101;
  // opt[6] also sets the quality: 0 to 100 gives method 0, 101 to 201 gives method 1, and 202 to
  // 255 gives method 2.
  params.JPEG_DCTMETHOD = static_cast<TIOJPEGDctMethod>(opt[6] / 101 % 3);
  params.JPEG_PROGRESSIVE = opt[7] & 1;
  params.JPEG_OPTIMALHUFFMAN = opt[7] & 2;
  params.JPEG_CROMASUBSAMPLING = static_cast<TIOJPEGCromaSubsampling>(opt[7] / 4 % 3);
  // Since opt[7] is at most 255, opt[7] / 12 is at most 21, so smoothing only reaches 0 to 21.
  params.JPEG_SMOOTH = opt[7] / 12 % 101;
  // The DPI values reuse opt[2] and opt[6], so they move with the channel count and the quality.
  params.SetDpi(opt[2], opt[6]);

  std::vector<uint8_t> out;
  TIEBitmap back;
  TIOParamsVals readParams;
  CodecStatus written, read;
  // opt[0] % 3 picks the codec: 0 for BMP, 1 for PNG, and anything else for JPEG.
  switch (opt[0] % 3) {
    case 0:
      written = WriteBmp(out, bmp, params, {});
      // The file is read back only after a successful write; otherwise `read` carries the write's
      // status.
      read = written == CodecStatus::Ok ? ReadBmp(out, back, readParams, {}) : written;
      break;
    case 1:
      written = WritePng(out, bmp, params, {});
      read = written == CodecStatus::Ok ? ReadPng(out, back, readParams, {}) : written;
      break;
    default:
      written = WriteJpeg(out, bmp, params, {});
      read = written == CodecStatus::Ok ? ReadJpeg(out, back, readParams, {}) : written;
      break;
  }
  // Any failure or size change aborts, which the fuzzing engine records as a crash.
  if (written != CodecStatus::Ok || read != CodecStatus::Ok || back.Width() != width ||
      back.Height() != height)
    std::abort();
  return 0;
}

// JPEG 2000 reader through OpenJPEG. Messages are kept, never printed.
#include <algorithm>
#include <cstring>
#include <string>

#include <openjpeg.h>

#include "io/codecs/jpeg2000/jpeg2000_codec.h"
#include "io/codecs/jpeg2000/jpeg2000_stream.h"
#include "io/io_params_vals.h"

namespace {

// OpenJPEG holds every sample as a 32-bit integer while decoding: the budget counts those. Empty
// code blocks cost no data, so beyond a small allowance the samples must be paid for by the file.
constexpr int64_t kMaxJ2kRatio = 4096;
// Sample memory up to 16 MiB needs no backing from the file. Beyond that, every 4096 bytes of
// samples must be matched by one file byte. For example, 10000 x 10000 x 3 samples take 1200000000
// bytes, so the file must hold at least 292968 bytes.
constexpr int64_t kFreeJ2kBytes = int64_t{16} << 20;

// Compared with the first 12 bytes to recognise the JP2 file format.
const uint8_t kJp2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

// Owns the decoder's objects and destroys whichever were created, so every early return below
// releases them.
struct TDecoder {
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  ~TDecoder() {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  }
};

// Sample scaled to 0..255 with rounding.
inline uint8_t To8(int32_t v, const opj_image_comp_t& c) {
  // Precision is clamped to 1..31, and signed samples are shifted up by half the range before
  // clamping to 0..maxv. At 12 bits, 2048 becomes (2048 x 255 + 2047) / 4095 = 128; a signed 8-bit
  // -128 becomes 0.
  const int prec = std::clamp<int>(static_cast<int>(c.prec), 1, 31);
  int64_t u = v;
  if (c.sgnd) u += int64_t{1} << (prec - 1);
  const int64_t maxv = (int64_t{1} << prec) - 1;
  u = std::clamp<int64_t>(u, 0, maxv);
  return static_cast<uint8_t>((u * 255 + maxv / 2) / maxv);
}

}  // namespace

CodecStatus ReadJpeg2000(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                         const TCodecProgress& progress) {
  OPJ_CODEC_FORMAT format;
  // The JP2 signature or the four code-stream start bytes decide the decoder; anything else fails.
  if (data.size() >= 12 && std::memcmp(data.data(), kJp2Signature, 12) == 0) {
    format = OPJ_CODEC_JP2;
  } else if (data.size() >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF &&
             data[3] == 0x51) {
    format = OPJ_CODEC_J2K;
  } else {
    // Under 12 bytes the input may be a cut-off file, so it reports Truncated.
    return data.size() < 12 ? CodecStatus::Truncated : CodecStatus::BadHeader;
  }

  TJ2kMessages messages;
  // in and messages are declared before d, so they outlive the stream and codec that point to
  // them.
  TJ2kMemoryIn in{data, 0};
  TDecoder d;
  d.codec = opj_create_decompress(format);
  d.stream = CreateJ2kInputStream(in);
  // Failure to create either object is reported as TooLarge.
  if (!d.codec || !d.stream) return CodecStatus::TooLarge;
  InstallJ2kHandlers(d.codec, messages);
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  if (!opj_setup_decoder(d.codec, &dp)) return CodecStatus::Unsupported;
  if (!opj_read_header(d.stream, d.codec, &d.image) || d.image == nullptr)
    return CodecStatus::BadHeader;

  opj_image_t* img = d.image;
  // At least one component and a non-empty area are required; width and height come from the image
  // area.
  if (img->numcomps < 1 || img->x1 <= img->x0 || img->y1 <= img->y0) return CodecStatus::BadHeader;
  const int64_t w = int64_t{img->x1} - img->x0, h = int64_t{img->y1} - img->y0;
  if (!ImageSizeAcceptable(w, h)) return CodecStatus::TooLarge;
  int64_t samples = 0;
  // The product of area and component count must pass CheckedMul, then the ratio budget above.
  if (!CheckedMul(w * h, img->numcomps, samples) ||
      (samples * 4 > kFreeJ2kBytes &&
       samples * 4 / kMaxJ2kRatio > static_cast<int64_t>(data.size())))
    return CodecStatus::TooLarge;

  // Decoding or finishing failures are taken as truncation.
  if (!opj_decode(d.codec, d.stream, img) || !opj_end_decompress(d.codec, d.stream))
    return CodecStatus::Truncated;

  const int n = static_cast<int>(img->numcomps);
  for (int c = 0; c < n; ++c) {
    const opj_image_comp_t& comp = img->comps[c];
    // Checked after decoding, because a zero step or size would break the lookup in at, which
    // divides by dx and dy and clamps to w - 1 and h - 1.
    if (comp.data == nullptr || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0)
      return CodecStatus::BadHeader;
  }
  // One or two components read as gray, and three or more as colour. The second component (or the
  // fourth, for colour) is alpha, and components past the fourth are ignored. Colour is treated as
  // YCbCr when declared so, or when undeclared and the second component is subsampled.
  const bool gray = n < 3;
  const bool alpha = n == 2 || n >= 4;
  const bool ycc = !gray && (img->color_space == OPJ_CLRSPC_SYCC ||
                             (img->color_space == OPJ_CLRSPC_UNSPECIFIED &&
                              (img->comps[1].dx > 1 || img->comps[1].dy > 1)));
  const bool bilevel = n == 1 && img->comps[0].prec == 1;

  params.WIDTH = static_cast<int32_t>(w);
  params.HEIGHT = static_cast<int32_t>(h);
  params.BITSPERSAMPLE = static_cast<int32_t>(img->comps[0].prec);
  params.SAMPLESPERPIXEL = n;
  params.J2000_COLORSPACE = gray ? ioJ2000_GRAYLEV : (ycc ? ioJ2000_YCbCr : ioJ2000_RGB);

  if (!bmp.Allocate(static_cast<int>(w), static_cast<int>(h), bilevel ? ie1g : ie24RGB))
    return CodecStatus::TooLarge;
  TIEBitmap* alphaMap = alpha ? bmp.AlphaChannel() : nullptr;
  // Missing alpha storage is reported as TooLarge.
  if (alpha && alphaMap == nullptr) return CodecStatus::TooLarge;

  // Sample of component c under image pixel (x, y); components may be subsampled.
  auto at = [&](int c, int64_t x, int64_t y) -> int32_t {
    const opj_image_comp_t& comp = img->comps[c];
    // Image pixel x maps to x / dx, clamped to the last column: with dx 2 and w 5, x 9 reads
    // column 4.
    const int64_t cx = std::min<int64_t>(x / comp.dx, comp.w - 1);
    const int64_t cy = std::min<int64_t>(y / comp.dy, comp.h - 1);
    return comp.data[cy * comp.w + cx];
  };
  TRowProgress rows(progress, h);
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* line = bmp.ScanLine(static_cast<int>(y));
    if (bilevel) {
      // Bits are packed most significant first and set where the scaled sample is at least 128;
      // for example, x 10 sets 0x20 in byte 1.
      std::memset(line, 0, static_cast<size_t>((w + 7) / 8));
      for (int64_t x = 0; x < w; ++x)
        if (To8(at(0, x, y), img->comps[0]) >= 128)
          line[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      rows.Row(y);
      continue;
    }
    // TRGB is filled in blue, green, red order, so component 2 comes first below.
    TRGB* dst = reinterpret_cast<TRGB*>(line);
    uint8_t* a = alphaMap ? alphaMap->ScanLine(static_cast<int>(y)) : nullptr;
    for (int64_t x = 0; x < w; ++x) {
      if (gray) {
        const uint8_t g = To8(at(0, x, y), img->comps[0]);
        dst[x] = TRGB{g, g, g};
      } else if (ycc) {
        const double yy = To8(at(0, x, y), img->comps[0]);
        const double cb = To8(at(1, x, y), img->comps[1]) - 128.0;
        const double cr = To8(at(2, x, y), img->comps[2]) - 128.0;
        // Inverse of the writer's YCbCr transform on 8-bit values, rounded and clamped to 0..255.
        dst[x] = TRGB{ClampByte(static_cast<int>(RoundEvenInt(yy + 1.772 * cb))),
                      ClampByte(static_cast<int>(RoundEvenInt(yy - 0.344136 * cb - 0.714136 * cr))),
                      ClampByte(static_cast<int>(RoundEvenInt(yy + 1.402 * cr)))};
      } else {
        dst[x] = TRGB{To8(at(2, x, y), img->comps[2]), To8(at(1, x, y), img->comps[1]),
                      To8(at(0, x, y), img->comps[0])};
      }
      // Alpha comes from component 1 for gray and component 3 for colour.
      if (a) a[x] = To8(at(gray ? 1 : 3, x, y), img->comps[gray ? 1 : 3]);
    }
    rows.Row(y);
  }
  if (alphaMap) alphaMap->SyncFull();
  return CodecStatus::Ok;
}

// Camera RAW reader: LibRaw decodes from memory; the result is always 24-bit RGB.
#include <cstring>
#include <string>

#include <libraw/libraw.h>

#include "io/codecs/raw/raw_codec.h"
#include "io/io_params_vals.h"

namespace {

// Raw data unpacks into 16-bit samples per pixel and the processed image needs four more; the
// limit keeps a lying header from taking the machine.
constexpr unsigned kMaxRawMemoryMb = 2048;

// Frees the processed image before closing the LibRaw handle, on every return path of ReadRaw.
struct TRawHandle {
  libraw_data_t* lr = nullptr;
  libraw_processed_image_t* image = nullptr;
  ~TRawHandle() {
    if (image) libraw_dcraw_clear_mem(image);
    if (lr) libraw_close(lr);
  }
};

// Set by OnDataError, so that an unpack with data errors is reported as truncated.
struct TRawMessages {
  bool dataError = false;
};

// LibRaw prints damaged-data warnings by default; we only note them.
void OnDataError(void* user, const char*, const int) {
  static_cast<TRawMessages*>(user)->dataError = true;
}
// Installed so that memory-error reports are ignored.
void OnMemError(void*, const char*, const char*) {}

}  // namespace

CodecStatus ReadRaw(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress) {
  if (data.size() < 16) return CodecStatus::Truncated;
  TRawHandle h;
  TRawMessages messages;
  h.lr = libraw_init(0);
  if (!h.lr) return CodecStatus::TooLarge;
  libraw_set_dataerror_handler(h.lr, OnDataError, &messages);
  libraw_set_memerror_handler(h.lr, OnMemError, &messages);
  libraw_output_params_t& o = h.lr->params;
  o.half_size = params.RAW_HALFSIZE ? 1 : 0;
  // Zero or negative options leave LibRaw's defaults in place.
  if (params.RAW_GAMMA > 0) o.gamm[0] = params.RAW_GAMMA;
  if (params.RAW_BRIGHT > 0) o.bright = static_cast<float>(params.RAW_BRIGHT);
  // The multipliers are changed only when one of them differs from 1, and both green slots are
  // then set to 1.
  if (params.RAW_REDSCALE != 1.0 || params.RAW_BLUESCALE != 1.0) {
    o.user_mul[0] = static_cast<float>(params.RAW_REDSCALE);
    o.user_mul[1] = o.user_mul[3] = 1.0f;
    o.user_mul[2] = static_cast<float>(params.RAW_BLUESCALE);
  }
  if (params.RAW_QUICKINTERPOLATE) o.user_qual = 0;  // bilinear
  o.use_auto_wb = params.RAW_USEAUTOWB ? 1 : 0;
  o.use_camera_wb = params.RAW_USECAMERAWB ? 1 : 0;
  o.four_color_rgb = params.RAW_FOURCOLORRGB ? 1 : 0;
  o.output_bps = 8;
  o.output_color = 1;  // sRGB
  o.max_raw_memory_mb = kMaxRawMemoryMb;

  // LibRaw's C API takes a non-const pointer, hence the cast.
  if (libraw_open_buffer(h.lr, const_cast<uint8_t*>(data.data()), data.size()) != LIBRAW_SUCCESS)
    return CodecStatus::BadHeader;
  const int64_t rw = h.lr->sizes.raw_width, rh = h.lr->sizes.raw_height;
  const int64_t w = h.lr->sizes.width, ht = h.lr->sizes.height;
  // Both the output size and the full sensor size are checked before unpacking.
  if (!ImageSizeAcceptable(w, ht) || !ImageSizeAcceptable(rw, rh)) return CodecStatus::TooLarge;
  // A raw sample takes at least a byte and a half in any real file.
  if (!DecodeBudgetOk(rw * rh * 2, static_cast<int64_t>(data.size()), 64))
    return CodecStatus::TooLarge;
  params.RAW_CAMERA = std::string(h.lr->idata.make) + " " + h.lr->idata.model;

  // A data-error callback during unpack fails the read even if unpack returns success.
  if (libraw_unpack(h.lr) != LIBRAW_SUCCESS || messages.dataError) return CodecStatus::Truncated;
  if (libraw_dcraw_process(h.lr) != LIBRAW_SUCCESS) return CodecStatus::Unsupported;
  int err = 0;
  h.image = libraw_dcraw_make_mem_image(h.lr, &err);
  if (!h.image || err != LIBRAW_SUCCESS) return CodecStatus::TooLarge;
  const libraw_processed_image_t* img = h.image;
  // Only 8-bit bitmaps with one or three colours are copied.
  if (img->type != LIBRAW_IMAGE_BITMAP || img->bits != 8 || (img->colors != 3 && img->colors != 1))
    return CodecStatus::Unsupported;
  const int iw = img->width, ih = img->height;
  if (!ImageSizeAcceptable(iw, ih) ||
      static_cast<int64_t>(img->data_size) < int64_t{iw} * ih * img->colors)
    return CodecStatus::BadHeader;
  if (!bmp.Allocate(iw, ih, ie24RGB)) return CodecStatus::TooLarge;
  params.WIDTH = iw;
  params.HEIGHT = ih;
  params.BITSPERSAMPLE = 8;
  params.SAMPLESPERPIXEL = 3;
  TRowProgress rows(progress, ih);
  for (int y = 0; y < ih; ++y) {
    const uint8_t* s = img->data + static_cast<size_t>(y) * iw * img->colors;
    TRGB* d = reinterpret_cast<TRGB*>(bmp.ScanLine(y));
    for (int x = 0; x < iw; ++x) {
      if (img->colors == 3) {
        // LibRaw's samples come red first while TRGB is filled blue first, so the order is
        // reversed.
        d[x] = TRGB{s[3 * x + 2], s[3 * x + 1], s[3 * x]};
      } else {
        // A one-colour result is copied into all three channels, which is why the sample count is
        // still reported as 3.
        d[x] = TRGB{s[x], s[x], s[x]};
      }
    }
    rows.Row(y);
  }
  return CodecStatus::Ok;
}

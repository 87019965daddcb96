// JPEG 2000 writers through OpenJPEG: precision, colour space, rate and progression order.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <openjpeg.h>

#include "io/codecs/jpeg2000/jpeg2000_codec.h"
#include "io/codecs/jpeg2000/jpeg2000_stream.h"
#include "io/io_params_vals.h"
#include "io/palette_tools.h"

namespace {

// Destroys whichever of stream, codec and image were created, so each early return cleans up.
struct TEncoder {
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  ~TEncoder() {
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    if (image) opj_image_destroy(image);
  }
};

// The rate and progression order, read back from the options text so that the text is what
// decides.
void ParseOptions(const std::string& text, double& rate, OPJ_PROG_ORDER& order) {
  // Without "rate=" the rate stays 1, and without "prg=rlcp" the order stays LRCP. The rate is
  // read with strtod from just after "rate=".
  rate = 1.0;
  order = OPJ_LRCP;
  const auto r = text.find("rate=");
  if (r != std::string::npos) rate = std::strtod(text.c_str() + r + 5, nullptr);
  if (text.find("prg=rlcp") != std::string::npos) order = OPJ_RLCP;
}

// Shared by both writers. It builds an OpenJPEG image of one or three unsigned components at the
// chosen precision and fills it from a 24-bit copy. It then sets the rate, order and resolution
// levels and encodes into out; format picks the JP2 file or the raw code stream.
CodecStatus WriteJpeg2000(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                          const TCodecProgress& progress, OPJ_CODEC_FORMAT format) {
  out.clear();
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  // Bilevel bitmaps are always written as one 1-bit gray component, and params is updated to say
  // so.
  if (bmp.PixelFormat() == ie1g) {
    params.BITSPERSAMPLE = 1;
    params.J2000_COLORSPACE = ioJ2000_GRAYLEV;
  }
  // Precision is kept to 1..16 bits. Every colour space other than gray uses three components, and
  // no alpha is written.
  const int prec = std::clamp<int>(params.BITSPERSAMPLE, 1, 16);
  const int space = params.J2000_COLORSPACE;
  const int numComps = space == ioJ2000_GRAYLEV ? 1 : 3;
  const int w = bmp.Width(), h = bmp.Height();

  TIEBitmap rgb;
  // The copy is taken even for 24-bit input.
  if (!MakeRgbCopy(bmp, rgb)) return CodecStatus::TooLarge;

  opj_image_cmptparm_t cp[3];
  std::memset(cp, 0, sizeof cp);
  for (int c = 0; c < numComps; ++c) {
    cp[c].dx = cp[c].dy = 1;
    cp[c].w = static_cast<OPJ_UINT32>(w);
    cp[c].h = static_cast<OPJ_UINT32>(h);
    cp[c].prec = static_cast<OPJ_UINT32>(prec);
    cp[c].sgnd = 0;
  }
  const OPJ_COLOR_SPACE cs = space == ioJ2000_GRAYLEV ? OPJ_CLRSPC_GRAY
                             : space == ioJ2000_YCbCr ? OPJ_CLRSPC_SYCC
                                                      : OPJ_CLRSPC_SRGB;
  TEncoder e;
  e.image = opj_image_create(static_cast<OPJ_UINT32>(numComps), cp, cs);
  if (!e.image) return CodecStatus::TooLarge;
  e.image->x0 = e.image->y0 = 0;
  e.image->x1 = static_cast<OPJ_UINT32>(w);
  e.image->y1 = static_cast<OPJ_UINT32>(h);

  // 8-bit values scaled to the precision with rounding.
  const int64_t maxv = (int64_t{1} << prec) - 1;
  auto scale = [&](double v) {
    return static_cast<OPJ_INT32>(std::clamp<int64_t>(RoundEvenInt(v * maxv / 255.0), 0, maxv));
  };
  TRowProgress rows(progress, h);
  for (int y = 0; y < h; ++y) {
    const TRGB* s = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
    for (int x = 0; x < w; ++x) {
      // Components have step 1 and full width, so pixel (x, y) sits at y x w + x.
      const size_t i = static_cast<size_t>(y) * w + x;
      const TRGB p = s[x];
      if (numComps == 1) {
        e.image->comps[0].data[i] = scale(GrayOf(p));
      } else if (space == ioJ2000_YCbCr) {
        // Forward transform matching the reader's inverse, with chroma offset by 128 before
        // scaling.
        const double yy = 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
        const double cb = -0.168736 * p.r - 0.331264 * p.g + 0.5 * p.b + 128.0;
        const double cr = 0.5 * p.r - 0.418688 * p.g - 0.081312 * p.b + 128.0;
        e.image->comps[0].data[i] = scale(yy);
        e.image->comps[1].data[i] = scale(cb);
        e.image->comps[2].data[i] = scale(cr);
      } else {
        e.image->comps[0].data[i] = scale(p.r);
        e.image->comps[1].data[i] = scale(p.g);
        e.image->comps[2].data[i] = scale(p.b);
      }
    }
    rows.Row(y);
  }

  opj_cparameters_t cpar;
  opj_set_default_encoder_parameters(&cpar);
  double rate;
  OPJ_PROG_ORDER order;
  ParseOptions(J2000EncoderOptions(params), rate, order);
  cpar.tcp_numlayers = 1;
  // One quality layer, sized by the rate through distortion allocation.
  cpar.cp_disto_alloc = 1;
  // A rate of 1 (or more) keeps everything; below it, the code stream is 1/rate times smaller
  // than the samples.
  cpar.tcp_rates[0] = rate > 0 && rate < 1.0 ? static_cast<float>(1.0 / rate) : 0.0f;
  cpar.prog_order = order;
  // The multiple-component transform is used only for RGB, since YCbCr samples are already
  // transformed above.
  cpar.tcp_mct = space == ioJ2000_RGB ? 1 : 0;
  // Each resolution level halves the picture; tiny pictures get fewer levels.
  int levels = 1;
  while (levels < 6 && (std::min(w, h) >> levels) >= 1) ++levels;
  // A smallest side of 16 stops at 5 levels (16 >> 5 is 0), a side of 1 keeps 1, and 1000 reaches
  // the cap of 6.
  cpar.numresolution = levels;

  TJ2kMessages messages;
  // Writes straight into out from position 0; out was cleared at the start.
  TJ2kMemoryOut sink{&out, 0};
  e.codec = opj_create_compress(format);
  e.stream = CreateJ2kOutputStream(sink);
  if (!e.codec || !e.stream) return CodecStatus::TooLarge;
  InstallJ2kHandlers(e.codec, messages);
  if (!opj_setup_encoder(e.codec, &cpar, e.image) ||
      !opj_start_compress(e.codec, e.image, e.stream) || !opj_encode(e.codec, e.stream) ||
      !opj_end_compress(e.codec, e.stream)) {
    // Partial output is discarded on any encoder failure.
    out.clear();
    return CodecStatus::IoError;
  }
  return CodecStatus::Ok;
}

}  // namespace

// to_chars gives the shortest form that reads back exactly, so 0.25 yields "rate=0.25 prg=lrcp".
// If it fails, the number is left out and only "rate=" remains. Any J2000_SCALABLEBY other than
// resolution gives lrcp.
std::string J2000EncoderOptions(const TIOParamsVals& params) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, params.J2000_RATE);
  std::string text = "rate=" + std::string(buf, res.ec == std::errc() ? res.ptr : buf);
  text += params.J2000_SCALABLEBY == ioJ2000_Resolution ? " prg=rlcp" : " prg=lrcp";
  return text;
}

CodecStatus WriteJp2(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  return WriteJpeg2000(out, bmp, params, progress, OPJ_CODEC_JP2);
}

CodecStatus WriteJ2k(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  return WriteJpeg2000(out, bmp, params, progress, OPJ_CODEC_J2K);
}

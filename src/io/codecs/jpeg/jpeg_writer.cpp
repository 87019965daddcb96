/*
 * Encodes a bitmap as JPEG into a memory buffer with libjpeg. Quality, DCT method, Huffman
 * optimisation, smoothing, progression, chroma subsampling, colour space and resolution all come
 * from the parameter set. WriteJpeg brings the bitmap to 24-bit, collects the settings into
 * TJpegSettings and starts compression through JpegStartCompress. Stored markers, then IPTC as
 * APP13 and XMP as APP1, must follow that start and come before the rows. Rows go out one by one,
 * converted to four-byte CMYK when that space is chosen. Each libjpeg call sits in a small wrapper
 * whose setjmp catches libjpeg errors and returns 0.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "io/codecs/jpeg/jpeg_codec.h"
#include "io/codecs/jpeg/jpeg_common.h"
#include "io/palette_tools.h"

namespace {

// Type codes used to filter stored markers before they are written.
constexpr uint8_t kApp0 = 0xE0, kApp14 = 0xEE;

// Only C structures: libjpeg's errors jump back into the small functions below.
struct TJpegWriteState {
  jpeg_compress_struct cinfo;
  TJpegError err;
  // buffer and size are set by jpeg_mem_dest and follow the growing output; the deleter releases
  // buffer with std::free.
  unsigned char* buffer;
  unsigned long size;
};

// The settings a compression needs, as plain values.
struct TJpegSettings {
  int width, height;
  // input is the layout of the rows handed to libjpeg (blue-green-red or CMYK); stored is the
  // colour space written to the file.
  J_COLOR_SPACE input, stored;
  int quality;
  J_DCT_METHOD dct;
  int optimize, smoothing, progressive;
  int lumaH, lumaV;  // 0: libjpeg's defaults
  int dpiX, dpiY;
};

// in_color_space and input_components must be set before jpeg_set_defaults, which derives its
// choices from them. jpeg_set_colorspace then switches to the stored space, and quality is forced
// to baseline tables. The error manager is installed before setjmp, so errors from
// jpeg_create_compress are caught too, and any libjpeg error returns 0.
int JpegStartCompress(TJpegWriteState* s, const TJpegSettings* cfg) {
  s->cinfo.err = QmJpegInitError(s->err);
  if (setjmp(s->err.jump)) return 0;
  jpeg_create_compress(&s->cinfo);
  jpeg_mem_dest(&s->cinfo, &s->buffer, &s->size);
  jpeg_compress_struct& ci = s->cinfo;
  ci.image_width = static_cast<JDIMENSION>(cfg->width);
  ci.image_height = static_cast<JDIMENSION>(cfg->height);
  ci.input_components = cfg->input == JCS_CMYK ? 4 : 3;
  ci.in_color_space = cfg->input;
  jpeg_set_defaults(&ci);
  jpeg_set_colorspace(&ci, cfg->stored);
  jpeg_set_quality(&ci, cfg->quality, TRUE);
  ci.dct_method = cfg->dct;
  ci.optimize_coding = cfg->optimize ? TRUE : FALSE;
  ci.smoothing_factor = cfg->smoothing;
  if (cfg->lumaH > 0) {
    // Luma gets the requested factors and every other component gets 1 x 1, so 2 x 2 halves chroma
    // both ways and 1 x 1 keeps it full.
    ci.comp_info[0].h_samp_factor = cfg->lumaH;
    ci.comp_info[0].v_samp_factor = cfg->lumaV;
    for (int c = 1; c < ci.num_components; ++c)
      ci.comp_info[c].h_samp_factor = ci.comp_info[c].v_samp_factor = 1;
  }
  // JFIF belongs to gray and YCbCr files only: an RGB, CMYK or YCCK file announces itself by
  // its Adobe marker, and a JFIF marker there would make decoders take it for YCbCr.
  ci.write_JFIF_header = cfg->stored == JCS_YCbCr || cfg->stored == JCS_GRAYSCALE;
  // Density unit 1 means dots per inch.
  ci.density_unit = 1;
  ci.X_density = static_cast<UINT16>(cfg->dpiX);
  ci.Y_density = static_cast<UINT16>(cfg->dpiY);
  // Replaces the single-scan default with libjpeg's standard progressive script; this must come
  // before jpeg_start_compress.
  if (cfg->progressive) jpeg_simple_progression(&ci);
  jpeg_start_compress(&ci, TRUE);
  return 1;
}

// Valid only between jpeg_start_compress and the first scanline.
int JpegWriteMarker(TJpegWriteState* s, int marker, const uint8_t* data, unsigned length) {
  if (setjmp(s->err.jump)) return 0;
  jpeg_write_marker(&s->cinfo, marker, data, length);
  return 1;
}

int JpegWriteRow(TJpegWriteState* s, JSAMPROW row) {
  if (setjmp(s->err.jump)) return 0;
  jpeg_write_scanlines(&s->cinfo, &row, 1);
  return 1;
}

int JpegFinishCompress(TJpegWriteState* s) {
  if (setjmp(s->err.jump)) return 0;
  jpeg_finish_compress(&s->cinfo);
  return 1;
}

struct TJpegWriteDeleter {
  void operator()(TJpegWriteState* s) const {
    // Destroys the compressor before freeing its output. Because the state is zeroed, buffer is
    // still null if jpeg_mem_dest never ran.
    jpeg_destroy_compress(&s->cinfo);
    std::free(s->buffer);
    delete s;
  }
};

// IPTC records as a Photoshop image-resource block (resource 0x0404) for APP13.
std::vector<uint8_t> IptcBlock(const std::vector<TIOIPTCRecord>& records) {
  // Each record is a tag byte, the record and dataset numbers, a two-byte big-endian length and
  // the data. Records longer than 0x7FFF bytes are left out.
  std::vector<uint8_t> iptc;
  for (const auto& r : records) {
    if (r.Data.size() > 0x7FFF) continue;
    iptc.push_back(0x1C);
    iptc.push_back(static_cast<uint8_t>(r.Record));
    iptc.push_back(static_cast<uint8_t>(r.DataSet));
    iptc.push_back(static_cast<uint8_t>(r.Data.size() >> 8));
    iptc.push_back(static_cast<uint8_t>(r.Data.size()));
    iptc.insert(iptc.end(), r.Data.begin(), r.Data.end());
  }
  static const char kHeader[] = "Photoshop 3.0";
  std::vector<uint8_t> out(kHeader, kHeader + sizeof kHeader);  // with its terminating zero
  // This is followed by a four-byte big-endian payload length, the payload, and one zero byte when
  // the payload is odd. For example, one record of 4 data bytes makes 9 payload bytes, so the
  // block is 14 + 8 + 4 + 9 + 1 = 36 bytes in all.
  const uint8_t resource[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
  out.insert(out.end(), resource, resource + sizeof resource);
  const uint32_t n = static_cast<uint32_t>(iptc.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
  out.insert(out.end(), iptc.begin(), iptc.end());
  if (iptc.size() & 1) out.push_back(0);
  return out;
}

bool IsJfif(const TIOMarker& m) {
  // Compares five bytes, so the terminating zero of the literal must match as well.
  return m.MarkerType == kApp0 && m.Data.size() >= 5 && std::memcmp(m.Data.data(), "JFIF", 5) == 0;
}

}  // namespace

CodecStatus WriteJpeg(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                      const TCodecProgress& progress) {
  out.clear();
  // An empty bitmap cannot be written.
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  TIEBitmap copy;
  const TIEBitmap* rgb = &bmp;
  // Other pixel formats are encoded from a 24-bit copy; a failed copy reports TooLarge.
  if (bmp.PixelFormat() != ie24RGB) {
    if (!MakeRgbCopy(bmp, copy)) return CodecStatus::TooLarge;
    rgb = &copy;
  }
  // Either side above 65500 is refused before libjpeg is set up.
  if (bmp.Width() > 65500 || bmp.Height() > 65500) return CodecStatus::TooLarge;

  TJpegSettings cfg{};
  cfg.width = bmp.Width();
  cfg.height = bmp.Height();
  cfg.input = JCS_EXT_BGR;
  // Only CMYK and YCbCrK hand libjpeg four-byte CMYK rows. Every other choice feeds blue-green-red
  // rows and stores YCbCr, unless RGB or gray was asked for.
  switch (params.JPEG_COLORSPACE) {
    case ioJPEG_RGB:
      cfg.stored = JCS_RGB;
      break;
    case ioJPEG_GRAYLEV:
      cfg.stored = JCS_GRAYSCALE;
      break;
    case ioJPEG_CMYK:
      cfg.input = JCS_CMYK;
      cfg.stored = JCS_CMYK;
      break;
    case ioJPEG_YCbCrK:
      cfg.input = JCS_CMYK;
      cfg.stored = JCS_YCCK;
      break;
    default:
      cfg.stored = JCS_YCbCr;
      break;
  }
  cfg.quality = std::clamp(params.JPEG_QUALITY, 0, 100);
  // Any value other than the two named methods selects the slow integer DCT.
  cfg.dct = params.JPEG_DCTMETHOD == ioJPEG_IFAST   ? JDCT_IFAST
            : params.JPEG_DCTMETHOD == ioJPEG_FLOAT ? JDCT_FLOAT
                                                    : JDCT_ISLOW;
  cfg.optimize = params.JPEG_OPTIMALHUFFMAN;
  cfg.smoothing = std::clamp(params.JPEG_SMOOTH, 0, 100);
  cfg.progressive = params.JPEG_PROGRESSIVE;
  // Subsampling applies only to YCbCr files: medium is 2 x 1, none is 1 x 1, and any other value
  // is 2 x 2. Other spaces keep lumaH at 0 and so get libjpeg's defaults.
  if (cfg.stored == JCS_YCbCr) {
    switch (params.JPEG_CROMASUBSAMPLING) {
      case ioJPEG_MEDIUM:
        cfg.lumaH = 2, cfg.lumaV = 1;
        break;
      case ioJPEG_NONE:
        cfg.lumaH = 1, cfg.lumaV = 1;
        break;
      default:
        cfg.lumaH = 2, cfg.lumaV = 2;
        break;
    }
  }
  // JFIF holds 16-bit densities; no resolution means the default.
  cfg.dpiX = std::clamp(params.DPIX == 0 ? 300 : params.DPIX, 1, 65535);
  // For example, 0 becomes 300, 100000 becomes 65535, and a negative value becomes 1.
  cfg.dpiY = std::clamp(params.DPIY == 0 ? 300 : params.DPIY, 1, 65535);

  auto* raw = new TJpegWriteState;
  // Zeroed so that buffer is null and size is 0 until jpeg_mem_dest fills them, which the deleter
  // relies on.
  std::memset(raw, 0, sizeof *raw);
  std::unique_ptr<TJpegWriteState, TJpegWriteDeleter> s(raw);
  // A failed start is reported as Unsupported.
  if (!JpegStartCompress(s.get(), &cfg)) return CodecStatus::Unsupported;

  // Stored markers in ascending type order; APP14 (libjpeg writes its own Adobe marker) and a
  // JFIF APP0 (written above) are left out so neither appears twice.
  std::vector<const TIOMarker*> markers;
  // Segments over 65533 bytes are dropped, since the segment length field holds at most 65535,
  // including its own two bytes.
  for (const auto& m : params.JPEG_MARKERLIST)
    if (m.MarkerType != kApp14 && !IsJfif(m) && m.Data.size() <= 65533) markers.push_back(&m);
  // The sort is stable, so markers of one type keep their stored order.
  std::stable_sort(markers.begin(), markers.end(), [](const TIOMarker* a, const TIOMarker* b) {
    return a->MarkerType < b->MarkerType;
  });
  // Markers must be written after jpeg_start_compress and before any row.
  for (const TIOMarker* m : markers)
    if (!JpegWriteMarker(s.get(), m->MarkerType, m->Data.data(),
                         static_cast<unsigned>(m->Data.size())))
      return CodecStatus::IoError;
  if (!params.IPTC_INFO.empty()) {
    const std::vector<uint8_t> block = IptcBlock(params.IPTC_INFO);
    // An IPTC block too large for one segment is silently left out.
    if (block.size() <= 65533 && !JpegWriteMarker(s.get(), JPEG_APP0 + 13, block.data(),
                                                  static_cast<unsigned>(block.size())))
      return CodecStatus::IoError;
  }
  if (!params.XMP_INFO.empty()) {
    static const char kXmpNs[] = "http://ns.adobe.com/xap/1.0/";
    // The namespace text with its terminating zero, then the XMP text, form the APP1 payload,
    // which is also dropped when over 65533 bytes.
    std::vector<uint8_t> block(kXmpNs, kXmpNs + sizeof kXmpNs);
    block.insert(block.end(), params.XMP_INFO.begin(), params.XMP_INFO.end());
    if (block.size() <= 65533 &&
        !JpegWriteMarker(s.get(), JPEG_APP0 + 1, block.data(), static_cast<unsigned>(block.size())))
      return CodecStatus::IoError;
  }

  const bool cmyk = cfg.input == JCS_CMYK;
  // A CMYK row buffer is needed only when converting; otherwise rows go straight from the bitmap.
  std::vector<uint8_t> row(cmyk ? static_cast<size_t>(cfg.width) * 4 : 0);
  TRowProgress rowProgress(progress, cfg.height);
  for (int y = 0; y < cfg.height; ++y) {
    const uint8_t* src = rgb->ScanLine(y);
    if (cmyk) {
      // The buffer's CMYK rule, stored inverted as the Adobe marker declares.
      for (int x = 0; x < cfg.width; ++x) {
        const int b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
        // k is the brightest channel, at least 1 so the division never sees zero, and each channel
        // is scaled by 255 / k. For example, r=128, g=64, b=0 gives 255, 127, 0 with k 128, which
        // the reader turns back into red 128, green 63, blue 0. Black becomes 0, 0, 0, 1.
        const int k = std::max({r, g, b, 1});
        row[4 * x] = static_cast<uint8_t>(r * 255 / k);
        row[4 * x + 1] = static_cast<uint8_t>(g * 255 / k);
        row[4 * x + 2] = static_cast<uint8_t>(b * 255 / k);
        row[4 * x + 3] = static_cast<uint8_t>(k);
      }
    }
    // libjpeg only reads the row it is given; blue-green-red rows go to it as they are.
    JSAMPROW line = cmyk ? row.data() : const_cast<uint8_t*>(src);
    if (!JpegWriteRow(s.get(), line)) return CodecStatus::IoError;
    rowProgress.Row(y);
  }
  // The buffer is copied out only after a successful finish, so out stays empty on every error.
  if (!JpegFinishCompress(s.get())) return CodecStatus::IoError;
  out.assign(s->buffer, s->buffer + s->size);
  return CodecStatus::Ok;
}

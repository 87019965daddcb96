/*
 * Decodes a JPEG held in memory into a 24-bit bitmap with libjpeg, and fills the parameter set
 * with the size, colour space, resolution, saved markers and warnings. ReadJpeg zeroes one heap
 * TJpegReadState, then calls JpegReadHeader, JpegStart, JpegReadRow for each row and JpegFinish,
 * in that order. Each wrapper sets its own setjmp, so a libjpeg error longjmps back into it and it
 * returns 0. The memory source's hitEnd flag records that the data ran out, which turns any
 * failure into Truncated rather than BadHeader. A progress monitor stops files with too many
 * scans, and the claimed size is checked against the file size before any pixel memory is taken.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "io/codecs/jpeg/jpeg_codec.h"
#include "io/codecs/jpeg/jpeg_common.h"

namespace {

// libjpeg reads through a window of this many bytes at a time.
constexpr size_t kReadBufferBytes = 8192;
// The smallest coded 8 x 8 block takes about two bits, so a JPEG expands to at most about 800
// pixel bytes per file byte; beyond this ratio the header is taken as lying.
constexpr int64_t kMaxJpegRatio = 2048;
// Allowance added to the ratio budget so that small files may still hold large plain images: 16
// MiB of pixel bytes on top of 2048 per file byte.
constexpr int64_t kJpegSlackBytes = int64_t{16} << 20;
// Working memory libjpeg may take (the coefficient buffer of a progressive file).
constexpr long kMaxLibjpegMemory = 1L << 30;

// Handed to libjpeg once the data is used up; being static, the pointer stays valid after
// QmSrcFill returns.
const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

// pub must stay the first member, since libjpeg holds only a pointer to it and the callbacks cast
// that pointer back to TJpegSource. pos counts the bytes already handed out, and hitEnd is set
// once kFakeEoi has been supplied.
struct TJpegSource {
  jpeg_source_mgr pub;
  const uint8_t* data;
  size_t size;
  size_t pos;
  int hitEnd;
};

extern "C" {
// Nothing to open or close: the whole file is already in memory.
void QmSrcInit(j_decompress_ptr) {}
void QmSrcTerm(j_decompress_ptr) {}
// Hands libjpeg the next window of at most 8192 bytes straight from the caller's data, without
// copying. It always returns TRUE, so the decoder never suspends. For example, 20000 bytes are
// served as 8192, 8192 and 3616, and every later call gets the two-byte marker.
boolean QmSrcFill(j_decompress_ptr cinfo) {
  TJpegSource* src = reinterpret_cast<TJpegSource*>(cinfo->src);
  if (src->pos < src->size) {
    const size_t n = std::min(kReadBufferBytes, src->size - src->pos);
    src->pub.next_input_byte = src->data + src->pos;
    src->pub.bytes_in_buffer = n;
    src->pos += n;
  } else {
    // The file ended early: finish with an end-of-image marker so the decoder stops cleanly.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = kFakeEoi;
    src->pub.bytes_in_buffer = 2;
    src->hitEnd = 1;
  }
  return TRUE;
}
// Skips count bytes, refilling as often as needed. With 100 bytes buffered and count 8300, the
// first fill leaves 8200 against 8192, a second fill leaves 8, and those 8 bytes of the new window
// are stepped over. When the data runs out it stops with the fake marker still buffered; a zero or
// negative count does nothing.
void QmSrcSkip(j_decompress_ptr cinfo, long count) {
  TJpegSource* src = reinterpret_cast<TJpegSource*>(cinfo->src);
  if (count <= 0) return;
  while (static_cast<size_t>(count) > src->pub.bytes_in_buffer) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    QmSrcFill(cinfo);
    if (src->hitEnd) return;
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}
}

// A progressive file may hold any number of scans, each a pass over the whole image; a hostile
// one uses thousands to make decoding take minutes. Real files use at most a few dozen.
constexpr int kMaxScans = 1000;

// Called by libjpeg during decoding. Past 1000 scans it records a message and longjmps to the jump
// buffer of whichever wrapper below is running, and that wrapper then returns 0. The
// is_decompressor test keeps the cast to a decompressor valid.
extern "C" void QmJpegProgress(j_common_ptr cinfo) {
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (cinfo->is_decompressor && d->input_scan_number > kMaxScans) {
    cinfo->err->msg_code = JERR_NOT_COMPILED;
    std::snprintf(reinterpret_cast<TJpegError*>(cinfo->err)->message, JMSG_LENGTH_MAX,
                  "too many scans");
    std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->jump, 1);
  }
}

// Only C structures: libjpeg's errors jump back into the small functions below.
struct TJpegReadState {
  // cinfo points into err, src and progress of the same object, so all four are created and freed
  // together.
  jpeg_decompress_struct cinfo;
  TJpegError err;
  TJpegSource src;
  jpeg_progress_mgr progress;
};

// The error manager is installed before setjmp, so errors raised by jpeg_create_decompress itself
// already land here. The function then caps working memory and hooks in the scan counter and the
// memory source. It keeps COM and all sixteen APPn markers whole, up to 0xFFFF bytes each, and
// reads the header, requiring an image. It returns 0 on any libjpeg error.
int JpegReadHeader(TJpegReadState* s) {
  s->cinfo.err = QmJpegInitError(s->err);
  if (setjmp(s->err.jump)) return 0;
  jpeg_create_decompress(&s->cinfo);
  s->cinfo.mem->max_memory_to_use = kMaxLibjpegMemory;
  s->progress.progress_monitor = QmJpegProgress;
  s->cinfo.progress = &s->progress;
  s->src.pub.init_source = QmSrcInit;
  s->src.pub.fill_input_buffer = QmSrcFill;
  s->src.pub.skip_input_data = QmSrcSkip;
  s->src.pub.resync_to_restart = jpeg_resync_to_restart;
  s->src.pub.term_source = QmSrcTerm;
  s->src.pub.bytes_in_buffer = 0;
  s->src.pub.next_input_byte = nullptr;
  s->cinfo.src = &s->src.pub;
  jpeg_save_markers(&s->cinfo, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&s->cinfo, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(&s->cinfo, TRUE);
  return 1;
}

// The output colour space can only be chosen between reading the header and starting
// decompression.
int JpegStart(TJpegReadState* s, J_COLOR_SPACE out) {
  if (setjmp(s->err.jump)) return 0;
  s->cinfo.out_color_space = out;
  jpeg_start_decompress(&s->cinfo);
  return 1;
}

int JpegReadRow(TJpegReadState* s, JSAMPROW row) {
  if (setjmp(s->err.jump)) return 0;
  // Returns 1 only when exactly one scanline was produced.
  return jpeg_read_scanlines(&s->cinfo, &row, 1) == 1 ? 1 : 0;
}

int JpegFinish(TJpegReadState* s) {
  if (setjmp(s->err.jump)) return 0;
  jpeg_finish_decompress(&s->cinfo);
  return 1;
}

void JpegDestroy(TJpegReadState* s) {
  jpeg_destroy_decompress(&s->cinfo);
}

struct TJpegStateDeleter {
  // Ends libjpeg's use of the state before the memory itself is freed.
  void operator()(TJpegReadState* s) const {
    JpegDestroy(s);
    delete s;
  }
};

TIOJPEGColorspace ColorspaceOf(J_COLOR_SPACE cs) {
  switch (cs) {
    case JCS_GRAYSCALE:
      return ioJPEG_GRAYLEV;
    case JCS_RGB:
      return ioJPEG_RGB;
    case JCS_CMYK:
      return ioJPEG_CMYK;
    case JCS_YCCK:
      return ioJPEG_YCbCrK;
    // Colour spaces other than the four listed, YCbCr included, are reported as YCbCr.
    default:
      return ioJPEG_YCbCr;
  }
}

}  // namespace

CodecStatus ReadJpeg(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  auto* raw = new TJpegReadState;
  // Zeroed so that pos, hitEnd and every libjpeg pointer start empty before the first call.
  std::memset(raw, 0, sizeof *raw);
  std::unique_ptr<TJpegReadState, TJpegStateDeleter> s(raw);
  s->src.data = data.data();
  s->src.size = data.size();
  // An error after the data ran out counts as truncation, and any other error as a bad header; the
  // same rule recurs below.
  if (!JpegReadHeader(s.get()))
    return s->src.hitEnd ? CodecStatus::Truncated : CodecStatus::BadHeader;
  jpeg_decompress_struct& ci = s->cinfo;
  const int64_t width = ci.image_width, height = ci.image_height;
  if (!ImageSizeAcceptable(width, height)) return CodecStatus::TooLarge;
  // Rejects headers that promise far more pixels than the file can code. A 1000-byte file claiming
  // 10000 x 10000 needs 300000000 bytes against 2048000 + 16777216, so it is refused.
  if (width * height * 3 > kMaxJpegRatio * static_cast<int64_t>(data.size()) + kJpegSlackBytes)
    return CodecStatus::TooLarge;

  params.WIDTH = static_cast<int32_t>(width);
  params.HEIGHT = static_cast<int32_t>(height);
  // No scaling is done, so the original and decoded sizes match.
  params.JPEG_ORIGINALWIDTH = params.ORIGINALWIDTH = params.WIDTH;
  params.JPEG_ORIGINALHEIGHT = params.ORIGINALHEIGHT = params.HEIGHT;
  params.BITSPERSAMPLE = ci.data_precision;
  params.SAMPLESPERPIXEL = ci.num_components;
  params.JPEG_COLORSPACE = ColorspaceOf(ci.jpeg_color_space);
  params.JPEG_PROGRESSIVE = ci.progressive_mode != 0;
  params.JPEG_SCALE_USED = 1;
  int dpiX = 0, dpiY = 0;
  // JFIF density unit 1 is dots per inch and unit 2 is dots per centimetre, converted by 2.54: 118
  // per cm gives 299.72, rounded to 300. Without JFIF, or with any other unit, 0 by 0 is stored.
  if (ci.saw_JFIF_marker && ci.density_unit == 1) {
    dpiX = ci.X_density;
    dpiY = ci.Y_density;
  } else if (ci.saw_JFIF_marker && ci.density_unit == 2) {
    dpiX = static_cast<int>(RoundEvenInt(ci.X_density * 2.54));
    dpiY = static_cast<int>(RoundEvenInt(ci.Y_density * 2.54));
  }
  params.SetDpi(dpiX, dpiY);
  params.JPEG_MARKERLIST.clear();
  // Markers come out in the order libjpeg saved them during JpegReadHeader.
  for (jpeg_saved_marker_ptr m = ci.marker_list; m; m = m->next) {
    TIOMarker marker;
    marker.MarkerType = static_cast<uint8_t>(m->marker);
    marker.Data.assign(m->data, m->data + m->data_length);
    params.JPEG_MARKERLIST.push_back(std::move(marker));
  }

  // CMYK and YCCK files decode to four bytes per pixel for the conversion below. Every other file
  // decodes straight into blue-green-red triples, the layout of ie24RGB rows.
  const bool cmyk = ci.jpeg_color_space == JCS_CMYK || ci.jpeg_color_space == JCS_YCCK;
  if (!JpegStart(s.get(), cmyk ? JCS_CMYK : JCS_EXT_BGR))
    return s->src.hitEnd ? CodecStatus::Truncated : CodecStatus::BadHeader;
  if (!bmp.Allocate(static_cast<int>(width), static_cast<int>(height), ie24RGB))
    return CodecStatus::TooLarge;
  bmp.RemoveAlphaChannel();
  // Cleared first so that rows after a failed one stay black when Truncated or BadHeader is
  // returned.
  for (int y = 0; y < height; ++y) std::memset(bmp.ScanLine(y), 0, bmp.RowLen());

  // Adobe files store CMYK inverted (255 = no ink), as the buffer's CMYK does; others not.
  const bool inverted = ci.saw_Adobe_marker != 0;
  std::vector<uint8_t> row(static_cast<size_t>(width) * (cmyk ? 4 : 3));
  TRowProgress rowProgress(progress, height);
  for (int y = 0; y < height; ++y) {
    if (!JpegReadRow(s.get(), row.data()))
      return s->src.hitEnd ? CodecStatus::Truncated : CodecStatus::BadHeader;
    uint8_t* dst = bmp.ScanLine(y);
    if (!cmyk) {
      // Copies only width x 3 bytes, leaving any row padding zeroed.
      std::memcpy(dst, row.data(), row.size());
    } else {
      // Both conventions are brought to inverted form (255 = no ink), where each output channel is
      // one ink value times the black value, divided by 255. For example, c=255, m=0, ye=0, k=255
      // gives blue 0, green 0, red 255.
      for (int64_t x = 0; x < width; ++x) {
        int c = row[4 * x], m = row[4 * x + 1], ye = row[4 * x + 2], k = row[4 * x + 3];
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          ye = 255 - ye;
          k = 255 - k;
        }
        dst[3 * x] = static_cast<uint8_t>(ye * k / 255);
        dst[3 * x + 1] = static_cast<uint8_t>(m * k / 255);
        dst[3 * x + 2] = static_cast<uint8_t>(c * k / 255);
      }
    }
    rowProgress.Row(y);
  }
  const bool finished = JpegFinish(s.get()) != 0;
  // Warnings are reported even when finishing failed.
  params.JPEG_WARNINGTOT = s->err.warnings;
  params.JPEG_WARNINGCODE = s->err.lastWarning;
  // Running out of data takes precedence over success: decoding that ended on the fake marker
  // still reports Truncated.
  if (s->src.hitEnd) return CodecStatus::Truncated;
  return finished ? CodecStatus::Ok : CodecStatus::BadHeader;
}

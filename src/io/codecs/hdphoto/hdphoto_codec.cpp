// HD Photo reader and writer over jxrlib's glue layer. jxrlib reads and writes memory streams
// of a fixed size, so the writer gives it a buffer larger than any file it can produce.
#include "io/codecs/hdphoto/hdphoto_codec.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <JXRGlue.h>

#include "io/codecs/common/byte_io.h"
#include "io/io_params_vals.h"
#include "io/palette_tools.h"

namespace {

// jxrlib keeps the decoded picture in memory; a small file cannot describe a huge one.
constexpr int64_t kMaxJxrRatio = 2048;

struct TJxrDecode {
  PKCodecFactory* factory = nullptr;
  WMPStream* stream = nullptr;
  PKImageDecode* decoder = nullptr;
  PKFormatConverter* converter = nullptr;
  ~TJxrDecode() {
    if (converter) converter->Release(&converter);
    // A decoder made on a stream does not own it.
    if (decoder) decoder->Release(&decoder);
    if (stream) stream->Close(&stream);
    if (factory) factory->Release(&factory);
  }
};

struct TJxrEncode {
  WMPStream* stream = nullptr;
  PKImageEncode* encoder = nullptr;
  ~TJxrEncode() {
    // An encoder closes the stream it was given when it is released.
    if (encoder) {
      encoder->Release(&encoder);
    } else if (stream) {
      stream->Close(&stream);
    }
  }
};

// The memory stream moves back and forth while the container is written; the file ends at the
// furthest byte written. The encoder runs on one thread at a time, like every codec here.
thread_local size_t g_writtenEnd = 0;
thread_local ERR (*g_memoryWrite)(WMPStream*, const void*, size_t) = nullptr;

ERR TrackingWrite(WMPStream* me, const void* pv, size_t cb) {
  const size_t end = me->state.buf.cbCur + cb;
  const ERR err = g_memoryWrite(me, pv, cb);
  if (!Failed(err)) g_writtenEnd = end > g_writtenEnd ? end : g_writtenEnd;
  return err;
}

}  // namespace

namespace {

// What the decoding child sends back through the pipe, ahead of the RGB rows.
struct THdpHeader {
  int32_t status;
  int32_t width, height;
  float dpiX, dpiY;
};

// Decodes with jxrlib into RGB rows. Runs in a child process: jxrlib stops the process with a
// failed assertion on some damaged files, which must not take the program with it.
THdpHeader DecodeWithJxrlib(std::span<const uint8_t> data, std::vector<uint8_t>& pixels) {
  THdpHeader r{static_cast<int32_t>(CodecStatus::BadHeader), 0, 0, 0, 0};
  TJxrDecode d;
  if (Failed(PKCreateCodecFactory(&d.factory, WMP_SDK_VERSION)) ||
      Failed(CreateWS_Memory(&d.stream, const_cast<uint8_t*>(data.data()), data.size())) ||
      Failed(PKImageDecode_Create_WMP(&d.decoder))) {
    r.status = static_cast<int32_t>(CodecStatus::TooLarge);
    return r;
  }
  if (Failed(d.decoder->Initialize(d.decoder, d.stream))) return r;
  I32 w = 0, h = 0;
  d.decoder->GetSize(d.decoder, &w, &h);
  if (!ImageSizeAcceptable(w, h) ||
      !DecodeBudgetOk(int64_t{w} * h * 4, static_cast<int64_t>(data.size()), kMaxJxrRatio)) {
    r.status = static_cast<int32_t>(CodecStatus::TooLarge);
    return r;
  }
  if (Failed(d.factory->CreateFormatConverter(&d.converter)) ||
      Failed(
          d.converter->Initialize(d.converter, d.decoder, nullptr, GUID_PKPixelFormat24bppRGB))) {
    r.status = static_cast<int32_t>(CodecStatus::Unsupported);
    return r;
  }
  const size_t stride = static_cast<size_t>(w) * 3;
  try {
    pixels.resize(stride * static_cast<size_t>(h));
  } catch (...) {
    r.status = static_cast<int32_t>(CodecStatus::TooLarge);
    return r;
  }
  const PKRect rect = {0, 0, w, h};
  if (Failed(d.converter->Copy(d.converter, &rect, pixels.data(), static_cast<U32>(stride)))) {
    r.status = static_cast<int32_t>(CodecStatus::Truncated);
    return r;
  }
  Float rx = 0, ry = 0;
  d.decoder->GetResolution(d.decoder, &rx, &ry);
  r = THdpHeader{static_cast<int32_t>(CodecStatus::Ok), w, h, rx, ry};
  return r;
}

bool WriteAll(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t k = write(fd, c, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    c += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool ReadAll(int fd, void* p, size_t n) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t k = read(fd, c, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    c += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// A decode that takes longer than this is given up.
constexpr unsigned kChildSeconds = 60;

}  // namespace

CodecStatus ReadHdPhoto(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                        const TCodecProgress& progress) {
  // "II" 0xBC: the HD Photo / JPEG XR signature.
  if (data.size() < 32) return CodecStatus::Truncated;
  if (data[0] != 'I' || data[1] != 'I' || data[2] != 0xBC) return CodecStatus::BadHeader;
  int fds[2];
  if (pipe(fds) != 0) return CodecStatus::IoError;
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return CodecStatus::IoError;
  }
  if (child == 0) {
    close(fds[0]);
    // Die quietly on jxrlib's assertions and faults; the parent reads the death as damage.
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, SIG_DFL);
    // jxrlib prints a line for every tag it does not know; a damaged file must not flood the
    // terminal of the command-line tool.
    if (const int devNull = open("/dev/null", O_WRONLY); devNull >= 0) {
      dup2(devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
      close(devNull);
    }
    alarm(kChildSeconds);
    std::vector<uint8_t> pixels;
    const THdpHeader head = DecodeWithJxrlib(data, pixels);
    const bool ok = WriteAll(fds[1], &head, sizeof head) &&
                    (head.status != 0 || WriteAll(fds[1], pixels.data(), pixels.size()));
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  THdpHeader head{};
  CodecStatus status = CodecStatus::BadHeader;
  std::vector<uint8_t> row;
  if (ReadAll(fds[0], &head, sizeof head)) {
    status = static_cast<CodecStatus>(head.status);
    if (status == CodecStatus::Ok && !ImageSizeAcceptable(head.width, head.height))
      status = CodecStatus::BadHeader;
    // Cleared, so rows a dying decoder never sends are black rather than leftover memory.
    if (status == CodecStatus::Ok &&
        !qmcodec::AllocateOutput(bmp, head.width, head.height, ie24RGB))
      status = CodecStatus::TooLarge;
    if (status == CodecStatus::Ok) {
      const int w = head.width, h = head.height;
      row.resize(static_cast<size_t>(w) * 3);
      TRowProgress rows(progress, h);
      for (int y = 0; y < h && status == CodecStatus::Ok; ++y) {
        if (!ReadAll(fds[0], row.data(), row.size())) {
          status = CodecStatus::Truncated;
          break;
        }
        TRGB* o = reinterpret_cast<TRGB*>(bmp.ScanLine(y));
        for (int x = 0; x < w; ++x) o[x] = TRGB{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
        rows.Row(y);
      }
    }
  }
  close(fds[0]);
  int wstatus = 0;
  while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child stopped by a signal (jxrlib's assertions) means a damaged file.
  if (!WIFEXITED(wstatus) && status == CodecStatus::Ok) status = CodecStatus::BadHeader;
  if (head.width > 0) {
    params.WIDTH = head.width;
    params.HEIGHT = head.height;
    params.BITSPERSAMPLE = 8;
    params.SAMPLESPERPIXEL = 3;
    if (head.dpiX > 0 && head.dpiX < 1e6f)
      params.SetDpiX(static_cast<int32_t>(std::lround(head.dpiX)));
    if (head.dpiY > 0 && head.dpiY < 1e6f)
      params.SetDpiY(static_cast<int32_t>(std::lround(head.dpiY)));
  }
  return status;
}

CodecStatus WriteHdPhoto(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                         const TCodecProgress& progress) {
  out.clear();
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  TIEBitmap rgb;
  if (!MakeRgbCopy(bmp, rgb)) return CodecStatus::TooLarge;
  const int w = rgb.Width(), h = rgb.Height();
  const size_t stride = static_cast<size_t>(w) * 3;
  std::vector<uint8_t> pixels(stride * static_cast<size_t>(h));
  TRowProgress rows(progress, h);
  for (int y = 0; y < h; ++y) {
    const TRGB* s = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
    uint8_t* d = pixels.data() + stride * y;
    for (int x = 0; x < w; ++x) {
      d[3 * x] = s[x].r;
      d[3 * x + 1] = s[x].g;
      d[3 * x + 2] = s[x].b;
    }
    rows.Row(y);
  }

  // Lossless coding can exceed the samples a little; headers and index tables come on top.
  std::vector<uint8_t> buffer(pixels.size() * 2 + 65536);
  TJxrEncode e;
  if (Failed(CreateWS_Memory(&e.stream, buffer.data(), buffer.size())) ||
      Failed(PKImageEncode_Create_WMP(&e.encoder)))
    return CodecStatus::TooLarge;
  g_memoryWrite = e.stream->Write;
  g_writtenEnd = 0;
  e.stream->Write = TrackingWrite;
  CWMIStrCodecParam scp;
  std::memset(&scp, 0, sizeof scp);
  scp.bVerbose = FALSE;
  scp.bdBitDepth = BD_LONG;
  scp.bfBitstreamFormat = SPATIAL;
  scp.bProgressiveMode = FALSE;
  scp.olOverlap = OL_ONE;
  scp.sbSubband = SB_ALL;
  scp.uAlphaMode = 0;
  // Quality 1.0 or the lossless flag give quantiser 1 (lossless); lower qualities step the
  // quantiser up linearly, to 101 at quality 0, and subsample the chroma below 0.8.
  const double q = std::clamp(params.HDP_IMAGEQUALITY, 0.0, 1.0);
  const bool lossless = params.HDP_LOSSLESS || q >= 1.0;
  scp.uiDefaultQPIndex = lossless ? 1 : static_cast<U8>(std::lround(1 + (1.0 - q) * 100));
  scp.cfColorFormat = lossless || q >= 0.8 ? YUV_444 : YUV_420;
  if (Failed(e.encoder->Initialize(e.encoder, e.stream, &scp, sizeof scp)) ||
      Failed(e.encoder->SetPixelFormat(e.encoder, GUID_PKPixelFormat24bppRGB)) ||
      Failed(e.encoder->SetSize(e.encoder, w, h)) ||
      Failed(e.encoder->SetResolution(e.encoder, static_cast<Float>(params.DPIX),
                                      static_cast<Float>(params.DPIY))) ||
      Failed(e.encoder->WritePixels(e.encoder, static_cast<U32>(h), pixels.data(),
                                    static_cast<U32>(stride))))
    return CodecStatus::IoError;
  // Releasing the encoder completes the container and closes the stream.
  e.encoder->Release(&e.encoder);
  e.encoder = nullptr;
  e.stream = nullptr;
  const size_t end = g_writtenEnd;
  if (end == 0 || end > buffer.size()) return CodecStatus::IoError;
  out.assign(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(end));
  return CodecStatus::Ok;
}

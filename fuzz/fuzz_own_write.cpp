// Fuzz target: the PCX, DCX, TGA, PNM, ICO, WBMP, PSD and layer-file writers with options taken
// from the last bytes of the input and pixels from the rest. Whatever the options, the writer must
// succeed and our reader must read the file back at the size the writer promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_image_input.h"
#include "io/codecs/ico/ico_codec.h"
#include "io/codecs/layers/layer_file.h"
#include "io/codecs/pcx/pcx_codec.h"
#include "io/codecs/pnm/pnm_codec.h"
#include "io/codecs/psd/psd_codec.h"
#include "io/codecs/tga/tga_codec.h"
#include "io/codecs/wbmp/wbmp_codec.h"

namespace {

// The last 8 input bytes are option bytes. ImageFromFuzzInput takes the size and pixels from the
// bytes before them.
constexpr size_t kOptionBytes = 8;

// abort makes the fuzzer record the current input as a failing case.
void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Shorter inputs are skipped: ImageFromFuzzInput needs the two size bytes plus all option bytes.
  if (size < kOptionBytes + 2) return 0;
  const uint8_t* opt = data + size - kOptionBytes;
  TIEBitmap bmp;
  // Each side is capped at 40 pixels, giving 1 to 40.
  ImageFromFuzzInput(data, size, kOptionBytes, 40, bmp);
  const int width = bmp.Width(), height = bmp.Height();
  if (bmp.HasAlphaChannel()) bmp.AlphaChannelOrNull()->SyncFull();
  static const TIEPixelFormat kFormats[] = {ie24RGB, ie1g, ie8g, ie8p, ie48RGB, ieCMYK, ie16g};
  // opt[0] serves three purposes: modulo 7 it picks the pixel format, opt[0] / 8 % 8 picks the
  // writer, and its top bit adds alpha. For example, 147 gives 147 % 7 = 0 (ie24RGB), 18 % 8 = 2
  // (TGA), and alpha.
  const TIEPixelFormat pf = kFormats[opt[0] % 7];
  if (pf != ie24RGB) bmp.ConvertToPixelFormat(pf);

  TIOParamsVals params;
  static const int kDepths[] = {1, 4, 8, 16, 2, 24};
  // The depth table includes 2 and 24 as well as the usual depths.
  params.BITSPERSAMPLE = kDepths[opt[1] % 6];
  params.SAMPLESPERPIXEL = 1 + opt[2] % 4;
  params.PCX_COMPRESSION = static_cast<TIOPCXCompression>(opt[3] % 2);
  // opt[3] is split into several fields: bit 0 sets the compression, (opt[3] / 2) % 6 the version,
  // bit 6 TGA compression and bit 7 TGA gray. For example, 195 gives compression 1, version 97 % 6
  // = 1, and both TGA flags set.
  params.PCX_VERSION = opt[3] / 2 % 6;
  params.TGA_COMPRESSED = opt[3] & 0x40;
  params.TGA_GRAYLEVEL = opt[3] & 0x80;
  // The descriptor length runs from 0 to 299 and the author length from 0 to 59.
  params.TGA_DESCRIPTOR = std::string(opt[4] % 300, 'd');
  params.TGA_AUTHOR = std::string(opt[4] % 60, 'a');
  // TGA_DATE runs from -20000 when opt[5] is 0 to 235127.5 when opt[5] is 255.
  params.TGA_DATE = opt[5] * 1000.5 - 20000;
  params.TGA_GAMMA = opt[5] / 10.0;
  params.TGA_ASPECTRATIO = opt[6] * 3.0;
  params.PXM_COMMENTS = {std::string(opt[6] % 5, 'c')};
  // Every icon size is cleared, and only the first is set, to 1 to 64 pixels per side. Case 4
  // checks this width.
  params.ICO_SIZES.fill(TIOICOSize{});
  params.ICO_SIZES[0] = TIOICOSize{1 + opt[7] % 64, 1 + opt[6] % 64};
  params.ICO_BITCOUNT[0] = kDepths[opt[7] % 6];
  // Either DPI value may be zero.
  params.SetDpi(opt[2], opt[6]);

  std::vector<uint8_t> out;
  TIEBitmap back;
  TIOParamsVals readParams;
  // Cases 0 to 6 pick the writers in the listed order, and the value 7 falls to the layer file.
  switch (opt[0] / 8 % 8) {
    case 0:
      Check(WritePcx(out, bmp, params, {}) == CodecStatus::Ok);
      Check(ReadPcx(out, back, readParams, {}) == CodecStatus::Ok);
      break;
    case 1:
      Check(WriteDcx(out, bmp, params, {}) == CodecStatus::Ok);
      Check(ReadDcx(out, back, readParams, {}) == CodecStatus::Ok);
      break;
    case 2:
      Check(WriteTga(out, bmp, params, {}) == CodecStatus::Ok);
      Check(ReadTga(out, back, readParams, {}) == CodecStatus::Ok);
      break;
    case 3:
      Check(WritePnmImage(out, bmp, params, {}) == CodecStatus::Ok);
      Check(ReadPnmImage(out, back, readParams, {}) == CodecStatus::Ok);
      break;
    case 4:
      Check(WriteIco(out, bmp, params, {}) == CodecStatus::Ok);
      Check(ReadIco(out, back, readParams, {}) == CodecStatus::Ok);
      // The ICO case returns early, because the icon read back has the requested icon size, not
      // the source size.
      Check(back.Width() == params.ICO_SIZES[0].width);
      return 0;
    case 5:
      Check(WriteWbmp(out, bmp, params, {}) == CodecStatus::Ok);
      Check(ReadWbmp(out, back, readParams, {}) == CodecStatus::Ok);
      break;
    case 6:
      Check(WritePsd(out, bmp, params, {}) == CodecStatus::Ok);
      Check(ReadPsd(out, back, readParams, {}) == CodecStatus::Ok);
      break;
    default: {
      // The offsets taken from opt[1] and opt[2] run from -128 to 127.
      const TLayerFileSource layers[] = {{&bmp, opt[1] - 128, opt[2] - 128, opt[3]}};
      Check(WriteLayerFile(out, layers, 25 + opt[4] % 3, {}) == CodecStatus::Ok);
      std::vector<TLayerFileLayer> read;
      // The layer case returns early: it reads back layers, not a bitmap, and requires exactly
      // one.
      Check(ReadLayerFile(out, read, {}) == CodecStatus::Ok && read.size() == 1);
      return 0;
    }
  }
  // Every other writer must round-trip the source dimensions exactly.
  Check(back.Width() == width && back.Height() == height);
  return 0;
}

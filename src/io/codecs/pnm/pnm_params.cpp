/*
 * Adapts the PNM codec to TIOParamsVals, copying header fields and comments in and out of TPnmInfo
 * and TPnmWriteOptions.
 */
#include "io/codecs/pnm/pnm_codec.h"
#include "io/io_params_vals.h"

CodecStatus ReadPnmImage(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                         const TCodecProgress& progress) {
  TPnmInfo info;
  const CodecStatus st = ReadPnm(data, bmp, info, progress);
  // Size and depth are copied only once a header was parsed. The comments always replace
  // PXM_COMMENTS, even when reading fails.
  if (info.width > 0) {
    params.WIDTH = info.width;
    params.HEIGHT = info.height;
    params.BITSPERSAMPLE = info.bitsPerSample;
    params.SAMPLESPERPIXEL = info.samplesPerPixel;
  }
  params.PXM_COMMENTS = std::move(info.comments);
  return st;
}

CodecStatus WritePnmImage(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                          const TCodecProgress& progress) {
  TPnmWriteOptions opt;
  opt.bitsPerSample = params.BITSPERSAMPLE;
  opt.samplesPerPixel = params.SAMPLESPERPIXEL;
  opt.comments = params.PXM_COMMENTS;
  return WritePnm(out, bmp, opt, progress);
}

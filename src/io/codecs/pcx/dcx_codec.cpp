#include "io/codecs/common/byte_io.h"
#include "io/codecs/pcx/pcx_codec.h"

CodecStatus ReadDcx(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress) {
  qmcodec::TByteReader rd(data);
  if (rd.U32LE() != kDcxIdentifier || !rd.Ok()) return CodecStatus::BadHeader;
  std::vector<uint32_t> offsets;
  for (int i = 0; i <= kDcxMaxPages; ++i) {
    const uint32_t off = rd.U32LE();
    if (!rd.Ok()) return CodecStatus::BadHeader;
    if (off == 0) break;
    if (off >= data.size() || off < 8) return CodecStatus::BadHeader;
    offsets.push_back(off);
  }
  params.SetImageCount(static_cast<int32_t>(offsets.size()));
  const int32_t index = params.DCX_IMAGEINDEX;
  if (index < 0 || index >= static_cast<int32_t>(offsets.size())) return CodecStatus::BadHeader;
  // The page ends where the next one starts, or at the end of the file.
  size_t end = data.size();
  for (uint32_t off : offsets)
    if (off > offsets[index] && off < end) end = off;
  return ReadPcx(data.subspan(offsets[index], end - offsets[index]), bmp, params, progress);
}

CodecStatus WriteDcx(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  qmcodec::Put32LE(out, kDcxIdentifier);
  // A new container can only take its first page; another index leaves it without pages.
  if (params.DCX_IMAGEINDEX != 0) {
    qmcodec::Put32LE(out, 0);
    return CodecStatus::Ok;
  }
  const uint32_t pageOffset = 12;
  qmcodec::Put32LE(out, pageOffset);
  qmcodec::Put32LE(out, 0);
  return WritePcx(out, bmp, params, progress);
}

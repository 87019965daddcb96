/*
 * Serializes a stack of layers to the little-endian layout described in the header, and parses it
 * back. WriteLayerFile emits the fixed header, then each layer's placement fields, its RGB rows
 * and an optional alpha plane, then a zero object count. ReadLayerFile walks the same fields in
 * the same order through one TByteReader and validates each layer before allocating it.
 * ReadLayersImage and the Write*Image functions adapt these to the single-bitmap registry
 * interface: reading keeps layer 0, and writing stores one layer at the origin.
 */
#include "io/codecs/layers/layer_file.h"

#include <algorithm>
#include <cstring>

#include "io/codecs/common/byte_io.h"

namespace {

constexpr char kMagic[8] = {'Q', 'M', 'L', 'A', 'Y', 'E', 'R', 'S'};
constexpr uint32_t kVersion = 1;

}  // namespace

CodecStatus WriteLayerFile(std::vector<uint8_t>& out, std::span<const TLayerFileSource> layers,
                           int fileType, const TCodecProgress& progress) {
  // Both an empty span and more than kLayerFileMaxLayers layers are refused before anything is
  // written, so `out` stays untouched.
  if (layers.empty() || layers.size() > kLayerFileMaxLayers) return CodecStatus::Unsupported;
  if (fileType < 25 || fileType > 27) return CodecStatus::Unsupported;
  qmcodec::PutBytes(out, kMagic, 8);
  qmcodec::Put32LE(out, kVersion);
  qmcodec::Put32LE(out, static_cast<uint32_t>(fileType));
  qmcodec::Put32LE(out, static_cast<uint32_t>(layers.size()));
  for (size_t i = 0; i < layers.size(); ++i) {
    const TLayerFileSource& l = layers[i];
    // This check runs after the header and any earlier layers are already appended, so on failure
    // `out` holds a partial file.
    if (l.bitmap == nullptr || l.bitmap->IsEmpty()) return CodecStatus::Unsupported;
    TIEBitmap rgb;
    if (!qmcodec::CopyAsRgb(*l.bitmap, rgb)) return CodecStatus::TooLarge;
    const TIEBitmap* alpha = l.bitmap->AlphaChannelOrNull();
    const int w = rgb.Width(), h = rgb.Height();
    qmcodec::Put32LE(out, static_cast<uint32_t>(l.posX));
    qmcodec::Put32LE(out, static_cast<uint32_t>(l.posY));
    // Opacity is clamped rather than refused, for example 300 is stored as 255 and -5 as 0, so the
    // reader's 0..255 check always passes.
    qmcodec::Put32LE(out, static_cast<uint32_t>(std::clamp(l.opacity, 0, 255)));
    qmcodec::Put32LE(out, static_cast<uint32_t>(w));
    qmcodec::Put32LE(out, static_cast<uint32_t>(h));
    // The flag is written as a full u32 of 1 or 0, which is what the reader's `hasAlpha > 1` test
    // expects.
    qmcodec::Put32LE(out, alpha ? 1 : 0);
    for (int y = 0; y < h; ++y) {
      const TRGB* p = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
      for (int x = 0; x < w; ++x) {
        qmcodec::Put8(out, p[x].r);
        qmcodec::Put8(out, p[x].g);
        qmcodec::Put8(out, p[x].b);
      }
    }
    // The whole alpha plane follows all RGB rows of the layer, with w bytes per row.
    for (int y = 0; alpha && y < h; ++y) qmcodec::PutBytes(out, alpha->ScanLine(y), w);
    // Progress is per layer, for example 3 layers report 33, 66 and 100.
    if (progress) progress(static_cast<int>((i + 1) * 100 / layers.size()));
  }
  // The reader accepts only a zero count here; any other value makes it return Unsupported.
  qmcodec::Put32LE(out, 0);  // vector objects
  return CodecStatus::Ok;
}

CodecStatus ReadLayerFile(std::span<const uint8_t> data, std::vector<TLayerFileLayer>& layers,
                          const TCodecProgress& progress) {
  layers.clear();
  qmcodec::TByteReader rd(data);
  auto magic = rd.Bytes(8);
  // The Ok test comes first, so memcmp only compares bytes that were actually read.
  if (!rd.Ok() || std::memcmp(magic.data(), kMagic, 8) != 0) return CodecStatus::BadHeader;
  const uint32_t version = rd.U32LE();
  const uint32_t fileType = rd.U32LE();
  const uint32_t count = rd.U32LE();
  if (!rd.Ok() || version != kVersion || fileType < 25 || fileType > 27)
    return CodecStatus::BadHeader;
  // A count of 0 is refused as well as one above the limit, so a successful read always yields at
  // least layer 0.
  if (count == 0 || count > kLayerFileMaxLayers) return CodecStatus::BadHeader;
  for (uint32_t i = 0; i < count; ++i) {
    TLayerFileLayer layer;
    layer.posX = static_cast<int32_t>(rd.U32LE());
    layer.posY = static_cast<int32_t>(rd.U32LE());
    const uint32_t opacity = rd.U32LE();
    const uint32_t w = rd.U32LE(), h = rd.U32LE();
    const uint32_t hasAlpha = rd.U32LE();
    if (!rd.Ok()) return CodecStatus::Truncated;
    // Width and height of 0 are refused here so that ImageSizeAcceptable and the allocation below
    // never see an empty layer.
    if (opacity > 255 || hasAlpha > 1 || w == 0 || h == 0) return CodecStatus::BadHeader;
    if (!ImageSizeAcceptable(w, h)) return CodecStatus::TooLarge;
    // The pixels must be in the file before the layer is allocated.
    const uint64_t need = uint64_t{w} * h * (hasAlpha ? 4 : 3);
    // For example a 100 x 50 layer with alpha needs 100 * 50 * 4 = 20000 bytes. Because the check
    // covers the whole layer, the per-row reads below cannot run short.
    if (need > rd.Left()) return CodecStatus::Truncated;
    layer.opacity = static_cast<int>(opacity);
    layer.bitmap = std::make_unique<TIEBitmap>();
    if (!layer.bitmap->Allocate(static_cast<int>(w), static_cast<int>(h), ie24RGB))
      return CodecStatus::TooLarge;
    for (uint32_t y = 0; y < h; ++y) {
      auto src = rd.Bytes(uint64_t{w} * 3);
      TRGB* d = reinterpret_cast<TRGB*>(layer.bitmap->ScanLine(static_cast<int>(y)));
      // The file's red, green, blue triple is passed to the TRGB initializer in reverse order,
      // which mirrors the writer storing r, g, b.
      for (uint32_t x = 0; x < w; ++x) d[x] = TRGB{src[3 * x + 2], src[3 * x + 1], src[3 * x]};
    }
    if (hasAlpha) {
      TIEBitmap* a = layer.bitmap->AlphaChannel();
      for (uint32_t y = 0; y < h; ++y) {
        auto src = rd.Bytes(w);
        std::memcpy(a->ScanLine(static_cast<int>(y)), src.data(), w);
      }
      // SyncFull is called only after every alpha row has been copied in.
      a->SyncFull();
    }
    // A layer is pushed only once all its pixels are read, so on an early return `layers` holds
    // only complete layers.
    layers.push_back(std::move(layer));
    if (progress) progress(static_cast<int>((i + 1) * 100 / count));
  }
  const uint32_t objects = rd.U32LE();
  if (!rd.Ok()) return CodecStatus::Truncated;
  // A nonzero object count still leaves every layer in `layers`, but the status is Unsupported.
  return objects == 0 ? CodecStatus::Ok : CodecStatus::Unsupported;
}

CodecStatus ReadLayersImage(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                            const TCodecProgress& progress) {
  std::vector<TLayerFileLayer> layers;
  const CodecStatus st = ReadLayerFile(data, layers, progress);
  // Layer 0 is delivered whenever any layer was read, even when `st` reports a later failure, so
  // callers must check the status.
  if (!layers.empty()) {
    layers[0].bitmap->SwitchTo(bmp);
    params.WIDTH = bmp.Width();
    params.HEIGHT = bmp.Height();
    // IMAGECOUNT counts the layers actually read, which on a damaged file can be fewer than the
    // header promised.
    params.SetImageCount(static_cast<int32_t>(layers.size()));
  }
  return st;
}

namespace {
CodecStatus WriteSingle(std::vector<uint8_t>& out, const TIEBitmap& bmp, int fileType,
                        const TCodecProgress& progress) {
  // The single layer sits at the origin with full opacity.
  const TLayerFileSource only{&bmp, 0, 0, 255};
  return WriteLayerFile(out, std::span<const TLayerFileSource>(&only, 1), fileType, progress);
}
}  // namespace

CodecStatus WriteIevImage(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals&,
                          const TCodecProgress& progress) {
  // Code 25 is the IEV type; the writers differ only in this code.
  return WriteSingle(out, bmp, 25, progress);
}
CodecStatus WriteLyrImage(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals&,
                          const TCodecProgress& progress) {
  return WriteSingle(out, bmp, 26, progress);
}
CodecStatus WriteAllImage(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals&,
                          const TCodecProgress& progress) {
  return WriteSingle(out, bmp, 27, progress);
}

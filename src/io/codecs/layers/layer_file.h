// The image view's own files: ".lyr" (layers), ".iev" (vector objects over the image) and ".all"
// (both). This program keeps no vector objects, so all three store the layer stack; the object
// list is written empty and skipped on reading.
//
// Layout, little-endian:
//   8 bytes  "QMLAYERS"
//   u32      version, 1
//   u32      file-type code: 25 (IEV), 26 (LYR) or 27 (ALL)
//   u32      layer count, 1 to kLayerFileMaxLayers; layer 0 is the image itself
//   per layer:
//     i32 x, i32 y      position of the top-left pixel relative to layer 0
//     u32 opacity       0..255
//     u32 width, u32 height
//     u8  has alpha (0 or 1), 3 zero bytes
//     width x height x 3 bytes: red, green, blue, rows from the top
//     width x height bytes of alpha when it has alpha (0 transparent, 255 opaque)
//   u32      vector object count, always 0
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "image/ie_bitmap.h"
#include "io/codec.h"
#include "io/io_params_vals.h"

inline constexpr int kLayerFileMaxLayers = 4096;

/// A layer to write: a bitmap of any pixel format (written as 24-bit), its alpha channel when it
/// has one, its position and opacity.
struct TLayerFileSource {
  const TIEBitmap* bitmap = nullptr;
  int posX = 0;
  int posY = 0;
  int opacity = 255;
};

/// A layer read back: a 24-bit bitmap with its alpha channel when the file has one.
struct TLayerFileLayer {
  std::unique_ptr<TIEBitmap> bitmap;
  int posX = 0;
  int posY = 0;
  int opacity = 255;
};

/// Writes the layers; `fileType` is 25, 26 or 27. An empty list or an empty bitmap is refused.
CodecStatus WriteLayerFile(std::vector<uint8_t>& out, std::span<const TLayerFileSource> layers,
                           int fileType, const TCodecProgress& progress);
/// Reads every layer. On a damaged file `layers` keeps the layers read completely so far.
CodecStatus ReadLayerFile(std::span<const uint8_t> data, std::vector<TLayerFileLayer>& layers,
                          const TCodecProgress& progress);

/// Registry entry points for a reader/writer without a view: reading delivers layer 0 (the
/// image) into the buffer; writing stores the buffer as the only layer.
CodecStatus ReadLayersImage(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                            const TCodecProgress& progress);
CodecStatus WriteIevImage(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                          const TCodecProgress& progress);
CodecStatus WriteLyrImage(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                          const TCodecProgress& progress);
CodecStatus WriteAllImage(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                          const TCodecProgress& progress);

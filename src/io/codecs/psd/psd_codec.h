// Adobe Photoshop documents (PSD and the large-document PSB), reading the composite image and
// writing a composite with its layer, in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/ie_bitmap.h"
#include "io/codec.h"
#include "io/codecs/layers/layer_file.h"
#include "io/io_params_vals.h"

/// Reads the document's composite image: bitmap mode becomes `ie1g`; gray, duotone, indexed,
/// RGB, CMYK, Lab and multichannel documents of 8, 16 or 32 bits become `ie24RGB`, with an alpha
/// channel from the first extra channel of gray and RGB documents. Raw or PackBits image data.
CodecStatus ReadPsd(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress);

/// Writes the image in its own pixel format as the composite plus one document layer (none for
/// bitmap and indexed documents, which cannot hold layers): `ie1g` bitmap, `ie8g` and `ie16g`
/// gray, `ie8p` indexed, `ie24RGB` (with alpha) and `ie48RGB` RGB, `ieCMYK` CMYK. Any other
/// pixel format stops after the file header with `Unsupported`.
CodecStatus WritePsd(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress);

/// A document with a layer stack: `composite` (the flattened picture, which decides the pixel
/// format of the document) plus every layer of `layers` as a document layer at its position with
/// its opacity, converted to the composite's pixel format. Layer 0 of a view goes first.
CodecStatus WritePsdDocument(std::vector<uint8_t>& out, const TIEBitmap& composite,
                             std::span<const TLayerFileSource> layers, TIOParamsVals& params,
                             const TCodecProgress& progress);

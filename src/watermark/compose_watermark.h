// Puts the watermark described by the settings onto an image.
#pragma once

#include "image/ie_bitmap.h"
#include "watermark/image_view.h"
#include "watermark/mark_settings.h"
#include "watermark/mark_text.h"

/// Builds the enabled parts (text, picture, frame) into one watermark and places it at the anchor
/// once (the result grows where the watermark reaches outside the source) or tiled over the whole
/// source (the result keeps the source's size). `target` receives 24-bit colour without alpha; it
/// may be `source` itself. With neither text nor picture on, the target becomes a copy of the
/// source. An empty `Text` is set to a single space in the record.
///
/// Throws the conversion error when `StepX`, `StepY`, `FontSize` or `BorderSize` is needed and
/// holds no integer. Returns false when memory runs out or the result would exceed the image size
/// limits. In both cases the target is unchanged.
bool ComposeWatermark(TMarkSettings& settings, const TIEBitmap& source, TIEBitmap& target,
                      const TMarkTextRenderer& renderer);

/// Percent (0..100) as a layer opacity: p x 255 / 100, integer division.
inline int PercentToOpacity(int percent) {
  return static_cast<int>(static_cast<int64_t>(percent) * 255 / 100);
}

/// Where the tiling starts: `origin` stepped back by whole `size`s to the last value that is still
/// -size or more; 0 when `origin` is already below -size.
int64_t TileOrigin(int64_t origin, int64_t size);

/// The finished watermark before placement: the text layer, the picture layer beside it by
/// `TextSide` and merged, the frame merged under them. `mark` is at (0, 0) with its opacity; its
/// bitmap is empty when neither text nor picture is on. The text is laid out in a
/// canvasWidth x canvasHeight rectangle. Throws and fails as `ComposeWatermark`.
bool BuildWatermark(TMarkSettings& settings, int canvasWidth, int canvasHeight,
                    const TMarkTextRenderer& renderer, TIELayer& mark);

/// Top-left position of a w x h watermark on a W x H image for `anchor` 0..8 and steps X, Y.
/// False for any other anchor.
bool AnchorPosition(int anchor, int64_t W, int64_t H, int64_t w, int64_t h, int64_t X, int64_t Y,
                    int64_t& x0, int64_t& y0);

// ApplyFilterChain: the single place where a filter caption turns into a pixel operation.
#pragma once

#include <cstdint>

#include "core/filter_list.h"
#include "core/filter_settings.h"
#include "image/processor.h"
#include "watermark/image_view.h"
#include "watermark/mark_settings.h"
#include "watermark/mark_text.h"

/// What the chain reads besides the view: the list, the adjustment settings and the watermark.
struct TFilterChainInputs {
  const TFilterList& filters;
  const TFilterSettings& settings;
  TMarkSettings& mark;
  TMarkTextRenderer renderer;  // held by value: callers often pass a plain function
};

/// Applies the ticked filters in list order to the view's image, in place. Before each ticked
/// entry layer 0 becomes current. A caption outside the catalogue changes nothing. The effect
/// filters read the view's own effect parameters. Exceptions from an operation pass to the caller.
void ApplyFilterChain(TImageEnView& view, const TFilterChainInputs& inputs);

/// The rectangle "Crop*" hands to `Crop` for a W x H image: the first and last pixel kept.
struct TCropRect {
  int32_t x1, y1, x2, y2;
  friend bool operator==(const TCropRect&, const TCropRect&) = default;
};
TCropRect CropRectangle(int32_t width, int32_t height, const TFilterSettings& settings);

/// The channels "Gamma*" corrects, from `Gamma1` to `Gamma3`; may be empty.
TIEChannels GammaChannels(const TFilterSettings& settings);

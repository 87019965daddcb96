// Colour quantiser: builds a palette of at most N colours for a 24-bit image.
#pragma once

#include <vector>

#include "image/ie_bitmap.h"
#include "image/ie_types.h"

/// Palette builder for writers and the `ie8p` conversion (NeuQuant neural-network quantisation).
/// The palette holds at most the asked number of colours (2..256); an image with that many
/// distinct colours or fewer gets exactly those, sorted by their 0xRRGGBB value.
class TIEQuantizer {
 public:
  /// `source` must be `ie24RGB`; other formats give a one-entry black palette.
  TIEQuantizer(const TIEBitmap& source, int colorCount);

  int ColorCount() const { return static_cast<int>(m_palette.size()); }
  const std::vector<TRGB>& Palette() const { return m_palette; }
  /// True when every palette colour is a gray (red = green = blue).
  bool GrayOnly() const;
  /// Index of the palette entry nearest to c (squared RGB distance; ties to the lower index).
  int ColorIndex(const TRGB& c) const;

 private:
  void Learn(const TIEBitmap& source, int colorCount);
  void BuildIndex();
  std::vector<TRGB> m_palette;
  std::vector<int> m_byGreen;  // palette indices sorted by green, for ColorIndex
};

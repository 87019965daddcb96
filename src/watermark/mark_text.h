// The contract between the watermark composition and the text renderer. The composition stays
// free of any GUI library; the renderer (target watermark_text) draws with the platform's fonts.
#pragma once

#include <functional>
#include <string>

#include "image/ie_bitmap.h"
#include "image/ie_types.h"

/// Font style bits of `TMarkSettings::FontStyle`.
inline constexpr int kMarkBold = 1;
inline constexpr int kMarkItalic = 2;
inline constexpr int kMarkUnderline = 4;

/// What to draw and how.
struct TMarkTextRequest {
  std::string Text;    ///< UTF-8; lines end at CR LF (a lone LF also ends a line)
  std::string Family;  ///< font family; empty means the platform's default font
  int PointSize = 0;   ///< points at 96 pixels per inch; 0 or less keeps the default size
  int Style = 0;       ///< kMarkBold | kMarkItalic | kMarkUnderline
  int Align = 0;       ///< 1 left, 2 centre, 3 right; anything else left
  TColor Color = clBlack;
  int CanvasWidth = 0;  ///< the W x H rectangle the text is laid out in
  int CanvasHeight = 0;
};

/// The drawn text. The renderer draws the text on two W x H canvases: the colour canvas (white,
/// text in `Color`) and the mask canvas (black, text in white, antialiased edges grey). Since only
/// the area around the text can hold ink, it returns just a piece of each: both pieces are
/// `ie24RGB`, of the same size, with their top-left pixel at (Left, Top) of the canvas; every
/// canvas pixel outside the piece is white on the colour canvas and black on the mask canvas.
struct TMarkTextCanvas {
  TIEBitmap Colour;
  TIEBitmap Mask;
  int Left = 0;
  int Top = 0;
};

/// Draws a request into `out`. Returns false when it cannot (out of memory); throws nothing.
using TMarkTextRenderer = std::function<bool(const TMarkTextRequest&, TMarkTextCanvas& out)>;

// The watermark text renderer on QtGui, and the installed font families.
#pragma once

#include <string>
#include <vector>

#include "image/ie_bitmap.h"
#include "watermark/mark_settings.h"
#include "watermark/mark_text.h"

/// Draws the text like a multi-line edit box: lines end at CR LF (or LF), a line wider than the
/// canvas breaks before the word that would cross the right edge, lines follow at the font's line
/// height, a line that would not fit wholly above the bottom edge is not drawn, and each line is
/// aligned left, centred or right. Antialiased with grey levels (no sub-pixel colour), points
/// to pixels at 96 per inch. Needs a QGuiApplication; returns false without one or when memory
/// runs out.
bool DrawMarkText(const TMarkTextRequest& request, TMarkTextCanvas& out);

/// The installed font family names, sorted alphabetically (case-insensitive). Needs a
/// QGuiApplication; empty without one.
std::vector<std::string> CollectFontFamilies();

/// `ComposeWatermark` with the text drawn by `DrawMarkText`.
bool ComposeWatermark(TMarkSettings& settings, const TIEBitmap& source, TIEBitmap& target);

// The fixed catalogue of filter captions and the has-settings rule.
#pragma once

#include <array>
#include <string>
#include <string_view>

/// The 33 captions the chain recognises, in the order the chain tests them. Captions are
/// compared exactly and case-sensitively; the typos ("Hight Pass1") are the program's own.
inline constexpr std::array<std::string_view, 33> kFilterCatalogue = {
    "Watermark*",      "Mirror",    "Flip",        "Turn Left",   "Turn Right",
    "Rotate*",         "Gray",      "Negative",    "EdgeDetect",  "Clear Red Eyes",
    "Crop*",           "Resize*",   "Brightness*", "Contrast*",   "Color Balance*",
    "Hue/Saturation*", "Gamma*",    "Blur*",       "Sharpen*",    "Equalize*",
    "BumpMap*",        "Lens*",     "Wave*",       "Morph*",      "FFT*",
    "User Filter*",    "Edges",     "Emboss",      "Hight Pass1", "Hight Pass2",
    "Hight Pass3",     "Low Pass1", "Low Pass2",
};

/// A filter has settings exactly when its caption ends in "*".
inline bool HasSettings(std::string_view caption) {
  return !caption.empty() && caption.back() == '*';
}

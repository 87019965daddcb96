#include "watermark/mark_settings.h"

#include <charconv>
#include <stdexcept>

#include "watermark/mark_pictures.h"

TMarkSettings::TMarkSettings() {
  MakeLogoPicture(Picture);
}

std::string TMarkSettings::FontFamily() const {
  if (FontIndex < 0 || FontIndex >= static_cast<int>(FontFamilies.size())) return {};
  return FontFamilies[static_cast<size_t>(FontIndex)];
}

int TMarkSettings::ToInt(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  // Decimal digits with an optional sign; nothing else, not even blanks.
  if (first != last && *first == '+' && first + 1 != last && first[1] != '-') ++first;
  int value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last || first == last)
    throw std::runtime_error("'" + text + "' is not a valid integer value");
  return value;
}

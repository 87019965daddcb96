// The strict integer conversion every settings reader uses.
#pragma once

#include <cstdint>
#include <string_view>

/// Converts settings text to a 32-bit integer: an optional sign, then decimal digits and nothing
/// else (no blanks, no hexadecimal), within the 32-bit range. False when the text is anything
/// else; `value` is then unchanged.
bool TryStrToInt(std::string_view text, int32_t& value);

/// As `TryStrToInt`, but throws `TConvertError` ("'%s' is not a valid integer value").
int32_t StrToInt(std::string_view text);

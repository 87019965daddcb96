// The strict integer conversion every settings reader uses.
#pragma once

#include <cstdint>
#include <string_view>

/// Converts settings text to a 32-bit integer: optional leading blanks, an optional sign, then
/// decimal digits, or hexadecimal digits after "$" or "0x". Nothing may follow the digits and the
/// value must fit in 32 bits (hexadecimal up to $FFFFFFFF, read as two's complement). False when
/// the text is anything else; `value` is then unchanged.
bool TryStrToInt(std::string_view text, int32_t& value);

/// As `TryStrToInt`, but throws `TConvertError` ("'%s' is not a valid integer value").
int32_t StrToInt(std::string_view text);

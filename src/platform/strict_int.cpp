/*
 * Parses signed decimal text by hand, building the magnitude in 64 bits and checking it against
 * the sign's limit after every digit; StrToInt throws where this returns false.
 */
#include "platform/strict_int.h"

#include "platform/errors.h"

bool TryStrToInt(std::string_view text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;

  // The negative side reaches 2^31, one past the positive limit.
  const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude > limit) return false;
  }
  // Negating as uint32 turns 0x80000000 into INT32_MIN without signed overflow.
  const uint32_t bits = static_cast<uint32_t>(magnitude);
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) throw TConvertError(text);
  return value;
}

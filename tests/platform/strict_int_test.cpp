/*
 * Checks that the parser takes only an optional sign and decimal digits within the int32 range,
 * with leading zeros allowed. On rejection, TryStrToInt leaves its output alone and StrToInt
 * throws a TConvertError that quotes the whole input.
 */
#include "platform/strict_int.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

TEST(StrictIntTest, AcceptsIntegerForms) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"-5", -5},
      {"+7", 7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset to 99 so that a success which never writes v still fails the value check.
    int32_t v = 99;
    EXPECT_TRUE(TryStrToInt(c.text, v));
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(StrToInt(c.text), c.value);
  }
}

TEST(StrictIntTest, RejectsEverythingElseWithTheExactMessage) {
  const char* bad[] = {"",     " ",   "12 ",  "1.5", "abc",        "2147483648", "-2147483649",
                       "$",    "0x",  "--1",  "1e3", "$1FFFFFFFF", "12abc",      "+",
                       "0x-1", "1 2", "  12", "$10", "0x1f",       "-$10",       "\t5"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    int32_t v = 99;
    // Whitespace, hex and dollar forms, exponents and values one past either int32 limit are all
    // rejected.
    EXPECT_FALSE(TryStrToInt(text, v));
    EXPECT_EQ(v, 99);
    try {
      StrToInt(text);
      ADD_FAILURE() << "no exception";
    } catch (const TConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
      EXPECT_EQ(e.Text(), text);
    }
  }
}

TEST(StrictIntTest, ConvertErrorIsARuntimeError) {
  // The conversion error can be caught as std::runtime_error.
  EXPECT_THROW(StrToInt("x"), std::runtime_error);
}

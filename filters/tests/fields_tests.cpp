// The leading decimal number of a field, and the white-space set.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "filters/fields.h"

namespace {

// One field text and the exact double it must give, compared without tolerance.
struct NumberCase {
  const char* text;
  double value;
};

TEST(LeadingNumber, TakesTheDecimalPrefixOnly) {
  // An exponent without digits is left out, so "2e+" gives 2, and "0x10" stops at the x and gives
  // 0. The literal "\xa0" "5" is split because a hex escape would otherwise take in the 5.
  const NumberCase cases[] = {
      {"12", 12},          {"  -3.5x", -3.5},   {"+.25", 0.25},     {"7.", 7},
      {"1e3", 1000},       {"1E-2", 0.01},      {"2e", 2},          {"2e+", 2},
      {"3e+2", 300},       {"-0", -0.0},        {"abc", 0},         {".", 0},
      {"-", 0},            {"", 0},             {"0x10", 0},        {"inf", 0},
      {"nan", 0},          {"1,5", 1},          {"\v\f\r 4", 4},    {"\xa0" "5", 0},
      {"0.1", 0.1},        {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const NumberCase& c : cases) {
    const double v = filters::leading_number(c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    // -0.0 compares equal to 0.0, so only the sign bit tells "-0" from "0".
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << '"' << c.text << '"';
  }
}

TEST(LeadingNumber, OutOfRangeGivesInfinityOrZeroOfItsSign) {
  // The exponent 99999999999999 does not fit in 32 bits and must still give infinity, while zero
  // digits stay zero under any exponent.
  const NumberCase cases[] = {
      {"1e999", INFINITY},  {"-1e999", -INFINITY},  {"1e-999", 0.0},
      {"-1e-999", -0.0},    {"0.000001e-400", 0.0}, {"12345e99999999999999", INFINITY},
      {"0e999", 0.0},
  };
  for (const NumberCase& c : cases) {
    const double v = filters::leading_number(c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
  }
}

TEST(LeadingNumber, StopsAtTheEndOfTheField) {
  const std::string text = "12345";
  // The digits 345 follow the end pointer in memory and must not be read.
  EXPECT_EQ(filters::leading_number(text.data(), text.data() + 2), 12);
  EXPECT_EQ(filters::leading_number(text.data(), text.data()), 0);
}

// The exact fast path for short numbers must give the correctly rounded
// value of the full conversion, on both sides of its limits.
TEST(LeadingNumber, AgreesWithTheFullConversion) {
  // A fixed seed repeats the same texts on each run; it must not be zero, which these shifts would
  // never leave.
  uint32_t state = 12345;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const int int_digits = next() % 22, frac_digits = next() % 22;
    for (int d = 0; d < int_digits; ++d) text += static_cast<char>('0' + next() % 10);
    if (frac_digits > 0 || int_digits == 0) text += '.';
    // With no digits on either side, one is still added, giving ".7" rather than a lone point.
    for (int d = 0; d < frac_digits || (int_digits == 0 && d == 0); ++d) {
      text += static_cast<char>('0' + next() % 10);
    }
    // The cast comes before the subtraction, which would wrap in unsigned arithmetic. Exponents of
    // -30 to 30 keep each value within double's range, where from_chars stores a result.
    if (next() % 2) text += "e" + std::to_string(static_cast<int>(next() % 61) - 30);
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    EXPECT_EQ(filters::leading_number(text.data(), text.data() + text.size()), expected) << text;
    const std::string negative = "-" + text;
    EXPECT_EQ(filters::leading_number(negative.data(), negative.data() + negative.size()), -expected)
        << negative;
  }
}

TEST(WhiteSpace, IsTheSixControlAndBlankCharactersOnly) {
  for (int c = 0; c < 256; ++c) {
    // Tab to carriage return is codes 9 to 13, five characters, and the blank is the sixth.
    const bool white = c == ' ' || (c >= '\t' && c <= '\r');
    EXPECT_EQ(filters::is_white(static_cast<char>(c)), white) << c;
  }
}

}  // namespace

/*
 * Pins how text becomes numbers and words and how numbers become text again. Tables of text and
 * expected value cover the fallbacks for missing, partial and out-of-range numbers. One test
 * changes the global locale for its own duration and must put it back, since later tests run in
 * the same process.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>

#include "support/numtext.h"

namespace {

struct RealCase {
  const char* text;
  double expected;
};

TEST(StringToDouble, ReadsTheLeadingNumberOrZero) {
  // An incomplete exponent is left out of the number, so "2e+" reads as 2; "0x10" stops at the x
  // and gives 0; "1e400" is beyond the double range and gives 0, not infinity.
  const RealCase cases[] = {
      {"5.6abc", 5.6}, {"1/200", 1.0}, {" 2.5", 2.5}, {"\t-3", -3.0},
      {"", 0.0},       {"   ", 0.0},   {"abc", 0.0},  {"-", 0.0},
      {".", 0.0},      {"1e3", 1000.0}, {".5", 0.5}, {"5.", 5.0},
      {"+7", 7.0},     {"1e400", 0.0}, {"-1e400", 0.0}, {"inf", 0.0},
      {"nan", 0.0},    {"2e", 2.0},    {"2e+", 2.0}, {"1.5E-2x", 0.015},
      {"0x10", 0.0},   {"3..4", 3.0},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(string_to_double(c.text), c.expected) << '"' << c.text << '"';
  }
}

// A decimal comma, as several user locales have.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(StringToDouble, IgnoresTheProcessLocale) {
  // The locale object takes ownership of the new facet, so there is no delete here.
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  // Returns null when this locale is not installed; the test then still runs against the C++
  // locale set above.
  const char* c_locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(string_to_double("2.75"), 2.75);
  EXPECT_EQ(string_to_float("0.5"), 0.5);
  EXPECT_EQ(doubleToString(0.5), "0.5");
  // Undo the C locale only if it was changed; "C" is the locale every C program starts in.
  if (c_locale != nullptr) std::setlocale(LC_NUMERIC, "C");
  std::locale::global(previous);
}

TEST(StringToDoubleFn, MissingOrZeroFnumberCountsAsOne) {
  // "-0" reads as -0.0, which compares equal to 0.0 and so becomes 1; "-2" is a real number other
  // than zero and is kept.
  const RealCase cases[] = {{"0", 1.0}, {"0.0", 1.0}, {"-0", 1.0}, {"", 1.0},
                            {"abc", 1.0}, {"2.8", 2.8}, {"-2", -2.0}};
  for (const RealCase& c : cases) {
    EXPECT_EQ(string_to_double_Fn(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(StringToInt, ReadsTheLeadingIntegerOrZero) {
  // Values outside 32 bits give 0 instead of being clamped to the limit. In "+-1" the plus is not
  // followed by a digit, so it is not skipped and nothing is read. The lowest int is written as a
  // difference because 2147483648 does not fit an int literal.
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"12.7", 12}, {"-3", -3}, {"+5", 5}, {"007", 7}, {"abc", 0}, {"", 0},
      {"2147483648", 0}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"-2147483649", 0}, {"  42x", 42}, {"+", 0}, {"+-1", 0}, {"0x1A", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(string_to_int(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(StringToFloat, RoundsToSinglePrecision) {
  EXPECT_EQ(string_to_float("3.5"), 3.5);
  EXPECT_EQ(string_to_float("0.1"), static_cast<double>(0.1f));
  // The widened single keeps its rounding error, so it differs from the double nearest 0.1.
  EXPECT_NE(string_to_float("0.1"), 0.1);
  EXPECT_EQ(string_to_float("0.3"), static_cast<double>(0.3f));
  EXPECT_GT(string_to_float("0.3"), 0.3);  // the single nearest 0.3 lies above it
  // The largest finite float is about 3.4e38, so 1e39 counts as out of range although a double
  // could hold it.
  EXPECT_EQ(string_to_float("1e39"), 0.0);
  EXPECT_EQ(string_to_float("-1e39"), 0.0);
  EXPECT_EQ(string_to_float("3.4028234e38"), static_cast<double>(std::numeric_limits<float>::max()));
  EXPECT_EQ(string_to_float("abc"), 0.0);
  // Read directly in single precision: no double rounding through a double.
  EXPECT_EQ(string_to_float("1.00000005960464477539062500001"), static_cast<double>(1.00000012f));
}

TEST(Words, FirstWordAndAllWords) {
  EXPECT_EQ(char2string("  abc def"), "abc");
  EXPECT_EQ(char2string(""), "");
  EXPECT_EQ(char2string("\tword"), "word");
  EXPECT_EQ(char2string(" \r\n\v\f"), "");
  EXPECT_EQ(char2string("\xe9t\xe9 x"), "\xe9t\xe9");  // bytes above 127 are ordinary

  using V = std::vector<std::string>;
  EXPECT_EQ(split_string("ISO speed: 100"), (V{"ISO", "speed:", "100"}));
  EXPECT_EQ(split_string("key : value"), (V{"key", ":", "value"}));
  EXPECT_EQ(split_string(" \t\r\n "), V{});
  EXPECT_EQ(split_string("a    b\t\tc\r\n"), (V{"a", "b", "c"}));
  // Only white space separates words; commas, brackets and quotes stay inside them.
  EXPECT_EQ(split_string("x=1,(y)\"z\""), (V{"x=1,(y)\"z\""}));
}

TEST(NumberToText, GeneralNotationWithSixDigits) {
  // Six significant digits switch to an exponent from 1e+06 upwards and below 0.0001. 999999.5
  // rounds up to seven digits before the decimal point, so it prints as 1e+06.
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {5202, "5202"},          {0.5, "0.5"},       {1.0 / 3.0, "0.333333"},
      {123456, "123456"},      {1234567, "1.23457e+06"}, {0.0001, "0.0001"},
      {0.00001, "1e-05"},      {2.0, "2"},         {-2.5, "-2.5"},
      {0.0, "0"},              {-0.0, "-0"},       {999999.5, "1e+06"},
      {1.0 / 60.0, "0.0166667"}, {0.005, "0.005"}, {1e100, "1e+100"},
  };
  for (const auto& c : cases) EXPECT_EQ(doubleToString(c.value), c.expected) << c.value;

  EXPECT_EQ(intToString(0), "0");
  EXPECT_EQ(intToString(-15), "-15");
  // The lowest int has no positive counterpart, so a conversion that negated first would overflow
  // here.
  EXPECT_EQ(intToString(std::numeric_limits<int>::min()), "-2147483648");
  EXPECT_EQ(intToString(std::numeric_limits<int>::max()), "2147483647");
}

}  // namespace

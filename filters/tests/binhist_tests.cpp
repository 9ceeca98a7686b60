// binhist through the real program: operands, options, bins, percentages and
// cumulative counts; the bin index in process.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "filters/binhist_run.h"
#include "filters/tests/program_cases.h"
#include "testsupport/testsupport.h"

namespace {

using Case = ProgramCase;

// The lines of an empty input: the bin centres alone.
std::string centres_only(int bins, double min, double max) {
  // Uses the same expression and format as print_histogram, so the labels agree digit for digit.
  // No tab follows them, because an empty input has no columns.
  std::string text;
  char line[64];
  for (int b = 0; b < bins; ++b) {
    std::snprintf(line, sizeof line, "%g\n", min + ((max - min) * (b + 0.5)) / bins);
    text += line;
  }
  return text;
}

// Each test gets a fixture object of its own, and with it its own dir_.
class Binhist : public ::testing::Test {
 protected:
  void check(const std::vector<Case>& cases) { check_cases("binhist", dir_.path(), cases); }

  TempDir dir_;
};

// The two usage lines as report_arg_error formats them, with %s where the program name goes.
const char kUsage[] = "Usage: %s [-c][-p] min max n\n   Or: %s [-c][-p] imin imax\n";
// Too many bins prints its own line first and then the usage lines as well.
const std::string kDivisions = std::string("%s: maximum number of divisions: 1024\n") + kUsage;

TEST_F(Binhist, RealBoundsAndBinEdges) {
  // With bins of width 2, 1 goes to the first, 5 to the third and 9.999 to the last, while 0 and
  // 10 equal the bounds and stay outside. Each bin's percentage is therefore 1 of 5, and the bins
  // add up to 60, not 100.
  const std::string values = "0\n10\n9.999\n5\n1\n";
  check({
      {"0 10 5: 0 under, 10 over, 9.999 last", {"0", "10", "5"}, values,
       "1\t1\n3\t0\n5\t1\n7\t0\n9\t1\n"},
      {"percentages of all five values", {"-p", "0", "10", "5"}, values,
       "1\t20.000000\n3\t0.000000\n5\t20.000000\n7\t0.000000\n9\t20.000000\n"},
      {"cumulative from the under count", {"-c", "0", "10", "5"}, values,
       "0\t1\n2\t2\n4\t2\n6\t3\n8\t3\n10\t4\n"},
      {"negative lower bound is an operand", {"-5", "5", "10"}, "-5\n0\n4.9\n",
       "-4.5\t0\n-3.5\t0\n-2.5\t0\n-1.5\t0\n-0.5\t0\n0.5\t1\n1.5\t0\n2.5\t0\n3.5\t0\n4.5\t1\n"},
      {"a word counts as 0", {"-1", "1", "2"}, "abc\n", "-0.5\t0\n0.5\t1\n"},
      {"fields split on any white space", {"0", "2", "1"}, "1 1\t1\r\n", "1\t1\t1\t1\n"},
      {"bin count read as a whole number", {"0", "10", "2.9"}, "", "2.5\n7.5\n"},
  });
}

TEST_F(Binhist, IntegerBounds) {
  // The bounds become 0.5 and 6.5, so 0 is under and 7 is over. The cumulative lines start at 1
  // because of the 0 and end at 5 of the 6 values, without the 7.
  const std::string values = "1\n2\n2\n6\n7\n0\n";
  check({
      {"1 6: one bin an integer", {"1", "6"}, values, "1\t1\n2\t2\n3\t0\n4\t0\n5\t0\n6\t1\n"},
      {"1 6 cumulative: edges halfway", {"-c", "1", "6"}, values,
       "0.5\t1\n1.5\t2\n2.5\t4\n3.5\t4\n4.5\t4\n5.5\t4\n6.5\t5\n"},
      {"within 1e-6 of an integer", {"0.9999999", "2.0000001"}, "1\n", "1\t1\n2\t0\n"},
      {"equal integer bounds: one bin", {"3", "3"}, "3\n", "3\t1\n"},
      {"0 1023: 1024 bins", {"0", "1023"}, "", centres_only(1024, -0.5, 1023.5)},
  });
}

TEST_F(Binhist, OptionsAndPercentages) {
  // Only the letter right after '-' is read, so "-cp" and "-pc" differ. The value 20 lies over the
  // range but belongs to the total, which leaves 2 of 3, or 66.666667, at the last edge. In the
  // table with a short line, the second column holds two values, 5 and 1, and so has 50 percent in
  // its bin.
  check({
      {"-cp sets only the cumulative form", {"-cp", "0", "10", "2"}, "1\n6\n", "0\t0\n5\t1\n10\t2\n"},
      {"-pc sets only the percentages", {"-pc", "0", "10", "2"}, "1\n6\n",
       "2.5\t50.000000\n7.5\t50.000000\n"},
      {"cumulative percentages below 100", {"-c", "-p", "0", "10", "2"}, "1\n2\n20\n",
       "0\t0.000000\n5\t66.666667\n10\t66.666667\n"},
      {"cumulative percentages reach 100", {"-p", "-c", "0", "10", "2"}, "1\n9\n",
       "0\t0.000000\n5\t50.000000\n10\t100.000000\n"},
      {"each column its own total", {"0", "2", "1"}, "1\t5\n1\n1\t1\n", "1\t3\t1\n"},
      {"each column its own percentages", {"-p", "0", "2", "1"}, "1\t5\n1\n1\t1\n", "1\t100.000000\t50.000000\n"},
      {"empty input, plain: centres only", {"0", "10", "5"}, "", "1\n3\n5\n7\n9\n"},
      {"empty input, cumulative: edges only", {"-c", "0", "10", "5"}, "", "0\n2\n4\n6\n8\n10\n"},
  });
}

TEST_F(Binhist, RefusedOperands) {
  const std::string usage = kUsage;
  // Options end at the first operand, so a "-c" after the bounds is a fourth operand. The last
  // cases reach the limit by different ways: 1025 is just above it, the huge integer range gives
  // 4000000001 bins, too many for 32 bits, and the huge bin count is saturated while it is read.
  check({
      {"non-integer bound, integer form", {"1.5", "6"}, "", "", 1, usage},
      {"non-integer upper bound", {"1", "6.5"}, "", "", 1, usage},
      {"max below min", {"10", "0", "5"}, "", "", 1, usage},
      {"max equal to min", {"5", "5", "3"}, "", "", 1, usage},
      {"integer max below min", {"6", "1"}, "", "", 1, usage},
      {"no bins", {"0", "10", "0"}, "", "", 1, usage},
      {"negative bins", {"0", "10", "-3"}, "", "", 1, usage},
      {"one operand", {"5"}, "", "", 1, usage},
      {"no operand", {"-c"}, "", "", 1, usage},
      {"four operands", {"0", "10", "5", "-c"}, "", "", 1, usage},
      {"other option is an operand", {"-x", "0", "10", "5"}, "", "", 1, usage},
      {"0 10 1024 accepted", {"0", "10", "1024"}, "", centres_only(1024, 0, 10)},
      {"0 10 1025", {"0", "10", "1025"}, "", "", 1, kDivisions},
      {"integer form of 1025 bins", {"0", "1024"}, "", "", 1, kDivisions},
      {"huge integer range", {"-2000000000", "2000000000"}, "", "", 1, kDivisions},
      {"huge bin count", {"0", "1", "99999999999"}, "", "", 1, kDivisions},
  });
}

TEST_F(Binhist, ColumnAndLineLimits) {
  std::string wide;
  // 2049 fields take 4098 characters, well within one line buffer, so the column limit alone
  // decides what is dropped.
  for (int i = 0; i < 2049; ++i) wide += "1 ";
  std::string expected = "1";
  for (int i = 0; i < 2048; ++i) expected += "\t1";
  // In the second case 32766 blanks and the "5" fill the 32767 characters of one read. The "7"
  // comes with the next one, so 57 is counted as two values.
  check({
      {"2049 fields: 2048 columns", {"0", "2", "1"}, wide + "\n", expected + "\n"},
      {"a long line read in pieces", {"0", "100", "1"}, std::string(32766, ' ') + "57\n", "50\t2\n"},
  });
}

TEST_F(Binhist, WriteFailureIsNotSuccess) {
  // So short an output may stay in the stream's buffer until run flushes it, so the failure may
  // show only there.
  check_write_failure("binhist", dir_.path(), {"0", "10", "5"}, "1\n2\n");
}

TEST(BinhistBins, IndexStaysInsideTheTable) {
  binhist::Histogram h;
  h.min = 0, h.max = 10, h.bins = 5;
  EXPECT_EQ(binhist::bin_of(9.999, h), 4);
  // The index is 5e-301 here, which the cast cuts to 0.
  EXPECT_EQ(binhist::bin_of(1e-300, h), 0);
  // 0.5 - (-1e20) rounds to 1e20: the index reaches the bin count.
  h.min = -1e20, h.max = 1, h.bins = 10;
  // max - min rounds to 1e20 as well, so the computed index is exactly 10, one past the last bin.
  EXPECT_EQ(binhist::bin_of(0.5, h), 9);
  // Infinity divided by infinity is NaN, which fails every comparison and so ends in the last bin.
  h.min = -INFINITY, h.max = INFINITY, h.bins = 4;
  EXPECT_EQ(binhist::bin_of(0.0, h), 3);
}

}  // namespace

// coltotal through the real program: options, groups, operations, forms,
// files, messages and statuses; the record reader in process for long lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filters/coltotal_run.h"
#include "filters/tests/program_cases.h"
#include "testsupport/testsupport.h"

namespace {

// Both ends are included: 1 to 12 gives twelve lines.
std::string lines_of(int first, int last) {
  std::string text;
  for (int v = first; v <= last; ++v) text += std::to_string(v) + "\n";
  return text;
}

// Gives the values in the machine's own byte layout, the one that fread and fwrite use for the
// binary forms.
template <typename T>
std::string bytes_of(std::initializer_list<T> values) {
  std::string bytes;
  for (T v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  return bytes;
}

using Case = ProgramCase;

class Coltotal : public ::testing::Test {
 protected:
  // Puts the program's path in front of the arguments and returns the whole result, for tests that
  // inspect the output instead of comparing it with a fixed text. args is a copy, so the caller's
  // list is unchanged.
  RunResult run(std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), program_path("coltotal"));
    return run_captured(args, dir_.path(), input);
  }

  void check(const std::vector<Case>& cases) { check_cases("coltotal", dir_.path(), cases); }

  TempDir dir_;
};

TEST_F(Coltotal, GroupsOfTheWholeStreamBlankLinesAndAFixedCount) {
  // A blank line closes a group that has records, but ends the stream where a group would start;
  // that is why a blank first line gives no output and why one after a full group of "-2" hides
  // the rest. In "-5" over twelve the last group is 11 + 12 = 23, and over ten no empty third
  // group is written. Running means divide 15, 55 and 78 by 5, 10 and 12. A narrower running group
  // prints only its own columns.
  check({
      {"empty input", {}, "", ""},
      {"whole stream", {}, "1\t2\n3\t4\n", "4\t6\t\n"},
      {"one record a block", {}, "1\n2\n\n3\n4\n", "3\t\n7\t\n"},
      {"last line without newline", {}, "1\n2", "3\t\n"},
      {"blank first line ends the stream", {}, "\n1\n2\n", ""},
      {"second blank line ends the stream", {}, "1\n\n\n2\n", "1\t\n"},
      {"white-space line is blank", {}, "1\n \t\r\n2\n", "1\t\n2\t\n"},
      {"crlf lines", {}, "1\r\n2\r\n\r\n3\r\n", "3\t\n3\t\n"},
      {"-5 over twelve", {"-5"}, lines_of(1, 12), "15\t\n40\t\n23\t\n"},
      {"-5 over ten", {"-5"}, lines_of(1, 10), "15\t\n40\t\n"},
      {"blank line after a full group ends the stream", {"-2"}, "1\n2\n\n3\n4\n", "3\t\n"},
      {"blank line inside a group ends it", {"-3"}, "1\n2\n\n3\n4\n5\n6\n", "3\t\n12\t\n6\t\n"},
      {"-0 is the whole stream", {"-0"}, lines_of(1, 4), "10\t\n"},
      {"digits after the count are ignored", {"-2x"}, lines_of(1, 4), "3\t\n7\t\n"},
      {"running totals", {"-5", "-r"}, lines_of(1, 12), "15\t\n55\t\n78\t\n"},
      {"running means divide by 5, 10, 12", {"-5", "-r", "-m"}, lines_of(1, 12), "3\t\n5.5\t\n6.5\t\n"},
      {"-r twice is off", {"-5", "-r", "-r"}, lines_of(1, 12), "15\t\n40\t\n23\t\n"},
      {"running over blank-line groups", {"-r"}, "1\n2\n\n3\n", "3\t\n6\t\n"},
      {"widest record of the group", {}, "1\n2\t3\n4\n", "7\t3\t\n"},
      {"narrower group after a wider, running", {"-r"}, "1\t1\n\n2\n", "1\t1\t\n3\t\n"},
      {"narrower group after a wider, fresh", {}, "1\t1\n\n2\n", "1\t1\t\n2\t\n"},
  });
}

TEST_F(Coltotal, SumsPowersAndMeans) {
  // Powers are averaged before the root is taken: for "-s0.5", (2 + 4) / 2 = 3 gives 9, and for
  // "-s-1" over 1, 2 and 4, 1.75 / 3 gives 1.71428571. A zero adds nothing but still counts as a
  // record: 3, 0 and 4 give the root of 25 / 3, and 2 and 0 give 1 / 0.25 = 4. The literal with
  // the non-ASCII byte is written in two parts so that the 5 is not read as a digit of the escape.
  check({
      {"mean", {"-m"}, "1\n2\n4\n", "2.33333333\t\n"},
      {"-m twice is off", {"-m", "-m"}, "1\n2\n4\n", "7\t\n"},
      {"mean divides by every record of the group", {"-m"}, "4\t1\n2\n", "3\t0.5\t\n"},
      {"sum of squares", {"-s2"}, "3\n4\n", "25\t\n"},
      {"root mean square", {"-s2", "-m"}, "3\n4\n", "3.53553391\t\n"},
      {"zeros skipped in the powers, counted in the mean", {"-s2", "-m"}, "3\n0\n4\n", "2.88675135\t\n"},
      {"powers of absolute values", {"-s2"}, "-3\n4\n", "25\t\n"},
      {"harmonic mean", {"-s-1", "-m"}, "1\n2\n4\n", "1.71428571\t\n"},
      {"harmonic mean with a zero", {"-s-1", "-m"}, "2\n0\n", "4\t\n"},
      {"all zero stays zero", {"-s-1", "-m"}, "0\n0\n", "0\t\n"},
      {"-s alone is the plain sum", {"-s"}, "-3\n4\n", "1\t\n"},
      {"-s without a number is the plain sum", {"-sx"}, "-3\n4\n", "1\t\n"},
      {"fractional power", {"-s0.5", "-m"}, "4\n16\n", "9\t\n"},
      {"not a number counts as 0", {}, "abc\t2\n7x\t3\n", "7\t5\t\n"},
      {"non-ASCII byte is no white space", {}, "\xa0" "5\t1\n", "0\t1\t\n"},
      {"last operation wins", {"-p", "-s"}, "2\n3\n", "5\t\n"},
  });
}

TEST_F(Coltotal, ProductsThroughLogarithmsWithSigns) {
  // Adding logarithms lets 1e200 times 1e200 pass through 1e400, which no double holds, and come
  // back to 1e100. A zero is kept in the sign, so it lasts as long as the accumulators do: for one
  // group normally, for the rest of the stream with "-r". A column missing from a record keeps its
  // product, as if the factor were 1.
  check({
      {"product with a negative", {"-p"}, "2\n-3\n4\n", "-24\t\n"},
      {"two negatives", {"-p"}, "-2\n-3\n", "6\t\n"},
      {"a zero makes the column 0", {"-p"}, "2\t2\n0\t3\n-5\t4\n", "0\t24\t\n"},
      {"zero per group only", {"-p"}, "0\n\n5\n", "0\t\n5\t\n"},
      {"zero stays through running groups", {"-p", "-r"}, "0\n\n5\n", "0\t\n0\t\n"},
      {"geometric mean with its sign", {"-p", "-m"}, "-2\n8\n", "-4\t\n"},
      {"beyond the double range in between", {"-p"}, "1e200\n1e200\n1e-300\n", "1e+100\t\n"},
      {"missing columns keep their product", {"-p"}, "2\t5\n3\n", "6\t5\t\n"},
  });
}

TEST_F(Coltotal, MaximumMinimumAndTheirNeutralValues) {
  // The accumulators start at -1e12 and 1e12, so values beyond these never replace them and the
  // start value itself is printed. The mixes with "-m" show that the final settings decide: two
  // "-m" cancel out, and a later "-s" replaces the minimum before the check is made.
  check({
      {"maximum", {"-u"}, "1\t5\n3\t2\n", "3\t5\t\n"},
      {"minimum", {"-l"}, "1\t5\n3\t2\n", "1\t2\t\n"},
      {"maximum below the neutral value", {"-u"}, "-2e12\n-3e12\n", "-1e+12\t\n"},
      {"minimum above the neutral value", {"-l"}, "2e12\n", "1e+12\t\n"},
      {"negative maximum", {"-u"}, "-7\n-3\n", "-3\t\n"},
      {"-m -m -u runs the maximum", {"-m", "-m", "-u"}, "1\n3\n", "3\t\n"},
      {"-m -u -m runs the maximum", {"-m", "-u", "-m"}, "1\n3\n", "3\t\n"},
      {"-m -l -s runs the mean sum", {"-m", "-l", "-s"}, "1\n3\n", "2\t\n"},
      {"mean of the maximum refused", {"-m", "-u"}, "1\n", "", 1, "%s: average maximum?!\n"},
      {"mean of the maximum refused, mean last", {"-u", "-m"}, "1\n", "", 1, "%s: average maximum?!\n"},
      {"mean of the minimum refused", {"-m", "-l"}, "1\n", "", 1, "%s: average minimum?!\n"},
  });
}

TEST_F(Coltotal, Separators) {
  // An empty field takes the neutral value of the operation: 0 in a sum, 1 in a product, -1e12 or
  // 1e12 in a maximum or minimum. A field gives only its leading number, so "1 9" counts as 1.
  // With "-t" alone the separator is the zero character, which the text of a line cannot contain:
  // each line is one field, and 1 and 4 add up to 5. Those expected texts carry a length because a
  // plain literal would end at its zero byte.
  check({
      {"empty middle field is the neutral sum", {"-t,"}, "1,,3\n", "1,0,3,\n"},
      {"empty field in a product", {"-p", "-t,"}, "2,,3\n5,2,2\n", "10,2,6,\n"},
      {"empty fields of a maximum and a minimum", {"-u", "-t,"}, "5,,\n", "5,-1e+12,\n"},
      {"empty first field of a minimum", {"-l", "-t,"}, ",5\n", "1e+12,5,\n"},
      {"closing separator adds no field", {"-t,"}, "1,2,\n", "1,2,\n"},
      {"blanks around fields", {"-t,"}, " 1 , 2\n", "1,2,\n"},
      {"blanks inside a field", {"-t,"}, "1 9,2\n", "1,2,\n"},
      {"only separators", {"-t,"}, ",,\n", "0,0,\n"},
      {"tab default splits on any white space", {}, "1 2\t3\n", "1\t2\t3\t\n"},
      {"blank separator splits on any white space", {"-t "}, "1\t2  3\n", "1 2 3 \n"},
      {"-t alone: one field a line, zero bytes out",
       {"-t"},
       "1 2 3\n4,5\n",
       std::string("5\0\n", 3)},
      {"-t alone with two values", {"-t", "-t"}, "1\n\n2\n", std::string("1\0\n2\0\n", 6)},
  });
}

TEST_F(Coltotal, BinaryInputAndOutput) {
  // In records of three these are 1 2 3, 4 5 6 and a short 7, so the columns add up to 12, 7 and
  // 9.
  const std::string seven = bytes_of<double>({1, 2, 3, 4, 5, 6, 7});
  // A missing or unreadable count means one value a record, while 0 means text. The three stray
  // bytes do not make a double and are dropped. Two floats of 0.1 add up to 0.200000003 since each
  // is widened with its rounding error. Binary output has neither separators nor line ends, so two
  // groups are just two doubles in a row.
  check({
      {"-id3 over seven doubles", {"-id3"}, seven, "12\t7\t9\t\n"},
      {"-id3, groups of 2", {"-id3", "-2"}, seven, "5\t7\t9\t\n7\t\n"},
      {"partial last value dropped", {"-id3"}, seven + std::string("\x01\x02\x03", 3), "12\t7\t9\t\n"},
      {"-id is one a record", {"-id", "-m"}, bytes_of<double>({1, 2, 6}), "3\t\n"},
      {"-idx is one a record", {"-idx"}, bytes_of<double>({1, 2}), "3\t\n"},
      {"-id0 is text", {"-id0"}, "1\t2\n", "1\t2\t\n"},
      {"-ia is text", {"-id3", "-ia"}, "1\t2\n", "1\t2\t\n"},
      {"-id2048 accepted", {"-id2048"}, bytes_of<double>({5}), "5\t\n"},
      {"floats widened exactly", {"-if2"}, bytes_of<float>({0.1f, 2.5f, 0.1f}), "0.200000003\t2.5\t\n"},
      {"partial float dropped", {"-if"}, bytes_of<float>({1.5f}) + std::string("\0\0", 2), "1.5\t\n"},
      {"double output", {"-od"}, "1\t2.5\n0.1\t1\n", bytes_of<double>({1.1, 3.5})},
      {"float output", {"-of"}, "0.1\t3\n", bytes_of<float>({0.1f, 3.0f})},
      {"double output of two groups", {"-od"}, "1\n\n2\n", bytes_of<double>({1, 2})},
      {"-oa is text", {"-od", "-oa"}, "1\n", "1\t\n"},
      {"binary in and out", {"-id2", "-u", "-od"}, bytes_of<double>({2, -1, 3, -4}), bytes_of<double>({3, -1})},
      {"zero records", {"-id2"}, "", ""},
  });
}

TEST_F(Coltotal, UsageAndColumnErrors) {
  const std::string usage =
      "Usage: %s [-m][-sE|p|u|l][-tC][-i{f|d}[N]][-o{f|d}][-count [-r]] [file..]\n";
  std::vector<Case> cases;
  // None of these has a known letter in the place where one is read; for "-" alone that place
  // holds the closing zero.
  for (const char* option : {"-x", "-", "--", "-i", "-ix", "-o", "-ox", "-M"}) {
    cases.push_back({option, {option}, "1\n", "", 1, usage});
  }
  // Only the letter after "-o" counts, so the rest of the argument is ignored.
  cases.push_back({"-oa followed by more is -oa", {"-oaz"}, "1\n", "1\t\n"});
  cases.push_back({"-id2049", {"-id2049"}, "1\n", "", 1, "%s: too many input columns\n"});
  // The count is saturated at the 32-bit maximum before the comparison, so it cannot wrap round to
  // a small, valid number.
  cases.push_back({"-if99999999999", {"-if99999999999"}, "1\n", "", 1, "%s: too many input columns\n"});
  // The scan returns at the first bad option, so the order of the arguments picks the message.
  cases.push_back({"first error wins", {"-x", "-id3000"}, "1\n", "", 1, usage});
  cases.push_back({"column error before the usage", {"-id3000", "-x"}, "1\n", "", 1,
                   "%s: too many input columns\n"});
  // The mean is checked only after the whole scan, so the bad option is reported although it comes
  // last.
  cases.push_back({"usage before the mean check", {"-m", "-u", "-x"}, "1\n", "", 1, usage});
  check(cases);
}

TEST_F(Coltotal, SeveralFilesOneMissing) {
  write_file(dir_.file("a"), "1\n2\n");
  // Two groups in one file: the order of the results shows that a file is finished before the next
  // one starts.
  write_file(dir_.file("b"), "10\n\n20\n");
  // A folder can be opened for reading, and the error shows only at the first read, so this
  // reaches a different message from that of a missing file.
  make_dir(dir_.file("folder"));
  // Options stop at the first name; "-m" after it is a file name too.
  check({
      {"each file in order", {"a", "b"}, "", "3\t\n10\t\n20\t\n"},
      {"missing file after the others", {"a", "missing", "b"}, "", "3\t\n10\t\n20\t\n", 2,
       "missing: cannot open\n"},
      {"running totals start afresh a file", {"-r", "a", "a"}, "", "3\t\n3\t\n"},
      {"names after the first are never options", {"a", "-m"}, "", "3\t\n", 2, "-m: cannot open\n"},
      {"standard input unread with names", {"a"}, "100\n", "3\t\n"},
      {"a folder cannot be read", {"folder", "a"}, "", "3\t\n", 2, "folder: cannot read\n"},
  });
}

TEST_F(Coltotal, WriteFailureIsNotSuccess) {
  // With no option, the total of two lines is only a few bytes, which may not be written out
  // before the flush at the end of run.
  check_write_failure("coltotal", dir_.path(), {}, "1\n2\n");
}

// More than 2048 fields: the rest of the line is ignored.
TEST_F(Coltotal, ColumnLimit) {
  std::string line;
  // The values are their own column numbers, so the last one printed tells where the line was cut.
  // At about 9000 characters the line still fits in one read.
  for (int i = 0; i < 2049; ++i) line += std::to_string(i + 1) + "\t";
  // With a single record the maximum is the record itself.
  const RunResult r = run({"-u"}, line + "\n");
  ASSERT_EQ(r.status, 0);
  // A separator follows each value, so counting tabs counts the columns.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\t'), 2048);
  EXPECT_NE(r.out.find("\t2048\t\n"), std::string::npos);
}

// A line of more than 32767 characters is read in pieces, each a record; a
// last piece of only the newline is a blank line.
TEST(ColtotalRecords, LongLinesInPieces) {
  struct LongCase {
    const char* name;
    std::string input;
    std::string out;
  };
  // One more character fills a read of 32767. With "57" the 7 is left for the next record, and 5 +
  // 7 = 12. With "5" and its newline, the newline is left alone and closes the group before the 3.
  // One blank fewer lets the newline in, so 5 and 3 share a group and give 8.
  const std::string blanks(32766, ' ');
  const LongCase cases[] = {
      {"a piece a record", blanks + "57\n", "12\t\n"},
      {"the newline alone is a blank line", blanks + "5\n3\n", "5\t\n3\t\n"},
      {"just fits", blanks.substr(1) + "5\n3\n", "8\t\n"},
  };
  // The defaults: a plain sum of text fields, with no limit on the group.
  coltotal::Settings settings;
  for (const LongCase& c : cases) {
    // fmemopen takes a pointer to non-const memory, but the mode "r" only reads from it.
    FILE* in = fmemopen(const_cast<char*>(c.input.data()), c.input.size(), "r");
    char* out_text = nullptr;
    size_t out_size = 0;
    FILE* out = open_memstream(&out_text, &out_size);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    coltotal::total_records(in, settings, out);
    std::fclose(in);
    // The text and size of a memory stream are settled only when it is flushed or closed, so this
    // comes before the comparison.
    std::fclose(out);
    EXPECT_EQ(std::string(out_text, out_size), c.out) << c.name;
    // The buffer of open_memstream belongs to the caller, even after the stream is closed.
    std::free(out_text);
  }
}

TEST(ColtotalRecords, ReadRecordCounts) {
  coltotal::Settings settings;
  settings.separator = ',';
  // One record with an empty middle field, then a blank line, then the end.
  const std::string text = "1,,3\n\n";
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  // read_record does not know the size of the array, so it has to hold the full kMaxColumns.
  double values[coltotal::kMaxColumns];
  EXPECT_EQ(coltotal::read_record(in, settings, values), 3);
  // The empty field holds 0, the neutral value of the default sum, and is counted among the 3.
  EXPECT_EQ(values[1], 0.0);
  EXPECT_EQ(coltotal::read_record(in, settings, values), 0);  // the blank line
  EXPECT_EQ(coltotal::read_record(in, settings, values), 0);  // the end
  std::fclose(in);
}

}  // namespace

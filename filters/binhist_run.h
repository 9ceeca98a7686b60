// binhist: histograms of the columns of a text table, in equal bins between
// two bounds, as counts or percentages, plain or cumulative.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace binhist {

constexpr int kMaxBins = 1024;
constexpr int kMaxColumns = 2048;

struct Args {
  bool cumulative = false;
  bool percentage = false;
  double min = 0.0;
  double max = 0.0;
  int32_t bins = 0;
};

enum class ArgError { none, usage, too_many_bins };

ArgError parse_args(int argc, char** argv, Args* args);

// The message of an argument error and the usage lines, on standard error.
void report_arg_error(ArgError error, const char* program);

// The counts of one column. Counters are 64-bit, so that no count wraps.
struct Column {
  int64_t under = 0;         // values at or below min
  int64_t over = 0;          // values at or above max
  std::vector<int64_t> bins;
  int64_t total = 0;         // every value of the column, under and over included
};

struct Histogram {
  double min = 0.0;
  double max = 0.0;
  int32_t bins = 0;
  std::vector<Column> columns;  // as many as the widest line has fields
};

// The bin of a value strictly between min and max. A value whose computed
// index reaches the bin count through rounding still lies below max: it goes
// to the last bin.
int bin_of(double value, const Histogram& h);

// Reads in to its end and counts every value; then the totals.
void count_values(FILE* in, Histogram* h);

void print_histogram(const Histogram& h, bool percentage, FILE* out);
void print_cumulative(const Histogram& h, bool percentage, FILE* out);

// Counts standard input and prints the histogram; the exit status.
int run(const Args& args, const char* program);

}  // namespace binhist

// The two filters over large tables: coltotal -m over a text table of 2048
// columns and 100000 lines, and binhist over 10 million values (1000000 lines
// of 10 columns). The tables are written to files first (not timed); the
// routines then total and count them from those files, their output going to
// /dev/null. There is no peer program to compare with.
//
// Usage: filters_bench [folder for the two tables, default "."]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/bench_report.h"
#include "filters/binhist_run.h"
#include "filters/coltotal_run.h"
#include "support/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kColtotalColumns = 2048;
constexpr int kColtotalLines = 100000;
constexpr int kBinhistColumns = 10;
constexpr int kBinhistLines = 1000000;

// Deterministic values of a few digits, as measured tables hold them
// (Marsaglia's xorshift32).
struct Values {
  uint32_t state = 2463534242u;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// Writes lines of columns values "<int>.<2 digits>", tab-separated; false
// when the file cannot be written.
bool write_table(const std::string& path, int columns, int lines) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  Values values;
  std::string line;
  for (int y = 0; y < lines; ++y) {
    line.clear();
    for (int x = 0; x < columns; ++x) {
      const uint32_t v = values.next();
      const uint32_t whole = v % 1000, hundredths = (v >> 10) % 100;
      if (x) line += '\t';
      if (whole >= 100) line += static_cast<char>('0' + whole / 100);
      if (whole >= 10) line += static_cast<char>('0' + whole / 10 % 10);
      line += static_cast<char>('0' + whole % 10);
      line += '.';
      line += static_cast<char>('0' + hundredths / 10);
      line += static_cast<char>('0' + hundredths % 10);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
  }
  return std::fclose(f) == 0;
}

constexpr int kRounds = 3;  // best of three for every figure

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void keep_best(double t, double* best) {
  if (*best < 0 || t < *best) *best = t;
}

// The decimals this benchmark's rows have always had.
constexpr bench::RowDigits kRowDigits = {3, 3, -1, 1};

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = with_trailing_separator(argc > 1 ? argv[1] : ".");
  const std::string coltotal_table = folder + "filters_bench_coltotal.txt";
  const std::string binhist_table = folder + "filters_bench_binhist.txt";
  if (!write_table(coltotal_table, kColtotalColumns, kColtotalLines) ||
      !write_table(binhist_table, kBinhistColumns, kBinhistLines)) {
    std::fprintf(stderr, "filters_bench: cannot write the tables in %s\n", folder.c_str());
    return 1;
  }
  FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) return 1;

  coltotal::Settings mean;
  mean.mean = true;
  double coltotal_s = -1;
  for (int round = 0; round < kRounds; ++round) {
    FILE* in = std::fopen(coltotal_table.c_str(), "r");
    if (in == nullptr) return 1;
    const auto start = Clock::now();
    coltotal::total_records(in, mean, sink);
    keep_best(seconds_since(start), &coltotal_s);
    std::fclose(in);
  }
  const double coltotal_peak = bench::self_peak_mb();

  double binhist_s = -1;
  for (int round = 0; round < kRounds; ++round) {
    binhist::Histogram h;
    h.min = 0, h.max = 1000, h.bins = 1000;
    FILE* in = std::fopen(binhist_table.c_str(), "r");
    if (in == nullptr) return 1;
    const auto start = Clock::now();
    binhist::count_values(in, &h);
    binhist::print_histogram(h, true, sink);
    keep_best(seconds_since(start), &binhist_s);
    std::fclose(in);
  }
  std::fclose(sink);

  delete_file(coltotal_table);
  delete_file(binhist_table);
  std::printf("coltotal -m: %d columns x %d lines of text (%.0f million fields); peak %.1f MB\n",
              kColtotalColumns, kColtotalLines, kColtotalColumns * double(kColtotalLines) / 1e6,
              coltotal_peak);
  std::printf("binhist -p 0 1000 1000: %d lines x %d columns (%.0f million values)\n", kBinhistLines,
              kBinhistColumns, kBinhistLines * double(kBinhistColumns) / 1e6);
  bench::print_row_without_peer("coltotal", coltotal_s, coltotal_peak, kRowDigits);
  bench::print_row_without_peer("binhist", binhist_s, bench::self_peak_mb(), kRowDigits);
  return 0;
}

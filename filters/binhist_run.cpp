/*
 * Turns the command line into two bounds and a bin count, sorts the numbers on standard input into
 * those bins column by column, and prints one line per bin or per bin edge. The checks at the end
 * of parse_args give what the rest relies on: max above min and at least one bin. run copies the
 * settled values into a Histogram, which count_values fills and the two printers only read.
 * Counting has to finish first, since percentages divide by totals that are added up after the
 * last line.
 */
#include "filters/binhist_run.h"

#include <cmath>
#include <cstring>

#include "filters/fields.h"

namespace binhist {

namespace {

double real_operand(const char* text) { return filters::leading_number(text, text + std::strlen(text)); }

// Leading whole number (optional sign, decimal digits), saturated at the
// 32-bit limits; 0 when there is none.
int32_t whole_operand(const char* text) {
  while (filters::is_white(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  // Once value passes INT32_MAX the other digits are skipped, not added, so the 64-bit value
  // cannot overflow: 99999999999 stops at 9999999999 and is then cut to INT32_MAX.
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (value <= INT32_MAX) value = value * 10 + (*text - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Whether v lies within 1e-6 of an integer.
bool near_integer(double v) { return std::floor(v + 1e-6) != std::floor(v - 1e-6); }

}  // namespace

ArgError parse_args(int argc, char** argv, Args* args) {
  int i = 1;
  // "-c" and "-p" only: any other argument that begins with '-' (such as -5)
  // is an operand, so negative bounds need no marker.
  for (; i < argc && argv[i][0] == '-' && (argv[i][1] == 'c' || argv[i][1] == 'p'); ++i) {
    if (argv[i][1] == 'c') args->cumulative = true;
    else args->percentage = true;
  }
  const int operands = argc - i;
  if (operands == 3) {
    args->min = real_operand(argv[i]);
    args->max = real_operand(argv[i + 1]);
    args->bins = whole_operand(argv[i + 2]);
  } else if (operands == 2) {
    double min = real_operand(argv[i]);
    double max = real_operand(argv[i + 1]);
    // An infinite bound is refused here as well, as its two floors are equal.
    if (!near_integer(min) || !near_integer(max)) return ArgError::usage;
    // Half a unit on either side puts every integer at the centre of a bin of width 1: 1 and 6
    // become 0.5 and 6.5, which gives six bins.
    max += 0.5;
    min -= 0.5;
    // One bin per integer. Checked in double first: a wide range must not
    // overflow the count.
    const double bins = std::trunc(max - min + 0.5);
    args->min = min;
    args->max = max;
    // kMaxBins + 1 stands for any larger count, so that a double beyond the 32-bit range is never
    // converted; the last check turns it into too_many_bins. Reversed bounds such as 6 1 give 0
    // and end as a usage error.
    args->bins = bins > kMaxBins ? kMaxBins + 1 : bins < 0 ? 0 : static_cast<int32_t>(bins);
  } else {
    return ArgError::usage;
  }
  // Equal bounds fail in the three-operand form only: 3 3 has become 2.5 and 3.5 by now.
  if (!(args->max > args->min) || args->bins <= 0) return ArgError::usage;
  if (args->bins > kMaxBins) return ArgError::too_many_bins;
  return ArgError::none;
}

void report_arg_error(ArgError error, const char* program) {
  if (error == ArgError::none) return;
  if (error == ArgError::too_many_bins) {
    std::fprintf(stderr, "%s: maximum number of divisions: %d\n", program, kMaxBins);
  }
  std::fprintf(stderr, "Usage: %s [-c][-p] min max n\n", program);
  std::fprintf(stderr, "   Or: %s [-c][-p] imin imax\n", program);
}

int bin_of(double value, const Histogram& h) {
  // For 9.999 between 0 and 10 in 5 bins this is 4.9995, so bin 4. The value lies above min, so
  // the cast below cuts towards the lower bin.
  const double b = ((value - h.min) * h.bins) / (h.max - h.min);
  // Also catches the NaN of infinite bounds.
  if (!(b < h.bins)) return h.bins - 1;
  return static_cast<int>(b);
}

void count_values(FILE* in, Histogram* h) {
  std::vector<char> buffer(filters::kLineBytes);
  char* const line = buffer.data();
  int length;
  while ((length = filters::read_line(in, line)) >= 0) {
    const char* p = line;
    const char* const end = line + length;
    // Fields after the first kMaxColumns of a line are ignored.
    for (size_t c = 0; c < kMaxColumns; ++c) {
      while (p < end && filters::is_white(*p)) ++p;
      if (p == end) break;
      const char* const field = p;
      while (p < end && !filters::is_white(*p)) ++p;
      const double v = filters::leading_number(field, p);
      // Fields come in order, so c is at most one past the known columns. A column first met on a
      // later line starts from zero, and lines too short to reach it add nothing to it.
      if (c == h->columns.size()) {
        h->columns.emplace_back();
        h->columns.back().bins.assign(h->bins, 0);
      }
      Column& column = h->columns[c];
      // Both bounds are exclusive, which keeps the precondition of bin_of: a value equal to min
      // counts as under, one equal to max as over.
      if (v <= h->min) {
        ++column.under;
      } else if (v >= h->max) {
        ++column.over;
      } else {
        ++column.bins[bin_of(v, *h)];
      }
    }
  }
  for (Column& column : h->columns) {
    column.total = column.under + column.over;
    for (int64_t count : column.bins) column.total += count;
  }
}

namespace {

void print_counts(const std::vector<int64_t>& counts, const Histogram& h, bool percentage, FILE* out) {
  for (size_t c = 0; c < counts.size(); ++c) {
    if (percentage) {
      // The total is not zero: a column exists only because a field was counted in it.
      std::fprintf(out, "\t%f", (static_cast<double>(counts[c]) * 100) / static_cast<double>(h.columns[c].total));
    } else {
      std::fprintf(out, "\t%ld", static_cast<long>(counts[c]));
    }
  }
  std::fputc('\n', out);
}

}  // namespace

void print_histogram(const Histogram& h, bool percentage, FILE* out) {
  std::vector<int64_t> counts(h.columns.size());
  for (int b = 0; b < h.bins; ++b) {
    // The label is the centre of the bin: 1, 3, 5, 7, 9 for 0 to 10 in 5 bins.
    std::fprintf(out, "%g", h.min + ((h.max - h.min) * (b + 0.5)) / h.bins);
    for (size_t c = 0; c < counts.size(); ++c) counts[c] = h.columns[c].bins[b];
    print_counts(counts, h, percentage, out);
  }
}

// Prints one line per edge, so one more than there are bins. Each line shows the count below its
// edge, starting from the under count; values in over are never added, so percentages may end
// below 100.
void print_cumulative(const Histogram& h, bool percentage, FILE* out) {
  std::vector<int64_t> running(h.columns.size());
  for (size_t c = 0; c < running.size(); ++c) running[c] = h.columns[c].under;
  for (int e = 0; e <= h.bins; ++e) {
    std::fprintf(out, "%g", h.min + ((h.max - h.min) * e) / h.bins);
    print_counts(running, h, percentage, out);
    // The last edge has no bin after it.
    if (e < h.bins) {
      for (size_t c = 0; c < running.size(); ++c) running[c] += h.columns[c].bins[e];
    }
  }
}

int run(const Args& args, const char* program) {
  Histogram h;
  h.min = args.min;
  h.max = args.max;
  h.bins = args.bins;
  count_values(stdin, &h);
  if (args.cumulative) {
    print_cumulative(h, args.percentage, stdout);
  } else {
    print_histogram(h, args.percentage, stdout);
  }
  int status = 0;
  if (std::ferror(stdin)) {
    std::fprintf(stderr, "%s: cannot read standard input\n", program);
    status = 1;
  }
  // Buffered output may fail only when it is flushed, so the flush comes before the status is
  // settled.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write standard output\n", program);
    status = 1;
  }
  return status;
}

}  // namespace binhist

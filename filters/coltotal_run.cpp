/*
 * Reads records from each stream in turn, folds every value into the accumulator of its column and
 * writes one result record per group. parse_args settles the options and file names, run walks the
 * names, and total_stream opens, checks and closes one stream around total_records, which does the
 * arithmetic. Accumulators live inside total_records, so nothing carries over from one file to the
 * next, even with running totals. Standard output is shared by all streams and is flushed and
 * checked once, at the end of run.
 */
#include "filters/coltotal_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/fields.h"

namespace coltotal {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal digits of text, saturated at the 32-bit maximum; -1 when
// text does not begin with a digit.
int32_t leading_digits(const char* text) {
  // -1 keeps a missing number apart from a written 0: "-id" means one value a record, "-id0" means
  // text.
  if (!is_digit(*text)) return -1;
  int64_t value = 0;
  // Cutting back after each digit keeps the product far inside 64 bits, however many digits
  // follow.
  for (; is_digit(*text); ++text) value = std::min<int64_t>(value * 10 + (*text - '0'), INT32_MAX);
  return static_cast<int32_t>(value);
}

// "-i" and "-o" with their form letter; false for any other letter.
bool parse_form(char letter, Form* form) {
  switch (letter) {
    case 'a': *form = Form::text; return true;
    case 'd': *form = Form::doubles; return true;
    case 'f': *form = Form::floats; return true;
    default: return false;
  }
}

// Text fields of one line, cut at the separator (at any white space when the
// separator is white space itself). An empty field, one that begins with the
// separator, stands for the neutral value.
int split_fields(const char* line, int length, const Settings& settings, double* values) {
  const char* p = line;
  const char* const end = line + length;
  const char separator = settings.separator;
  const bool white_separator = filters::is_white(separator);
  const double neutral = neutral_value(settings.operation);
  int count = 0;
  while (count < kMaxColumns) {
    while (p < end && filters::is_white(*p)) ++p;
    // White space is skipped before this test, so the newline after a closing separator makes no
    // field: "1,2," has two.
    if (p == end) break;
    const char* const field = p;
    if (white_separator) {
      while (p < end && !filters::is_white(*p)) ++p;
    } else {
      while (p < end && *p != separator) ++p;
    }
    // The field is empty only if p did not move, which needs a separator that is not white space:
    // "1,,3" in a sum gives 1, 0, 3.
    values[count++] = p == field ? neutral : filters::leading_number(field, p);
    // Without this step the next round would start on the same separator and take it for an empty
    // field.
    if (p < end) ++p;  // the character that ended the field
  }
  return count;
}

}  // namespace

ArgError parse_args(int argc, char** argv, Args* args) {
  Settings& s = args->settings;
  int i = 1;
  // Options are applied from left to right, so a later one overrides an earlier one, and the first
  // bad one returns at once with its own error. The scan stops at the first argument without '-'.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* const a = argv[i];
    if (is_digit(a[1])) {
      s.group_records = leading_digits(a + 1);
      continue;
    }
    switch (a[1]) {
      case 'm': s.mean = !s.mean; break;
      case 's':
        s.operation = Operation::sum;
        // The exponent is the rest of the same argument and may be negative, as in "-s-1". With no
        // number there it is 0, the plain sum.
        s.power = filters::leading_number(a + 2, a + std::strlen(a));
        break;
      case 'p': s.operation = Operation::product; break;
      case 'u': s.operation = Operation::maximum; break;
      case 'l': s.operation = Operation::minimum; break;
      case 't': s.separator = a[2]; break;  // "-t" alone: the zero character
      case 'r': s.running = !s.running; break;
      case 'i': {
        Form form;
        if (!parse_form(a[2], &form)) return ArgError::usage;
        int32_t values = 0;
        if (form != Form::text) {
          values = leading_digits(a + 3);
          if (values < 0) values = 1;
          if (values > kMaxColumns) return ArgError::too_many_columns;
          // A binary record of no values would read as the end of the stream, so 0 falls back to
          // text.
          if (values == 0) form = Form::text;
        }
        s.input = form;
        s.input_values = values;
        break;
      }
      case 'o':
        if (!parse_form(a[2], &s.output)) return ArgError::usage;
        break;
      default: return ArgError::usage;
    }
  }
  // With argc 0, i is already past it; the larger of the two makes the range empty instead of
  // reversed.
  args->files.assign(argv + i, argv + std::max(i, argc));
  // Checked after the scan, so only the final settings count: "-m -u -m" has switched the mean off
  // again and passes.
  if (s.mean && s.operation == Operation::maximum) return ArgError::mean_of_maximum;
  if (s.mean && s.operation == Operation::minimum) return ArgError::mean_of_minimum;
  return ArgError::none;
}

void report_arg_error(ArgError error, const char* program) {
  switch (error) {
    case ArgError::none: break;
    case ArgError::usage:
      std::fprintf(stderr,
                   "Usage: %s [-m][-sE|p|u|l][-tC][-i{f|d}[N]][-o{f|d}][-count [-r]] [file..]\n",
                   program);
      break;
    case ArgError::too_many_columns: std::fprintf(stderr, "%s: too many input columns\n", program); break;
    case ArgError::mean_of_maximum: std::fprintf(stderr, "%s: average maximum?!\n", program); break;
    case ArgError::mean_of_minimum: std::fprintf(stderr, "%s: average minimum?!\n", program); break;
  }
}

double neutral_value(Operation operation) {
  switch (operation) {
    case Operation::sum: return 0.0;
    case Operation::product: return 1.0;
    // This start value also bounds the result: a column whose values all lie below -1e12 reports
    // -1e12. The minimum mirrors it at 1e12.
    case Operation::maximum: return -1e12;
    case Operation::minimum: return 1e12;
  }
  return 0.0;
}

namespace {

// A text record needs the line buffer; binary records are read straight in.
int read_record_into(FILE* in, const Settings& settings, char* line, double* values) {
  switch (settings.input) {
    case Form::doubles:
      // fread counts whole values only: stray bytes at the end are dropped, and a short last
      // record simply has fewer columns.
      return static_cast<int>(std::fread(values, sizeof(double), settings.input_values, in));
    case Form::floats: {
      // parse_args limits input_values to kMaxColumns, so the record fits.
      float record[kMaxColumns];
      const int count = static_cast<int>(std::fread(record, sizeof(float), settings.input_values, in));
      for (int i = 0; i < count; ++i) values[i] = record[i];
      return count;
    }
    case Form::text: break;
  }
  const int length = filters::read_line(in, line);
  return length < 0 ? 0 : split_fields(line, length, settings, values);
}

}  // namespace

int read_record(FILE* in, const Settings& settings, double* values) {
  std::vector<char> line(filters::kLineBytes);
  return read_record_into(in, settings, line.data(), values);
}

void write_record(int count, const double* values, const Settings& settings, FILE* out) {
  switch (settings.output) {
    case Form::text:
      // The separator follows every value, the last one included.
      for (int i = 0; i < count; ++i) std::fprintf(out, "%.9g%c", values[i], settings.separator);
      std::fputc('\n', out);
      break;
    case Form::doubles: std::fwrite(values, sizeof(double), count, out); break;
    case Form::floats:
      for (int i = 0; i < count; ++i) {
        const float value = static_cast<float>(values[i]);
        std::fwrite(&value, sizeof value, 1, out);
      }
      break;
  }
}

void total_records(FILE* in, const Settings& settings, FILE* out) {
  const Operation op = settings.operation;
  const double power = settings.power;
  // Results are kept apart from the accumulators, so that a running mean goes on from the raw sums
  // and not from values already divided.
  std::vector<double> acc(kMaxColumns), result(kMaxColumns), record(kMaxColumns);
  // Products are kept as sums of logarithms, so that long columns neither
  // overflow nor underflow, with the sign apart (0 once a factor was 0).
  std::vector<int16_t> sign(kMaxColumns);
  std::vector<char> line(filters::kLineBytes);
  int64_t totalled = 0;  // records behind the accumulators: the mean's divisor

  while (!std::feof(in)) {
    // True at the start and after each group unless totals are running, in which case the
    // accumulators are kept.
    if (totalled == 0) {
      if (op == Operation::product) {
        std::fill(sign.begin(), sign.end(), 1);
        std::fill(acc.begin(), acc.end(), 0.0);
      } else {
        std::fill(acc.begin(), acc.end(), neutral_value(op));
      }
    }
    int32_t records = 0;
    int widest = 0;
    while (settings.group_records <= 0 || records < settings.group_records) {
      const int k = read_record_into(in, settings, line.data(), record.data());
      // A blank line and the end of the stream both give 0 and close the group.
      if (k == 0) break;
      for (int i = 0; i < k; ++i) {
        double v = record[i];
        switch (op) {
          case Operation::sum:
            // Zeros are skipped because a negative power of 0 is infinite. Their record still
            // counts in the divisor of the mean.
            if (v != 0) acc[i] += power == 0 ? v : std::pow(std::fabs(v), power);
            break;
          case Operation::product:
            if (v == 0) {
              // A sign of 0 stays 0 when negated, so later factors cannot bring the product back.
              sign[i] = 0;
            } else if (v < 0) {
              sign[i] = static_cast<int16_t>(-sign[i]);
              v = -v;
            }
            if (sign[i] != 0) acc[i] += std::log(v);
            break;
          case Operation::maximum:
            if (v > acc[i]) acc[i] = v;
            break;
          case Operation::minimum:
            if (v < acc[i]) acc[i] = v;
            break;
        }
      }
      // Only as many columns as the widest record of this group are written, even if earlier
      // running groups had more.
      widest = std::max(widest, k);
      ++records;
    }
    if (records == 0) break;  // a blank line or the end where a group would start
    totalled += records;
    for (int i = 0; i < widest; ++i) {
      double r = acc[i];
      if (settings.mean) {
        // Divides by the records, not by the fields present: a column with a single 1 in two
        // records has the mean 0.5.
        r /= static_cast<double>(totalled);
        // Undoes the power: 3 and 4 with "-s2" give 25 / 2 = 12.5, whose root is 3.53553391. The
        // test for 0 keeps a negative power from giving infinity.
        if (op == Operation::sum && power != 0 && r != 0) r = std::pow(r, 1.0 / power);
      }
      // The mean was taken on the logarithms, which makes it geometric: -2 and 8 give exp(ln 4)
      // times -1, so -4.
      if (op == Operation::product) r = std::exp(r) * sign[i];
      result[i] = r;
    }
    write_record(widest, result.data(), settings, out);
    if (!settings.running) totalled = 0;
  }
}

int total_stream(const char* name, const Settings& settings) {
  FILE* in = name ? std::fopen(name, "r") : stdin;
  if (in == nullptr) {
    std::fprintf(stderr, "%s: cannot open\n", name);
    return -1;
  }
  total_records(in, settings, stdout);
  const char* const shown = name ? name : "standard input";
  // A read error (a directory opens but cannot be read) must not pass for the
  // end of the stream.
  const bool read_failed = std::ferror(in) != 0;
  if (read_failed) std::fprintf(stderr, "%s: cannot read\n", shown);
  // The error flag had to be read before this, as a closed stream can no longer be asked. Standard
  // input is closed too, so it can be totalled only once a run.
  if (std::fclose(in) != 0) {
    std::fprintf(stderr, "%s: cannot close\n", shown);
    return -1;
  }
  return read_failed ? -1 : 0;
}

int run(const Args& args, const char* program) {
  int status = 0;
  if (args.files.empty()) {
    if (total_stream(nullptr, args.settings) < 0) status = 1;
  } else {
    for (const char* name : args.files) {
      // A failed file does not stop the others; the status only remembers that one failed.
      if (total_stream(name, args.settings) < 0) status = 2;
    }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write standard output\n", program);
    // Keeps the 2 of a failed file when the output fails too.
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace coltotal

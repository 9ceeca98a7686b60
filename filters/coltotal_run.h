// coltotal: column totals of a stream of records (text lines, or binary
// records of doubles or floats): sums (optionally of powers of the absolute
// values), products through logarithms, maxima or minima, optionally as
// means, per group of records or running on across groups.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace coltotal {

constexpr int kMaxColumns = 2048;

enum class Operation { sum, product, maximum, minimum };
enum class Form { text, doubles, floats };

struct Settings {
  Operation operation = Operation::sum;
  double power = 0.0;          // E of "-sE"; 0 is the plain sum
  bool mean = false;
  bool running = false;
  int32_t group_records = 0;   // records a group; 0 or less: no limit
  char separator = '\t';
  Form input = Form::text;
  int input_values = 0;        // values a binary input record
  Form output = Form::text;
};

struct Args {
  Settings settings;
  std::vector<const char*> files;  // none: standard input
};

enum class ArgError { none, usage, too_many_columns, mean_of_maximum, mean_of_minimum };

// Option scan and its checks, in the order the messages are due.
ArgError parse_args(int argc, char** argv, Args* args);

// The message of an argument error on standard error; program as invoked.
void report_arg_error(ArgError error, const char* program);

// Value that an empty text field stands for, and that starts the
// accumulators of the sum, the maximum and the minimum.
double neutral_value(Operation operation);

// One input record into values (kMaxColumns of them): the number of values
// read, 0 when there is no record (end of stream, or a blank text line).
int read_record(FILE* in, const Settings& settings, double* values);

// One result record in the output form.
void write_record(int count, const double* values, const Settings& settings, FILE* out);

// Totals the records of in, writing one result record a group to out.
void total_records(FILE* in, const Settings& settings, FILE* out);

// Totals the named file (standard input for nullptr) to standard output and
// closes it. -1 when it cannot be opened ("<name>: cannot open" on standard
// error) or closing it fails, else 0.
int total_stream(const char* name, const Settings& settings);

// All streams of the run in order; the exit status.
int run(const Args& args, const char* program);

}  // namespace coltotal

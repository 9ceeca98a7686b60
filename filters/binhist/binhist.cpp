// binhist: histograms of the columns of a table of numbers on standard input.
#include "filters/binhist_run.h"

int main(int argc, char** argv) {
  const char* const program = argc > 0 ? argv[0] : "binhist";
  binhist::Args args;
  const binhist::ArgError error = binhist::parse_args(argc, argv, &args);
  if (error != binhist::ArgError::none) {
    binhist::report_arg_error(error, program);
    return 1;
  }
  return binhist::run(args, program);
}

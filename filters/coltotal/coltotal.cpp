// coltotal: column sums, means, products and extremes of tables of numbers.
#include "filters/coltotal_run.h"

int main(int argc, char** argv) {
  const char* const program = argc > 0 ? argv[0] : "coltotal";
  coltotal::Args args;
  const coltotal::ArgError error = coltotal::parse_args(argc, argv, &args);
  if (error != coltotal::ArgError::none) {
    coltotal::report_arg_error(error, program);
    return 1;
  }
  return coltotal::run(args, program);
}

// circlemask: crops and masks a fisheye raw triple file, as the front end asks.
#include "measure/common/circlemask_run.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  CirclemaskArgs args;
  if (!parse_circlemask_args(argc, argv, &args)) {
    print_usage(kCirclemaskBanner);
    return 0;
  }
  return run_circlemask(args);
}

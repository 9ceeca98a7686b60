// rangefit: Radiance picture to 24-bit picture, as the front end asks.
#include "support/usage.h"
#include "tonemap/rangefit_run.h"

int main(int argc, char** argv) {
  RangefitArgs args;
  if (!parse_rangefit_args(argc, argv, &args)) {
    print_usage(kTonemapBanner);
    return 0;
  }
  return run_rangefit(args);
}

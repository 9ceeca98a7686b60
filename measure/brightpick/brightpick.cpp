// brightpick: one picture from several, each pixel from the input in which
// it is brightest.
#include "measure/common/brightpick_run.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  BrightpickArgs args;
  if (!parse_brightpick_args(argc, argv, &args)) {
    print_usage(kBrightpickBanner);
    return 0;
  }
  return run_brightpick(args);
}

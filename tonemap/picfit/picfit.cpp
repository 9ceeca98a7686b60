// picfit: 8-bit picture to 24-bit picture, as the front end asks.
#include "support/usage.h"
#include "tonemap/picfit_run.h"

int main(int argc, char** argv) {
  PicfitArgs args;
  if (!parse_picfit_args(argc, argv, &args)) {
    print_usage(kTonemapBanner);
    return 0;
  }
  return run_picfit(args);
}

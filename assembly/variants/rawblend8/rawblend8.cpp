// rawblend8: builds an HDR picture from exposure groups of camera raw files (8-bit conversions) by
// logistic blends.
#include "assembly/variants/rawblend_run.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  GroupArgs args;
  if (!parse_group_args(argc, argv, args)) {
    print_usage(kRawmergeBanner);
    return 0;
  }
  return run_rawblend8(args);
}

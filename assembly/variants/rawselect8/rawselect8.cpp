// rawselect8: builds an HDR picture from a bracket of camera raw files as 8-bit
// exposures, each channel or each pixel from its best exposure, with the
// per-exposure numbers given on the command line.
#include "assembly/variants/rawselect_run.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  GroupArgs args;
  if (!parse_group_args(argc, argv, args)) {
    print_usage(kRawmergeBanner);
    return 0;
  }
  return run_rawselect(args, 1);
}

// rawmerge: builds a calibrated HDR picture from a bracket of camera raw files.
#include "assembly/reference/driver.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  RawmergeArgs args;
  if (!parse_rawmerge_args(argc, argv, args)) {
    print_usage(kRawmergeBanner);
    return 0;
  }
  return run_rawmerge(args);
}

// rawmerge8: builds a calibrated HDR picture from a bracket of camera raw
// files converted to 8-bit pictures.
#include "assembly/variants/rawmerge8_run.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  RawmergeArgs args;
  if (!parse_rawmerge_args(argc, argv, args)) {
    print_usage(kRawmergeBanner);
    return 0;
  }
  return run_rawmerge8(args);
}

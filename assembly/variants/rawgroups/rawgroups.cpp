// rawgroups: builds a calibrated HDR picture from a bracket of camera raw
// files, merging them in exposure triples and then the triples' results.
#include "assembly/variants/rawgroups_run.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  RawmergeArgs args;
  if (!parse_rawgroups_args(argc, argv, args)) {
    print_usage(kRawmergeBanner);
    return 0;
  }
  return run_rawgroups(args);
}

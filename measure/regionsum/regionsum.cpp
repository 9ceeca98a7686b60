// regionsum: sums a region of a raw triple file, as the front end asks.
#include "measure/common/regionsum_run.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  RegionsumArgs args;
  if (!parse_regionsum_args(argc, argv, &args)) {
    print_usage(kRegionsumBanner);
    return 0;
  }
  return run_regionsum(args);
}

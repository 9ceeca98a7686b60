// anglemap: a map of the angles between a reference direction and each
// pixel's direction.
#include "measure/common/anglemap_run.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  AnglemapArgs args;
  if (!parse_anglemap_args(argc, argv, &args)) {
    print_usage(kAnglemapBanner);
    return 0;
  }
  return run_anglemap(args);
}

// jpegmerge: builds an HDR picture from a bracket of JPEG exposures.
#include "assembly/jpeg/jpegmerge_run.h"
#include "assembly/reference/driver.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  JpegmergeArgs args;
  if (!parse_jpegmerge_args(argc, argv, args)) {
    print_usage(kRawmergeBanner);
    return 0;
  }
  return run_jpegmerge(args);
}

// rawchannels: builds an HDR picture from a bracket of camera raw files with
// a calibration of its own for each colour channel.
#include "assembly/variants/rawchannels_run.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  RawchannelsArgs args;
  if (!parse_rawchannels_args(argc, argv, args)) {
    print_usage(kRawmergeBanner);
    return 0;
  }
  return run_rawchannels(args);
}

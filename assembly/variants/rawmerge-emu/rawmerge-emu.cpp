// rawmerge-emu: builds a calibrated HDR picture from a bracket of camera raw
// files converted by dcraw_emu.
#include "assembly/variants/rawmerge_emu_run.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  RawmergeArgs args;
  if (!parse_rawmerge_emu_args(argc, argv, args)) {
    print_usage(kRawmergeBanner);
    return 0;
  }
  return run_rawmerge_emu(args);
}

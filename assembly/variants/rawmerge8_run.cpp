/*
 * Runs the reference bracket on 8-bit pictures: the intake supplies one-byte samples, and the
 * merge step decodes that same width.
 */
#include "assembly/variants/rawmerge8_run.h"

int run_rawmerge8(const RawmergeArgs& args) {
  TailSpec tail;
  tail.white_balance = false;  // pfilt writes the results directly
  return run_reference_bracket("rawmerge8", args, eight_bit_intake(), tail,
                               [&](const MergeInput& in, float* out, FILE* side) {
                                 merge_by_mode<Decode8>(args.mode, in, args.T, out, side);
                               });
}

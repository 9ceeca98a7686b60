/*
 * Both entry points go through one template, which sets up the run, fills in the groups' numbers
 * and hands take_in_and_merge a callback that picks the blend by mode.
 */
#include "assembly/variants/rawblend_run.h"

#include "assembly/reference/channel_blend.h"

namespace {

// The two blends by the mode word; any other word ("old_True" included)
// merges nothing.
template <class Decode>
int run_blend(const char* program, const GroupArgs& args, IntakeSpec intake, const TailSpec& tail) {
  intake.maps.clear();  // neither blend reads a brightness map
  const AssemblyRun run = start_group_run(program, args);
  RunExposures ex;
  add_group_numbers(args, ex.in);
  return take_in_and_merge(run, intake, args.exposures, ex, nullptr, tail,
                           [&](const MergeInput& in, float* out, FILE* side) {
                             // The match is exact and case-sensitive: "true" reaches neither
                             // branch, so out and side stay as the callback received them.
                             if (args.mode == "True") {
                               merge_blend_channels<Decode>(in, out, side);
                             } else if (args.mode == "False") {
                               merge_blend<Decode>(in, out, side, stdout, BlendBands(), merge_threads());
                             }
                           });
}

}  // namespace

int run_rawblend(const GroupArgs& args) {
  return run_blend<Decode16>("rawblend", args, IntakeSpec(), TailSpec());
}

// Decode8 has to match the sample width that eight_bit_intake() asks for, so change the two
// together.
int run_rawblend8(const GroupArgs& args) {
  TailSpec tail;
  tail.white_balance = false;
  return run_blend<Decode8>("rawblend8", args, eight_bit_intake(), tail);
}

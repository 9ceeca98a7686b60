/*
 * Merges grouped exposures by one of two selections, on one-byte or two-byte samples. The mode
 * word is read twice, by the intake to choose the brightness maps and by the merge to choose the
 * selection, so the two choices have to agree.
 */
#include "assembly/variants/rawselect_run.h"

#include "assembly/variants/selection.h"

namespace {

template <class Decode>
bool merge_mode(const std::string& mode, const MergeInput& in, float* buffer, FILE* side,
                FILE* progress) {
  if (mode == "True") {
    merge_channel_select<Decode>(in, ChannelRatio::Sum, buffer, side, progress);
  } else if (mode == "False") {
    merge_select<Decode>(in, buffer, side, progress, SelectThresholds(), Fallback::ScaleOnly);
  } else {
    return false;
  }
  return true;
}

}  // namespace

IntakeSpec rawselect_intake(const std::string& mode, int sample_bytes) {
  IntakeSpec spec;
  if (sample_bytes == 1) {
    // Replaces the whole spec, so it has to come before the maps are set below.
    spec = eight_bit_intake();
  } else {
    spec.conversion = variant_conversion;
    spec.conversion_first = true;
  }
  if (mode == "True") {
    // The channel selection picks an exposure for red, green and blue separately and a fourth for
    // the luminance, hence four maps.
    spec.maps = {BrightnessOf::Luminance, BrightnessOf::Red, BrightnessOf::Green,
                 BrightnessOf::Blue};
  } else if (mode != "False") {
    spec.maps.clear();
  }
  return spec;
}

bool merge_rawselect_mode(const std::string& mode, int sample_bytes, const MergeInput& in,
                          float* buffer, FILE* side, FILE* progress) {
  return sample_bytes == 1 ? merge_mode<Decode8>(mode, in, buffer, side, progress)
                           : merge_mode<Decode16>(mode, in, buffer, side, progress);
}

int run_rawselect(const GroupArgs& args, int sample_bytes) {
  const AssemblyRun run = start_group_run(sample_bytes == 1 ? "rawselect8" : "rawselect", args);
  RunExposures ex;
  // The factors have to be in ex.in before the merge, which reads them from there.
  add_group_numbers(args, ex.in);
  TailSpec tail;
  tail.white_balance = false;
  return take_in_and_merge(run, rawselect_intake(args.mode, sample_bytes), args.exposures, ex,
                           nullptr, tail, [&](const MergeInput& in, float* out, FILE* side) {
                             merge_rawselect_mode(args.mode, sample_bytes, in, out, side);
                           });
}

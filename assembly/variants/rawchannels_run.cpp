/*
 * Turns a positional command line into a merge in which an exposure has three scale factors, one
 * per colour channel, each measured against that channel's own reference. Parsing fills the
 * arguments; the run then hands the intake a callback that converts an exposure's texts to numbers
 * and appends them to the same RunExposures the merge input belongs to.
 */
#include "assembly/variants/rawchannels_run.h"

#include "assembly/variants/selection.h"
#include "support/names.h"
#include "support/numtext.h"
#include "support/platform.h"

bool parse_rawchannels_args(int argc, const char* const* argv, RawchannelsArgs& args) {
  // A missing count counts as 0.
  const int count = argc > 24 ? string_to_int(argv[24]) : 0;
  // Never read past the argument list: a count that announces more paths than
  // given is a command line that is too short.
  if (count < 1 || argc - 25 < count) return false;
  // Indexing is in range from here on: a count of 3 passes the check above only if argc is at
  // least 28, so argv[27], the last path, exists.
  auto word = [&](int i) { return char2string(argv[i]); };
  // An empty text names no directory, not the root: entering it fails.
  args.working_dir = argv[2][0] == '\0' ? std::string() : with_trailing_separator(argv[2]);
  args.X = string_to_int(word(3));
  args.Y = string_to_int(word(4));
  for (int c = 0; c < 3; ++c) {
    ChannelReference& ref = args.refs[c];
    // Four words per channel from position 5: red takes 5 to 8, green 9 to 12, blue 13 to 16.
    ref.fnumber = string_to_double(word(5 + 4 * c));
    ref.iso = string_to_double(word(6 + 4 * c));
    ref.time = string_to_double(word(7 + 4 * c));
    ref.K = string_to_double(word(8 + 4 * c));
  }
  // Positions 17 to 19 and 22 are not read, but they must be present to keep the later words in
  // place.
  args.output_name = word(20);
  args.mode = word(21);
  args.full_size = word(23);
  args.exposures.clear();
  for (int i = 0; i < count; ++i) args.exposures.push_back(word(25 + i));
  return true;
}

ChannelFactors channel_factors(const std::array<ChannelReference, 3>& refs, double aperture,
                               double iso, double shutter) {
  ChannelFactors f;
  f.ev = Find_Ev(aperture, iso, shutter);
  for (int c = 0; c < 3; ++c) {
    const ChannelReference& ref = refs[c];
    // With K = 1, an exposure value one above the reference's, reference ISO 100 and exposure ISO
    // 200, the factor is 2 * 0.5 = 1.
    f.factor[c] = scale_factor(ref.K, f.ev, Find_Ev(ref.fnumber, ref.iso, ref.time), ref.iso, iso);
  }
  return f;
}

IntakeSpec rawchannels_intake() {
  IntakeSpec spec;
  spec.probe = probe_short;
  spec.conversion = variant_conversion;
  spec.conversion_first = true;
  spec.maps = {BrightnessOf::Luminance, BrightnessOf::Red, BrightnessOf::Green,
               BrightnessOf::Blue};
  return spec;
}

int run_rawchannels(const RawchannelsArgs& args) {
  const AssemblyRun run = start_run("rawchannels", args.working_dir, args.output_name, args.X,
                                    args.Y, args.full_size, "False");
  RunExposures ex;
  const auto numbers = [&](RunExposures& taken) {
    const ChannelFactors f =
        channel_factors(args.refs, string_to_double(taken.texts.Aperture),
                        string_to_double(taken.texts.Iso), string_to_double(taken.texts.Shutter));
    // The four lists run in parallel, so one call must append to each of them.
    taken.in.ev.push_back(f.ev);
    taken.in.red.push_back(f.factor[0]);
    taken.in.green.push_back(f.factor[1]);
    taken.in.blue.push_back(f.factor[2]);
  };
  // No side stream and no luminance picture; the result is resized, never
  // white-balanced.
  TailSpec tail;
  tail.white_balance = false;
  tail.side_stream = false;
  return take_in_and_merge(run, rawchannels_intake(), args.exposures, ex, numbers, tail,
                           [&](const MergeInput& in, float* out, FILE* side) {
                             // The intake is not told the mode; it is tested only here, and any
                             // other word leaves out unwritten.
                             if (args.mode == "False")
                               merge_channel_select<Decode16>(in, ChannelRatio::Luminance, out,
                                                              side);
                           });
}

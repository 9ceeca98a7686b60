/*
 * Turns the positional command line into a RawmergeArgs and runs the bracket from it.
 * parse_rawmerge_args converts words only after exposure_count has accepted the line's length.
 * run_reference_bracket then starts the run and gives take_in_and_merge a callback that appends an
 * exposure's numbers from its probe texts. run_rawmerge is this run with a merge chosen by
 * args.mode.
 */
#include "assembly/reference/driver.h"

#include "support/names.h"
#include "support/numtext.h"
#include "support/platform.h"

int exposure_count(int argc, const char* const* argv, int min_argc, int count_at) {
  // Must come first: argv[count_at] is read below, so min_argc has to be greater than count_at.
  if (argc < min_argc) return 0;
  const int count = string_to_int(argv[count_at]);
  // With the count at 17 and 20 entries, 20 - 18 = 2 paths follow, so a count of 3 gives 0.
  // Subtracting also keeps a huge count from overflowing a sum.
  if (count < 1 || argc - (count_at + 1) < count) return 0;
  return count;
}

std::string working_dir_arg(const char* text) {
  return text[0] == '\0' ? std::string() : with_trailing_separator(text);
}

// Checks no length itself; the caller must have made sure that position 13 exists.
void read_reference_args(const char* const* argv, RawmergeArgs& args) {
  auto word = [&](int i) { return char2string(argv[i]); };
  args.working_dir = working_dir_arg(argv[2]);
  args.X = string_to_int(word(3));
  args.Y = string_to_int(word(4));
  args.ref_fnumber = string_to_double(word(5));
  args.ref_iso = string_to_double(word(6));
  args.ref_time = string_to_double(word(7));
  args.K = string_to_double(word(8));
  args.output_name = word(12);
  args.mode = word(13);
}

bool parse_rawmerge_args(int argc, const char* const* argv, RawmergeArgs& args) {
  const int count = exposure_count(argc, argv, 18, 17);
  if (count == 0) return false;
  read_reference_args(argv, args);
  args.T = string_to_double(char2string(argv[14]));
  args.luminance_switch = char2string(argv[15]);
  args.full_size = char2string(argv[16]);
  args.exposures.clear();
  for (int i = 0; i < count; ++i) args.exposures.push_back(char2string(argv[18 + i]));
  return true;
}

AssemblyRun start_rawmerge_run(const char* program, const RawmergeArgs& args) {
  return start_run(program, args.working_dir, args.output_name, args.X, args.Y, args.full_size,
                   args.luminance_switch);
}

void add_exposure_numbers(const RawmergeArgs& args, const ExifTexts& texts, MergeInput& in,
                          double (*fnumber)(const std::string&)) {
  const double ev_ref = Find_Ev(args.ref_fnumber, args.ref_iso, args.ref_time);
  const double iso = string_to_double(texts.Iso);
  const double ev = Find_Ev(fnumber(texts.Aperture), iso, string_to_double(texts.Shutter));
  // Scale and exposure value are appended together, so both lists keep the same index for an
  // exposure.
  in.scale.push_back(scale_factor(args.K, ev, ev_ref, args.ref_iso, iso));
  in.ev.push_back(ev);
}

int run_reference_bracket(const char* program, const RawmergeArgs& args, const IntakeSpec& intake,
                          const TailSpec& tail, const MergeStep& merge,
                          double (*fnumber)(const std::string&)) {
  const AssemblyRun run = start_rawmerge_run(program, args);
  RunExposures ex;
  return take_in_and_merge(
      run, intake, args.exposures, ex,
      [&](RunExposures& taken) { add_exposure_numbers(args, taken.texts, taken.in, fnumber); },
      tail, merge);
}

int run_rawmerge(const RawmergeArgs& args) {
  return run_reference_bracket("rawmerge", args, IntakeSpec(), TailSpec(),
                               [&](const MergeInput& in, float* out, FILE* side) {
                                 merge_by_mode<Decode16>(args.mode, in, args.T, out, side);
                               });
}

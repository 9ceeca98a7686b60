/*
 * Gives the reference bracket run a different converter, picture naming and pair of merges. The
 * parser and the run both use string_to_double_Fn, so the reference and exposure f-numbers are
 * read by one rule.
 */
#include "assembly/variants/rawmerge_emu_run.h"

#include "assembly/variants/selection.h"
#include "support/numtext.h"

bool parse_rawmerge_emu_args(int argc, const char* const* argv, RawmergeArgs& args) {
  if (!parse_rawmerge_args(argc, argv, args)) return false;
  // Has to follow the shared parse, so that this reading of position 5 is the one that stands.
  args.ref_fnumber = string_to_double_Fn(char2string(argv[5]));
  return true;
}

std::vector<std::string> emu_conversion(const AssemblyRun& run, const ExifTexts&,
                                        const ExposureFile& exposure, int) {
  // Both option strings end in a space, which keeps the file name a separate word: at full size,
  // "-disinterp -6 a.cr2".
  return outside_command(run.startup_dir, "dcraw_emu",
                         (run.full_size == "True" ? "-g 1 1 -W -M -disinterp -6 "
                                                  : "-g 1 1 -W -M -disinterp -6 -h ") +
                             exposure.file());
}

std::string emu_converted(const ExposureFile& exposure) { return exposure.file() + ".ppm"; }

bool merge_emu_mode(const std::string& mode, const MergeInput& in, float* buffer, FILE* side,
                    FILE* progress) {
  if (mode == "True") {
    merge_midgrey<Decode16>(in, buffer, side, progress);
    return true;
  }
  // "False" is the reference selection; its other mode words are none here.
  return mode == "False" && merge_by_mode<Decode16>(mode, in, 0.0, buffer, side, progress);
}

int run_rawmerge_emu(const RawmergeArgs& args) {
  IntakeSpec intake;
  intake.probe = probe_short;
  intake.conversion = emu_conversion;
  intake.conversion_first = true;
  intake.converted = emu_converted;
  TailSpec tail;
  tail.white_balance = false;  // pfilt writes the results directly
  return run_reference_bracket(
      "rawmerge-emu", args, intake, tail,
      [&](const MergeInput& in, float* out, FILE* side) { merge_emu_mode(args.mode, in, out, side); },
      string_to_double_Fn);
}

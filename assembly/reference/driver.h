// The run of rawmerge: a bracket of camera raw files in the working directory
// becomes one calibrated Radiance picture <base>.hdr (and, when asked, the
// luminance picture <base>_raw.hdr), resized and white-balanced by the
// outside picture tools when an output size is given. rawmerge8 takes the
// same command line and the same exposure numbers.
#pragma once

#include <string>
#include <vector>

#include "assembly/reference/stages.h"
#include "support/numtext.h"

// The positional command line, converted.
struct RawmergeArgs {
  std::string working_dir;                            // ends with the path separator
  int X = 0, Y = 0;                                   // output size; both 0: no resize
  double ref_fnumber = 0, ref_iso = 0, ref_time = 0;  // reference exposure
  double K = 0;                                       // calibration factor
  std::string output_name;             // its file name without extension is the base name
  std::string mode;                    // "False", "True" or "old_True"
  double T = 0;                        // threshold parameter of "old_True"
  std::string luminance_switch;        // "True": make <base>_raw.hdr
  std::string full_size;               // "True": convert at full size
  std::vector<std::string> exposures;  // paths, in merge order
};

// False when the command line is too short for its exposure count (or the
// count is below 1): the caller prints the usage text.
bool parse_rawmerge_args(int argc, const char* const* argv, RawmergeArgs& args);

// The count of exposures at position count_at (the whole text read as a
// whole number), or 0 when the command line holds fewer than min_argc
// entries, the count is below 1, or fewer paths than it announces follow it:
// no program reads past its argument list.
int exposure_count(int argc, const char* const* argv, int min_argc, int count_at);

// The working-directory argument, taken whole, with a path separator at its
// end; an empty text stays empty (it names no directory, not the root).
std::string working_dir_arg(const char* text);

// Positions 2 to 13, which rawmerge shares with rawgroups: working directory,
// output size, reference exposure, calibration factor, output name and mode.
void read_reference_args(const char* const* argv, RawmergeArgs& args);

// start_run with the command line's working directory, output and switches.
AssemblyRun start_rawmerge_run(const char* program, const RawmergeArgs& args);

// Appends the exposure value of the probe's aperture, ISO and shutter texts
// and the exposure's scale factor against the reference exposure to in. The
// aperture text is read by fnumber (string_to_double_Fn: none or 0 is f/1).
void add_exposure_numbers(const RawmergeArgs& args, const ExifTexts& texts, MergeInput& in,
                          double (*fnumber)(const std::string&) = string_to_double);

// A run of rawmerge's command line with the given intake, tail and merge:
// every exposure's numbers by add_exposure_numbers (apertures read by
// fnumber). Returns the exit status.
int run_reference_bracket(const char* program, const RawmergeArgs& args, const IntakeSpec& intake,
                          const TailSpec& tail, const MergeStep& merge,
                          double (*fnumber)(const std::string&) = string_to_double);

// The whole run after the argument check; returns the exit status.
int run_rawmerge(const RawmergeArgs& args);

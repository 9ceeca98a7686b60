// The run of rawmerge: a bracket of camera raw files in the working directory
// becomes one calibrated Radiance picture <base>.hdr (and, when asked, the
// luminance picture <base>_raw.hdr), resized and white-balanced by the
// outside picture tools when an output size is given.
#pragma once

#include <string>
#include <vector>

extern const char* const kRawmergeBanner;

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

// White-balance factor from the sums of the exposures' camera and daylight
// multiplier luminances: the daylight mean brought to one decade, divided by
// the camera mean brought to the same decade.
double white_balance_factor(double camera_sum, double daylight_sum, int count);

// The whole run after the argument check; returns the exit status.
int run_rawmerge(const RawmergeArgs& args);

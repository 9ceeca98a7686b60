// The exposure-group command line of rawblend, rawblend8, rawselect and
// rawselect8: every per-exposure number comes as a group of six arguments
// (file path, exposure rank, red, green and blue factor, scale factor).
#pragma once

#include <string>
#include <vector>

#include "assembly/reference/stages.h"

struct GroupArgs {
  std::string working_dir;       // ends with the path separator
  int X = 0, Y = 0;              // output size; both 0: no resize
  std::string output_name;       // its file name without extension is the base name
  std::string mode;              // the merge mode word
  std::string luminance_switch;  // "True": make <base>_raw.hdr
  std::string full_size;         // "True": convert and list at full size
  // Per exposure, in command-line order; the numbers held at single precision.
  std::vector<std::string> exposures;
  std::vector<double> rank, red, green, blue, scale;
};

// Positions: 2 working directory (whole), 3 and 4 X and Y, 8 output name, 9
// mode, 11 luminance switch, 12 full-size switch, 13 the count N (whole), then
// N groups from 14. False (the caller prints the usage text) with fewer than
// 24 arguments, N below 1 or fewer than 14 + 6N arguments.
bool parse_group_args(int argc, const char* const* argv, GroupArgs& args);

// A group's number: string_to_double of the word, rounded to single precision
// (beyond its range: infinite), held as a double.
double group_number(const std::string& word);

// start_run with the command line's working directory, output and switches.
AssemblyRun start_group_run(const char* program, const GroupArgs& args);

// The groups' numbers as the merges read them: scale, ev (the ranks, which
// choose the darkest and brightest exposure), red, green, blue.
void add_group_numbers(const GroupArgs& args, MergeInput& in);

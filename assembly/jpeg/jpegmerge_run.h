// The run of jpegmerge: a bracket of JPEG exposures in the working directory
// becomes one Radiance picture <base>.hdr through OpenCV's Debevec response
// calibration and merge, the exposure times coming from the raw converter's
// metadata listings; pfilt resizes it when an output size is given.
#pragma once

#include <string>
#include <vector>

#include "assembly/reference/stages.h"

// The positional command line, converted.
struct JpegmergeArgs {
  std::string working_dir;             // ends with the path separator
  int X = 0, Y = 0;                    // output size; both 0: no resize
  std::string output_name;             // its file name without extension is the base name
  std::vector<std::string> exposures;  // names relative to the working directory
};

// False when the command line is too short for its exposure count (or the
// count is below 1): the caller prints the usage text.
bool parse_jpegmerge_args(int argc, const char* const* argv, JpegmergeArgs& args);

// Lists each exposure's metadata in the current directory (the full-size
// probe) and returns the exposure times in seconds in single precision,
// printing a reading line for each. texts carries over from one exposure to
// the next, so a listing without "Shutter:" keeps the time before it. A time
// that is not above 0 stops the list: failure names the exposure and the
// result holds the times before it.
std::vector<float> read_exposure_times(const std::vector<std::string>& exposures,
                                       const std::string& startup_dir, ExifTexts& texts,
                                       std::string& failure);

// The whole run after the argument check; returns the exit status.
int run_jpegmerge(const JpegmergeArgs& args);

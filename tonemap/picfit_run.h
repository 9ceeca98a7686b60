// picfit: an 8-bit picture tone-mapped by its own mean and largest luminance.
#pragma once

#include <string>

#include "tonemap/picturefile.h"
#include "tonemap/rangefit_run.h"

struct PicfitArgs {
  std::string output;  // first word of argument 4; its extension picks the file type
  std::string input;   // first word of argument 5
  float gamma = 0;
  float key = 0;
  std::string mode;   // "True": global operator and local step; "False": global only
  std::string curve;  // "False": power curve; any other word: pivot curve
  float size = 0;     // smoothing size of the local step
  float strength = 0;
  float multiplier = 0;  // of the picture's mean luminance
};

// Reads the arguments after the program's name; false when fewer than 12.
bool parse_picfit_args(int argc, const char* const* argv, PicfitArgs* args);

// Tone-maps input into *output, a new picture of the same size. Mode words
// other than "True" and "False" leave it black.
void picfit_tonemap(const ColourPicture& input, const PicfitArgs& args, ColourPicture* output);

// The whole program after its arguments: load, tone-map, save. Failures are
// reported on standard error; returns the exit status.
int run_picfit(const PicfitArgs& args);

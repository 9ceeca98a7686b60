// circlemask: the pixels strictly inside a box of a raw triple file, those
// outside a circle blackened, into a new raw triple file of the box's size.
#pragma once

#include <string>

extern const char kCirclemaskBanner[];
extern const char kCirclemaskClosing[];

struct CirclemaskArgs {
  int width = 0, height = 0;
  std::string working_dir;  // the whole argument text
  std::string input;        // deleted after a successful run
  std::string output;       // created or truncated
  int cx = 0, cy = 0;       // circle centre column and row
  int x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;  // the box, all bounds exclusive
  int radius = 0;
};

// Reads the arguments after the program's name; false when fewer than 14.
bool parse_circlemask_args(int argc, const char* const* argv, CirclemaskArgs* args);

// Whether the pixel lies strictly inside the box (it is written at all), and
// whether it lies within the circle (its values are kept rather than zeroed).
bool circlemask_in_box(const CirclemaskArgs& args, int column, int row);
bool circlemask_in_circle(const CirclemaskArgs& args, int column, int row);

// The whole run after the arguments: returns the exit status.
int run_circlemask(const CirclemaskArgs& args);

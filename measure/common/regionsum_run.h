// regionsum: the sums of red, green and blue over the pixels of a region of
// a raw triple file, their luminance and the count, on standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/common/rawio.h"

extern const char kRegionsumBanner[];

struct RegionsumArgs {
  int x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // the box, inclusive
  int width = 0, height = 0;
  std::string working_dir;  // the whole argument text
  std::string input;        // read, never changed or deleted
  std::string shape;
  std::vector<float> coords;
};

struct RegionSums {
  double red = 0, green = 0, blue = 0;
  int64_t count = 0;
};

// Reads the arguments after the program's name; false when the list is
// shorter than the 10 positions and the coordinates that position 10 announces.
bool parse_regionsum_args(int argc, const char* const* argv, RegionsumArgs* args);

// Adds up the selected pixels of the input (named relative to the current
// directory), in pixel order.
bool sum_region(const RegionsumArgs& args, RegionSums* sums, FileError* error);

// The five result lines: luminance of the sums, the three sums, the count.
std::string regionsum_lines(const RegionSums& sums);

// The whole run after the arguments: returns the exit status.
int run_regionsum(const RegionsumArgs& args);

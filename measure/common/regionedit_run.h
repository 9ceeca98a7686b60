// regionedit: the pixels of a region of a raw triple file set to one value
// or multiplied by a factor, every other pixel copied, into a new file.
#pragma once

#include <string>
#include <vector>

#include "measure/common/region.h"

extern const char kRegioneditBanner[];
extern const char kRegioneditClosing[];

struct RegioneditArgs {
  int x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // the box, inclusive
  std::string replace_switch;  // "True": selected pixels take the replacement value
  double replacement = 0;
  std::string scale_switch;  // "True" (and no replacement): selected pixels scaled
  double factor = 0;
  int width = 0, height = 0;
  std::string working_dir;  // the whole argument text
  std::string input;        // deleted after a successful run
  std::string output;       // created or truncated
  std::string shape;
  std::vector<float> coords;
};

// Reads the arguments after the program's name; false when the list is
// shorter than the 16 positions and the coordinates that position 16 announces.
bool parse_regionedit_args(int argc, const char* const* argv, RegioneditArgs* args);

// What the edit does to the selected pixels.
enum class RegionEdit { Replace, Scale, Keep };
RegionEdit region_edit_of(const RegioneditArgs& args);

// The whole run after the arguments: returns the exit status.
int run_regionedit(const RegioneditArgs& args);

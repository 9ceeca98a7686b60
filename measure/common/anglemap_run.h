// anglemap: the angle in degrees between a reference direction and each
// pixel's direction, from a raw ray file into a raw channel file.
#pragma once

#include <string>

#include "measure/common/angles.h"

extern const char kAnglemapBanner[];

// "Minimum_Angle": each pixel's own angle. "Altitude_Angle": every pixel of a
// row gets the row's smallest angle (180 when none is below 180). Any other
// word, "Str_Angle" included, maps nothing: the output is left empty.
enum class AngleMode { Minimum, Altitude, Nothing };
AngleMode angle_mode_of(const std::string& word);

struct AnglemapArgs {
  std::string mode;
  Vec3 reference{0, 0, 0};
  int width = 0, height = 0;
  std::string working_dir;  // the whole argument text
  std::string input;        // raw ray file, deleted after a successful run
  std::string output;       // angle map, created or truncated
};

// Reads the nine arguments after the program's name; false when fewer.
bool parse_anglemap_args(int argc, const char* const* argv, AnglemapArgs* args);

// The whole run after the arguments: returns the exit status.
int run_anglemap(const AnglemapArgs& args);

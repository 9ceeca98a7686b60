// brightpick: several raw triple files of one scene combined pixel by pixel,
// each output pixel taken from the input in which it is brightest.
#pragma once

#include <string>
#include <vector>

extern const char kBrightpickBanner[];

namespace brightpick {

// One input held whole: its P triples red, green, blue.
struct RGBImage {
  std::vector<double> data;
};
// The luminance of each of its pixels, computed once at load time.
struct BRTImage {
  std::vector<double> data;
};
// The inputs' records, indexed by the input's position on the command line.
using RGBArray = std::vector<RGBImage>;
using BRTArray = std::vector<BRTImage>;

}  // namespace brightpick

struct BrightpickArgs {
  int a = 0;  // the pictures have a * b pixels
  int b = 0;
  std::string working_dir;  // the whole argument text
  std::string output;       // created or truncated
  std::vector<std::string> inputs;  // each deleted after a successful run
};

// Reads the arguments after the program's name; false (the usage text) when
// fewer than five positions and one input are given, when the count is below
// 1, or when it announces more input names than were given.
bool parse_brightpick_args(int argc, const char* const* argv, BrightpickArgs* args);

// The whole run after the arguments: returns the exit status.
int run_brightpick(const BrightpickArgs& args);

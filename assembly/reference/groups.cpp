/*
 * Turns a command line of six-word exposure groups into the numbers a merge reads. Parsing checks
 * the argument count before touching a group, then adds one entry per exposure to each list, so
 * index j means the same exposure throughout. The parsed record then starts the run and supplies
 * the merge input's factors.
 */
#include "assembly/reference/groups.h"

#include <cfloat>
#include <cmath>

#include "support/numtext.h"
#include "support/platform.h"

namespace {

constexpr int kFirstGroup = 14;
constexpr int kGroupSize = 6;
constexpr int kLeastArguments = 24;

}  // namespace

double group_number(const std::string& word) {
  const double v = string_to_double(word);
  // Outside the single-precision range the rounding gives infinity; the cast
  // itself would be undefined there.
  if (std::fabs(v) > FLT_MAX) return std::copysign(HUGE_VAL, v);
  return static_cast<double>(static_cast<float>(v));
}

bool parse_group_args(int argc, const char* const* argv, GroupArgs& args) {
  if (argc < kLeastArguments) return false;
  // The check below divides the room left, so a huge count cannot overflow: 25 arguments give (25
  // - 14) / 6 = 1 group, 26 give 2.
  const int count = string_to_int(argv[13]);
  // Never read past the argument list.
  if (count < 1 || (argc - kFirstGroup) / kGroupSize < count) return false;
  auto word = [&](int i) { return char2string(argv[i]); };
  // An empty text names no directory, not the root: entering it fails.
  args.working_dir = argv[2][0] == '\0' ? std::string() : with_trailing_separator(argv[2]);
  args.X = string_to_int(word(3));
  args.Y = string_to_int(word(4));
  args.output_name = word(8);
  args.mode = word(9);
  args.luminance_switch = word(11);
  args.full_size = word(12);
  // Emptied so that a reused record keeps no earlier groups; a refused command line leaves the
  // record untouched.
  args.exposures.clear();
  for (std::vector<double>* list : {&args.rank, &args.red, &args.green, &args.blue, &args.scale})
    list->clear();
  for (int j = 0; j < count; ++j) {
    const int at = kFirstGroup + kGroupSize * j;
    args.exposures.push_back(word(at));
    args.rank.push_back(group_number(word(at + 1)));
    args.red.push_back(group_number(word(at + 2)));
    args.green.push_back(group_number(word(at + 3)));
    args.blue.push_back(group_number(word(at + 4)));
    args.scale.push_back(group_number(word(at + 5)));
  }
  return true;
}

AssemblyRun start_group_run(const char* program, const GroupArgs& args) {
  return start_run(program, args.working_dir, args.output_name, args.X, args.Y, args.full_size,
                   args.luminance_switch);
}

void add_group_numbers(const GroupArgs& args, MergeInput& in) {
  in.scale = args.scale;
  // The ranks take the place of exposure values; iDark and iBright are not derived from them here.
  in.ev = args.rank;
  in.red = args.red;
  in.green = args.green;
  in.blue = args.blue;
}

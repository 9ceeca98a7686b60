// synthbracket DIR [COUNT] [WIDTH HEIGHT]: writes a synthetic raw bracket of
// the standard scene (shot1.dng .. shot<COUNT>.dng, two stops apart, five by
// default) into DIR and prints the files' paths, one a line.
#include <cstdio>
#include <exception>
#include <string>

#include "support/numtext.h"
#include "testsupport/dng.h"

namespace {

struct Args {
  std::string dir;
  int count = 5;
  int width = 128;
  int height = 96;
};

bool parse(int argc, char** argv, Args& args) {
  if (argc != 2 && argc != 3 && argc != 5) return false;
  args.dir = argv[1];
  if (argc >= 3) args.count = string_to_int(argv[2]);
  if (argc == 5) {
    args.width = string_to_int(argv[3]);
    args.height = string_to_int(argv[4]);
  }
  return !args.dir.empty() && args.count >= 1 && args.count <= 16;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!parse(argc, argv, args)) {
    std::fprintf(stderr, "usage: synthbracket DIR [COUNT [WIDTH HEIGHT]]  (COUNT 1 to 16)\n");
    return 1;
  }
  try {
    std::string dir = args.dir.back() == '/' ? args.dir : args.dir + "/";
    for (const std::string& name :
         write_bracket(dir, standard_scene(args.width, args.height), SyntheticCamera(),
                       standard_bracket(args.count))) {
      std::printf("%s\n", (dir + name).c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "synthbracket: %s\n", e.what());
    return 1;
  }
  return 0;
}

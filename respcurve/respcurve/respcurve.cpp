// respcurve: camera response recovery and HDR merge of bracketed 24-bit BMP
// exposures named by an exposure list.
#include <cstdio>

#include "respcurve/response.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("Please specify a config and an output files\n", stdout);
    return 1;
  }
  respcurve::RespcurveArgs args;
  args.config = argv[1];
  args.output = argv[2];
  return respcurve::run_respcurve(args);
}

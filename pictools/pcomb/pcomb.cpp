// pcomb: the project's stand-in for Radiance's pcomb; see pictools/pictools.h.
#include <cstdio>
#include <string>
#include <vector>

#include "pictools/pictools.h"

int main(int argc, char** argv) {
  return pictools::run_pcomb(std::vector<std::string>(argv, argv + argc), stdout, stderr);
}

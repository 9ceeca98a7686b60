// pvalue: the project's stand-in for Radiance's pvalue; see pictools/pictools.h.
#include <cstdio>
#include <string>
#include <vector>

#include "pictools/pictools.h"

int main(int argc, char** argv) {
  return pictools::run_pvalue(std::vector<std::string>(argv, argv + argc), stdout, stderr);
}

// The three raw channel files of a picture for the colour temperature tools.
#pragma once

#include <string>
#include <vector>

#include "measure/tests/measure_testing.h"

// <base>_R.bin, _G.bin and _B.bin in dir from the triples of xyz.
inline void write_channels(const TempDir& dir, const std::string& base,
                           const std::vector<double>& xyz) {
  std::vector<double> channel[3];
  for (size_t i = 0; i < xyz.size(); ++i) channel[i % 3].push_back(xyz[i]);
  write_values_file(dir.file(base + "_R.bin"), channel[0]);
  write_values_file(dir.file(base + "_G.bin"), channel[1]);
  write_values_file(dir.file(base + "_B.bin"), channel[2]);
}

// tempcolour and tempencode: a picture's three channel files mapped pixel by
// pixel through its correlated colour temperature, into one raw triple file.
#pragma once

#include <string>

// Both programs print the same banner.
extern const char kTemperatureBanner[];

struct TemperatureArgs {
  int a = 0;  // the picture has a * b pixels
  int b = 0;
  std::string working_dir;
  std::string base;  // <base>_R.bin, _G.bin, _B.bin in; <base>_data.bin out
};

// The six arguments after the program name; false (the usage text) for any
// other count.
bool parse_temperature_args(int argc, const char* const* argv, TemperatureArgs* args);

// tempcolour: each pixel painted with the row of the colour table
// "cctlib.bin" that its temperature selects. Returns the exit status.
int run_tempcolour(const TemperatureArgs& args);

// tempencode: each pixel scaled so that its luminance is the whole kelvin of
// its temperature row. Returns the exit status.
int run_tempencode(const TemperatureArgs& args);

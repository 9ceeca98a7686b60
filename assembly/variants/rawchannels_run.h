// The run of rawchannels: a bracket of camera raw files merged by the
// per-channel selection with a calibration of its own for each colour
// channel: three channel references instead of one reference exposure.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "assembly/reference/stages.h"

// One channel's reference exposure and calibration factor.
struct ChannelReference {
  double fnumber = 0, iso = 0, time = 0;  // time in seconds
  double K = 0;
};

// The positional command line, converted.
struct RawchannelsArgs {
  std::string working_dir;                 // ends with the path separator
  int X = 0, Y = 0;                        // output size; both 0: no resize
  std::array<ChannelReference, 3> refs;    // red, green, blue
  std::string output_name;                 // its file name without extension is the base name
  std::string mode;                        // only "False" merges
  std::string full_size;                   // "True": convert at full size
  std::vector<std::string> exposures;      // paths, in merge order
};

// False when the command line is too short for its exposure count (or the
// count is below 1): the caller prints the usage text.
bool parse_rawchannels_args(int argc, const char* const* argv, RawchannelsArgs& args);

// An exposure's exposure value and its red, green and blue factors: for each
// channel c, (K_c * 2^(EV - EV_c)) * (S_c / iso), EV_c the exposure value of
// the channel's reference, EV the exposure's own.
struct ChannelFactors {
  double ev = 0;
  std::array<double, 3> factor{};
};
ChannelFactors channel_factors(const std::array<ChannelReference, 3>& refs, double aperture,
                               double iso, double shutter);

// The intake of one exposure: the variant conversion before the short
// probe, 16-bit pictures, and all four maps (luminance, red, green, blue)
// whatever the mode.
IntakeSpec rawchannels_intake();

// The whole run after the argument check; returns the exit status.
int run_rawchannels(const RawchannelsArgs& args);

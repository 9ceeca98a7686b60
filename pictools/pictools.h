// The project's stand-ins for Radiance's pfilt, pcomb and pvalue: each takes
// exactly the command line that the HDR assembly programs pass, reads and
// writes pictures through picture/, and writes its result to standard output.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/radiance_picture.h"

namespace pictools {

// Outcome of a step: empty error on success, otherwise one line for standard
// error, without the line end.
struct Outcome {
  std::string error;
  bool ok() const { return error.empty(); }
};

// Reads a Radiance picture. The size from the header is checked against the
// file's length before anything is allocated.
Outcome read_picture(const std::string& path, RadiancePicture& picture);

// Writes header and run-length encoded scanlines, then flushes.
Outcome write_picture(FILE* out, const RadiancePicture& picture);

// The largest picture the tools make, in pixels.
constexpr long long kMaxPixels = 1LL << 27;

// --- pfilt -1 -x X -y Y PICTURE ---

struct PfiltArgs {
  int x = 0;
  int y = 0;
  std::string input;
};

// Empty error when argv is exactly the accepted command line.
Outcome parse_pfilt_args(const std::vector<std::string>& argv, PfiltArgs& args);
extern const char* const kPfiltUsage;

// Output size for an input of in_w by in_h asked to become x by y: a 0 follows
// from the other and the aspect ratio (rounded to nearest, at least 1); both
// 0 keep the input's size.
void pfilt_size(int in_w, int in_h, int x, int y, int* out_w, int* out_h);

// Box filter with fractional coverage: each output pixel is the area-weighted
// mean of the input pixels it covers, so a region's mean radiance is kept.
// Enlarging the same way repeats input pixels (blocks, partly blended at their
// edges).
RadiancePicture resize_picture(const RadiancePicture& in, int out_w, int out_h);

// --- pcomb -e 'ro=ri(1)*F;go=gi(1)*F;bo=bi(1)*F' PICTURE ---

struct PcombArgs {
  std::array<double, 3> factors{};
  std::string input;
};

Outcome parse_pcomb_args(const std::vector<std::string>& argv, PcombArgs& args);
extern const char* const kPcombUsage;

// "ro=ri(1)*F1;go=gi(1)*F2;bo=bi(1)*F3" with decimal numbers (as printf's
// "%g" writes them); false for anything else, non-finite numbers and numbers
// beyond the double range included.
bool parse_channel_factors(const std::string& expression, std::array<double, 3>& factors);

void scale_channels(RadiancePicture& picture, const std::array<double, 3>& factors);

// --- pvalue -r -dd -h [-b] -y H +x W STREAM ---

struct PvalueArgs {
  bool grey = false;  // -b: one double a pixel
  int height = 0;
  int width = 0;
  std::string input;
};

Outcome parse_pvalue_args(const std::vector<std::string>& argv, PvalueArgs& args);
extern const char* const kPvalueUsage;

// The picture of a stream of little-endian doubles, rows from the top: one a
// pixel (the same value in R, G and B) when grey, else three (R, G, B). The
// stream must hold exactly height * width pixels' values.
Outcome values_to_picture(const std::string& path, const std::string& stream, bool grey,
                          int width, int height, RadiancePicture& picture);

// Reads the stream file (its length checked against the size first) and
// makes the picture.
Outcome read_values_picture(const PvalueArgs& args, RadiancePicture& picture);

// --- the programs ---

// Each runs the whole program on its argument vector (argv[0] the program's
// name), writing the picture to out and messages to err; returns the exit
// status: 0, or 1 after a usage message or a failure.
int run_pfilt(const std::vector<std::string>& argv, FILE* out, FILE* err);
int run_pcomb(const std::vector<std::string>& argv, FILE* out, FILE* err);
int run_pvalue(const std::vector<std::string>& argv, FILE* out, FILE* err);

}  // namespace pictools

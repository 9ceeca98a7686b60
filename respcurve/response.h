// Camera response recovery after Debevec and Malik ("Recovering high dynamic
// range radiance maps from photographs", 1997): pixel values sampled at fixed
// positions of every exposure give weighted equations g(z) - ln E_i = ln t_j,
// one equation fixes g(128) = 0 and second differences keep g smooth; the
// least-squares solution gives each channel's curve, and the weighted mean of
// g(z) - ln t over the exposures gives each pixel's radiance.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/rgbe.h"
#include "respcurve/exposures.h"
#include "respcurve/svd.h"

namespace respcurve {

constexpr int ZMIN = 0;
constexpr int ZMAX = 255;
constexpr int ZMID = (ZMAX + ZMIN) / 2;
constexpr double LAMDA = 5.0;  // weight of the smoothness equations

// Hat-shaped weight of a pixel value: 128 at the ends, 191 at 126 to 129,
// never 0.
double weight(uint8_t z);

// Sizes of the system for P exposures: N sample positions, m equations
// (P * N data rows, the fixing row, 253 smoothness rows), n unknowns
// (g(0)..g(255), then ln E of each sample position).
struct SystemSize {
  int samples;
  int equations;
  int unknowns;
};
SystemSize system_size(int exposures);

// The C library generator that the sample positions were first drawn with,
// built in so that every platform draws the same positions: state starts at
// 1, values 0 to 32767.
class SampleGenerator {
 public:
  int next();

 private:
  uint32_t state_ = 1;
};

// The column (or row) that a generator value picks in a picture extent of
// `extent` pixels: (r * 0.8 * extent + extent * 0.2) / 32767, truncated
// twice. Columns run from 0 to about 0.8 * extent.
int sample_coordinate(int r, int extent);

// Byte offsets into the pixel buffers of `count` sample positions of a
// width x height picture: column then row drawn for each in turn.
std::vector<int32_t> sample_offsets(int count, int width, int height, SampleGenerator* gen);

// The equations of one channel (0 blue, 1 green, 2 red): a and b are zeroed
// and filled; a has size.equations rows and size.unknowns columns.
void build_equations(const std::vector<BMP>& bmps, const CONFIG& conf,
                     const std::vector<int32_t>& offsets, int channel, SvdMatrix* a,
                     std::vector<double>* b);

// Response curves, index 0 blue, 1 green, 2 red, each g(0)..g(255).
using Curves = std::array<std::array<double, 256>, 3>;

// The three curves from the exposures: for each channel the equations are
// built and solved (svd_solve with the given floor) in the same arrays, with
// the console lines of each step on `console` (none when it is null).
void recover_curves(const std::vector<BMP>& bmps, const CONFIG& conf, FILE* console,
                    Curves* curves, double floor = kSingularFloor);

// Name of the text radiance map, written in the current directory.
extern const char kRadianceMapName[];

// The green channel of h as text: its rows from the last stored one (the top
// of a bottom-up picture) to the first, each value rounded to single precision
// and written as "%4f " does, each row ended by "\n". False, with *error, when
// the file cannot be created or written.
bool write_radiance_map(const HDR& h, const char* name, std::string* error);

// Merges the exposures into *h (records in the stored row order of the
// exposures) and writes the green channel to RadianceMap.txt, last stored
// row first. Returns false, with *error, when the text map cannot be written;
// *h is filled all the same.
bool hdr_generate(const std::vector<BMP>& bmps, const CONFIG& conf, HDR* h,
                  std::vector<IRRADIANCE>* pixels, const Curves& g, std::string* error);

struct RespcurveArgs {
  std::string config;  // the exposure list
  std::string output;  // the Radiance picture to write
};

// The whole run with its console lines on standard output; failures are
// reported on standard error. Returns the exit status: 0 after a successful
// run, 1 after a failure.
int run_respcurve(const RespcurveArgs& args);

}  // namespace respcurve

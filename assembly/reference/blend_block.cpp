/*
 * Blends blocks of up to 128 pixels by handing one plain struct of pointers and constants to lane
 * functions compiled twice, once for AVX2 and once without. Each constructor sizes the buffers and
 * points the struct into them, and run() picks the build by a flag read once at construction.
 * Results are left in the mean rows behind the exposures' rows.
 */
#include "assembly/reference/blend_block.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "assembly/reference/lane_builds.h"
#include "assembly/reference/lane_exp.h"
#include "assembly/reference/merge.h"
#include "support/names.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
namespace plain_lanes {
// Both inclusions define the same names, so each needs its own namespace and its own value of the
// macro.
#define LANE_AVX2 0
#include "assembly/reference/lane_exp_core.h"
#include "assembly/reference/blend_block_lanes.h"
#undef LANE_AVX2
}  // namespace plain_lanes
}  // namespace

LANES_AVX2_BEGIN
namespace {
namespace avx2_lanes {
#define LANE_AVX2 1
#include "assembly/reference/lane_exp_core.h"
#include "assembly/reference/blend_block_lanes.h"
#undef LANE_AVX2
}  // namespace avx2_lanes
}  // namespace
LANES_AVX2_END

namespace {

// The bands, the logistic's ends and the exponential's table, as both kinds
// of block hand them to their lanes.
template <class LaneData>
void take_bands(const BlendBands& bands, LaneData* d) {
  d->lower = bands.lower;
  d->upper = bands.upper;
  d->top = bands.top;
  d->c_width = bands.c_width;
  d->s0 = logistic_s0();
  d->s1 = logistic_s1();
  d->table = lane_exp_table();
}

// 1 / s where s is a power of two with a normal reciprocal, else 0: then
// L / s and L * (1 / s) are the same rounding of the same number, for every L.
double exact_inverse(double s) {
  // frexp gives a magnitude of exactly 0.5 only for powers of two: 4 passes and yields 0.25, while
  // 3 gives 0.75 and returns 0, which makes the lanes divide.
  int e;
  const double f = std::frexp(s, &e);
  if (!std::isnormal(s) || std::fabs(f) != 0.5) return 0.0;
  const double inverse = 1.0 / s;
  return std::isnormal(inverse) ? inverse : 0.0;
}

}  // namespace

// Six rows per exposure plus four of means, each of 32 quads: 3 exposures take 22 rows, or 704
// quads.
BlendBlock::BlendBlock(const std::vector<double>& scale, int iDark, int iBright,
                       const BlendBands& bands)
    : scale_(scale),
      rows_(static_cast<size_t>(6 * scale.size() + 4) * (kPixels / 4)),
      bands_(scale.size() * (kPixels / 4)),
      redo_(kPixels + 4),
      d_(),
      avx2_(have_avx2()) {
  // Filled before its data() is taken below, since growing the vector could move it.
  for (double s : scale_) inverse_.push_back(exact_inverse(s));
  d_.count = static_cast<int>(scale_.size());
  d_.dark = iDark;
  d_.bright = iBright;
  d_.scale = scale_.data();
  d_.inverse = inverse_.data();
  take_bands(bands, &d_);
  d_.rows = rows_[0].v;
  d_.bands = bands_.data();
  d_.redo = redo_.data();
  d_.samples = nullptr;
  d_.sample_bytes = 0;
  d_.decode = nullptr;
  d_.first = 0;
  d_.factors = nullptr;
}

void BlendBlock::run_avx2(int m) { avx2_lanes::blend_lanes(d_, m); }

void BlendBlock::run_plain(int m) { plain_lanes::blend_lanes(d_, m); }

void BlendBlock::run_stored(const unsigned char* const* samples, int sample_bytes,
                            const double* decode, int64_t first, int m) {
  d_.samples = samples;
  d_.sample_bytes = sample_bytes;
  d_.decode = decode;
  d_.first = first;
  run(m);
  // Back to 0, so that a later run() reads the rows again.
  d_.sample_bytes = 0;
}

// The BlendBlock lanes overwrite the sample rows with scaled values, so refill them before another
// run().
void BlendBlock::run(int m) {
  if (avx2_) {
    run_avx2(m);
  } else {
    run_plain(m);
  }
}

// Eight rows per exposure (three samples, Y, Yd, Yb, weight, argument) and one of means.
LuminanceBlock::LuminanceBlock(const std::vector<double>& factors, int iDark, int iBright,
                               const BlendBands& bands)
    : factors_(factors),
      rows_(static_cast<size_t>(8 * (factors.size() / 3) + 1) * (kPixels / 4)),
      bands_(factors.size() / 3 * (kPixels / 4)),
      redo_(kPixels + 4),
      d_(),
      avx2_(have_avx2()) {
  d_.count = static_cast<int>(factors_.size() / 3);
  d_.dark = iDark;
  d_.bright = iBright;
  for (int c = 0; c < 3; ++c) {
    // With iDark 2 this copies factors 6 to 8.
    d_.dark_factors[c] = factors_[3 * iDark + c];
    d_.bright_factors[c] = factors_[3 * iBright + c];
  }
  d_.factors = factors_.data();
  take_bands(bands, &d_);
  d_.rows = rows_[0].v;
  d_.bands = bands_.data();
  d_.redo = redo_.data();
}

void LuminanceBlock::run_avx2(int m) { avx2_lanes::luminance_lanes(d_, m); }

void LuminanceBlock::run_plain(int m) { plain_lanes::luminance_lanes(d_, m); }

void LuminanceBlock::run(int m) {
  if (avx2_) {
    run_avx2(m);
  } else {
    run_plain(m);
  }
}

#include "assembly/reference/lane_exp.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "assembly/reference/lane_builds.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// 2^(i / 256) in 113-bit floating point: 2^(2^-(m + 1)) by m square roots
// (each by Newton's iteration from the double's root, to the format's last
// bits), and products of those for the bits of i, within 2^-106 relative all
// told. hi and lo are then the value's rounding and the rounding of the rest,
// hi + lo within 2^-105 of 2^(i / 256).
struct ExpTable {
  double pairs[2 * kLaneExpTableSize];
  ExpTable() {
    __float128 root[kLaneExpTableBits];
    __float128 v = 2;
    for (int m = 0; m < kLaneExpTableBits; ++m) {
      __float128 y = std::sqrt(static_cast<double>(v));
      for (int step = 0; step < 3; ++step) y = (y + v / y) / 2;
      root[m] = v = y;
    }
    for (int i = 0; i < kLaneExpTableSize; ++i) {
      __float128 p = 1;
      for (int m = 0; m < kLaneExpTableBits; ++m)
        if (i & (kLaneExpTableSize / 2 >> m)) p *= root[m];
      const double hi = static_cast<double>(p);
      pairs[2 * i] = hi;
      pairs[2 * i + 1] = static_cast<double>(p - hi);
    }
  }
};

namespace plain_lanes {
#define LANE_AVX2 0
#include "assembly/reference/lane_exp_core.h"
#undef LANE_AVX2
}  // namespace plain_lanes

}  // namespace

LANES_AVX2_BEGIN
namespace {
namespace avx2_lanes {
#define LANE_AVX2 1
#include "assembly/reference/lane_exp_core.h"
#undef LANE_AVX2
}  // namespace avx2_lanes
}  // namespace
LANES_AVX2_END

const double* lane_exp_table() {
  static const ExpTable table;
  return table.pairs;
}

bool have_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

void exp_lanes_avx2(const double* x, double* y, int n) {
  avx2_lanes::exp_array(x, y, n, lane_exp_table());
}

void exp_lanes_plain(const double* x, double* y, int n) {
  plain_lanes::exp_array(x, y, n, lane_exp_table());
}

void exp_lanes(const double* x, double* y, int n) {
  static const bool avx2 = have_avx2();
  if (avx2) {
    exp_lanes_avx2(x, y, n);
  } else {
    exp_lanes_plain(x, y, n);
  }
}

#include "assembly/reference/lane_exp.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

struct ExpTable {
  double pairs[2 * kLaneExpTableSize];
  ExpTable() {
    for (int i = 0; i < kLaneExpTableSize; ++i) {
      const long double v = exp2l(static_cast<long double>(i) / kLaneExpTableSize);
      const double hi = static_cast<double>(v);
      pairs[2 * i] = hi;
      pairs[2 * i + 1] = static_cast<double>(v - hi);  // exact: v has 64 bits
    }
  }
};

}  // namespace

namespace {
namespace plain_lanes {
#define LANE_AVX2 0
#include "assembly/reference/lane_exp_core.h"
#undef LANE_AVX2
}  // namespace plain_lanes
}  // namespace

#pragma GCC push_options
#pragma GCC target("avx2")
namespace {
namespace avx2_lanes {
#define LANE_AVX2 1
#include "assembly/reference/lane_exp_core.h"
#undef LANE_AVX2
}  // namespace avx2_lanes
}  // namespace
#pragma GCC pop_options

const double* lane_exp_table() {
  static const ExpTable table;
  return table.pairs;
}

bool have_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

void exp_lanes_avx2(const double* x, double* y, int n) { avx2_lanes::exp_array(x, y, n, lane_exp_table()); }

void exp_lanes_plain(const double* x, double* y, int n) { plain_lanes::exp_array(x, y, n, lane_exp_table()); }

void exp_lanes(const double* x, double* y, int n) {
  static const bool avx2 = have_avx2();
  if (avx2) {
    exp_lanes_avx2(x, y, n);
  } else {
    exp_lanes_plain(x, y, n);
  }
}

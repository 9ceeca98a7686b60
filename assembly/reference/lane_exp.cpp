#include "assembly/reference/lane_exp.h"

#include <cmath>

#include "assembly/reference/lane_exp_core.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

struct ExpTable {
  double pairs[2 * lanes::kExpTableSize];
  ExpTable() {
    for (int i = 0; i < lanes::kExpTableSize; ++i) {
      const long double v = exp2l(static_cast<long double>(i) / lanes::kExpTableSize);
      const double hi = static_cast<double>(v);
      pairs[2 * i] = hi;
      pairs[2 * i + 1] = static_cast<double>(v - hi);  // exact: v has 64 bits
    }
  }
};

LANE_INLINE void exp_run(const double* x, double* y, int n) {
  using namespace lanes;
  const double* table = lane_exp_table();
  for (int k = 0; k < n; k += 4) {
    const int m = n - k < 4 ? n - k : 4;
    double in[4] = {0.0, 0.0, 0.0, 0.0};
    for (int l = 0; l < m; ++l) in[l] = x[k + l];
    const vd v = load(in);
    const ExpLanes e = exp4(v, table);
    for (int l = 0; l < m; ++l) y[k + l] = e.ok[l] ? e.s[l] : std::exp(in[l]);
  }
}

}  // namespace

const double* lane_exp_table() {
  static const ExpTable table;
  return table.pairs;
}

bool have_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

__attribute__((target("avx2"))) void exp_lanes_avx2(const double* x, double* y, int n) {
  exp_run(x, y, n);
}

void exp_lanes_plain(const double* x, double* y, int n) { exp_run(x, y, n); }

void exp_lanes(const double* x, double* y, int n) {
  static const bool avx2 = have_avx2();
  if (avx2) {
    exp_lanes_avx2(x, y, n);
  } else {
    exp_lanes_plain(x, y, n);
  }
}

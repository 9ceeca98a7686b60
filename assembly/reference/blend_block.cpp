#include "assembly/reference/blend_block.h"

#include <cmath>

#include "assembly/reference/lane_exp.h"
#include "assembly/reference/lane_exp_core.h"
#include "assembly/reference/merge.h"
#include "support/names.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// 1 / s where s is a power of two with a normal reciprocal, else 0: then
// L / s and L * (1 / s) are the same rounding of the same number, for every L.
double exact_inverse(double s) {
  int e;
  const double f = std::frexp(s, &e);
  if (!std::isnormal(s) || std::fabs(f) != 0.5) return 0.0;
  const double inverse = 1.0 / s;
  return std::isnormal(inverse) ? inverse : 0.0;
}

}  // namespace

BlendBlock::BlendBlock(const std::vector<double>& scale, int iDark, int iBright,
                       const BlendBands& bands)
    : count_(static_cast<int>(scale.size())),
      dark_(iDark),
      bright_(iBright),
      scale_(scale),
      lower_(bands.lower),
      upper_(bands.upper),
      top_(bands.top),
      c_width_(bands.c_width),
      s0_(logistic_s0()),
      s1_(logistic_s1()),
      rows_(static_cast<size_t>(5 * count_ + 5) * (kPixels / 4)),
      redo_(static_cast<size_t>(count_) * kPixels),
      redo_arg_(static_cast<size_t>(count_) * kPixels),
      avx2_(have_avx2()) {
  for (double s : scale_) inverse_.push_back(exact_inverse(s));
}

// The three passes over the block: (1) per exposure the scaled triple, the
// luminance and, for bands B and C, exp of the logistic's argument, the lanes
// exp4 cannot vouch for noted; (2) std::exp for those; (3) per exposure in
// ascending order the weights and the terms added to the sums; then the means.
LANE_INLINE void BlendBlock::run_lanes(int m) {
  using namespace lanes;
  const int N = count_;
  const int lanes = (m + 3) / 4 * 4;
  const double* table = lane_exp_table();
  double* const base = rows_[0].v;
  double* const S = row(4 * N);
  double* const n = row(4 * N + 4);
  const vd zero = splat(0.0), one = splat(1.0), five = splat(5.0), ten = splat(10.0);
  const vd lower = splat(lower_), upper = splat(upper_), top = splat(top_);
  const vd c_width = splat(c_width_);

  int redo = 0;
  for (int j = 0; j < N; ++j) {
    double* const x0 = row(4 * j);
    double* const x1 = row(4 * j + 1);
    double* const x2 = row(4 * j + 2);
    double* const y = row(4 * j + 3);
    double* const e = row(4 * N + 5 + j);
    const vd s = splat(scale_[j]);
    const double inverse = inverse_[j];
    for (int k = 0; k < lanes; k += 4) {
      const vd X0 = load(x0 + k) * s, X1 = load(x1 + k) * s, X2 = load(x2 + k) * s;
      store(x0 + k, X0);
      store(x1 + k, X1);
      store(x2 + k, X2);
      const vd L = (splat(kLuminanceRed) * X0 + splat(kLuminanceGreen) * X1) +
                   splat(kLuminanceBlue) * X2;
      const vd Y = inverse != 0.0 ? L * splat(inverse) : L / s;
      store(y + k, Y);
      const vi inA = (lower <= Y) & (Y <= upper);
      const vi inB = ~inA & (zero <= Y) & (Y < lower);
      const vi inC = ~inA & ~inB & (upper < Y) & (Y <= top);
      const vi logistic = inB | inC;
      if (!any(logistic)) continue;
      const vd t = select(inB, fabs(Y - zero) * ten, fabs(Y - upper) * ten) /
                   select(inB, lower, c_width);
      const vd arg = select(inB, five - t, t - five);
      const ExpLanes ex = exp4(arg, table);
      store(e + k, ex.s);
      const vi missed = logistic & ~ex.ok;
      const int at = static_cast<int>(e + k - base);
      for (int l = 0; l < 4; ++l) {
        redo_[redo] = at + l;
        redo_arg_[redo] = arg[l];
        redo += missed[l] != 0;
      }
    }
  }
  for (int r = 0; r < redo; ++r) base[redo_[r]] = std::exp(redo_arg_[r]);

  for (int k = 0; k < lanes; k += 4) {
    for (int c = 0; c < 5; ++c) store(S + c * kPixels + k, zero);
  }
  const vd s0 = splat(s0_), width = splat(s1_ - s0_);
  const double* const xd = row(4 * dark_);
  const double* const xb = row(4 * bright_);
  for (int j = 0; j < N; ++j) {
    const double* const x = row(4 * j);
    const double* const e = row(4 * N + 5 + j);
    for (int k = 0; k < lanes; k += 4) {
      const vd Y = load(x + 3 * kPixels + k);
      const vi inA = (lower <= Y) & (Y <= upper);
      const vi inB = ~inA & (zero <= Y) & (Y < lower);
      const vi inC = ~inA & ~inB & (upper < Y) & (Y <= top);
      const vi inD = ~inA & ~inB & ~inC & (Y > top);
      const vi counted = inA | inB | inC | inD;
      const vd w = (one / (load(e + k) + one) - s0) / width;
      const vd rest = one - w;
      for (int c = 0; c < 4; ++c) {
        const vd xj = load(x + c * kPixels + k);
        const vd xjd = load(xd + c * kPixels + k);
        const vd xjb = load(xb + c * kPixels + k);
        const vd termB = rest * xjb + w * xj;
        const vd termC = w * xj + rest * xjd;
        const vd term = select(inA, xj, select(inB, termB, select(inC, termC, xjd)));
        const vd sum = load(S + c * kPixels + k);
        store(S + c * kPixels + k, select(counted, term + sum, sum));
      }
      const vd count = load(n + k);
      store(n + k, select(counted, count + one, count));
    }
  }
  for (int k = 0; k < lanes; k += 4) {
    const vd count = load(n + k);
    const vi none = count == zero;
    for (int c = 0; c < 4; ++c)
      store(S + c * kPixels + k, select(none, zero, load(S + c * kPixels + k) / count));
  }
}

__attribute__((target("avx2"))) void BlendBlock::run_avx2(int m) { run_lanes(m); }

void BlendBlock::run_plain(int m) { run_lanes(m); }

void BlendBlock::run(int m) {
  if (avx2_) {
    run_avx2(m);
  } else {
    run_plain(m);
  }
}

// Numeric core of the tone-mapping tools: Reinhard's photographic operator
// with a white point and a display gamma, the display luminance, a recursive
// smoothing of the luminance plane, and the per-channel curve of the local
// step. Every rounding to single precision is part of the results: `float`
// holds a value that is rounded to single, everything else is computed in
// double.
#pragma once

#include <math.h>

#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/names.h"

// Display value of y (0 to 1 on the display scale): y * 255 truncated toward
// zero, capped at 255. Not a number gives 0; values below the 32-bit range
// give its lowest value.
inline int display_value(float y) {
  double d = static_cast<double>(y) * 255.0;
  if (d > 255.0) return 255;
  if (d > static_cast<double>(INT_MIN) - 1.0) return static_cast<int>(d);
  return d == d ? INT_MIN : 0;
}

// Parameters of the global operator, derived once per run.
struct GlobalOperator {
  double scale;    // key / average luminance
  float white2;    // square of the scaled white luminance
  float exponent;  // 1 / display gamma

  // display_value(powf(x, exponent)) by ranges of x: x's bits shifted right
  // by kBucketShift name its bucket; every x of a bucket whose entry is not
  // negative gives that entry, so most channels need no power at all.
  // Non-negative x below the first bucket give 0, x from the end of the
  // last bucket up to infinity give 255.
  static constexpr int kBucketShift = 11;
  bool tabled = false;
  uint32_t first_bits = 0;  // bits of the first bucket's smallest x
  uint32_t span_bits = 0;   // bits covered by the buckets
  std::vector<int16_t> buckets;
};

GlobalOperator make_global_operator(float key, float average, float white, float gamma);

// display_value(powf(x, op.exponent)), the single-precision power of the
// operator, taken from op's buckets where they decide it.
inline int channel_display(const GlobalOperator& op, float x) {
  if (op.tabled) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint32_t offset = bits - op.first_bits;
    if (offset < op.span_bits) {
      const int d = op.buckets[offset >> GlobalOperator::kBucketShift];
      if (d >= 0) return d;
    } else if (bits < op.first_bits) {
      return 0;
    } else if (bits <= 0x7f800000u) {  // up to +infinity
      return 255;
    }
  }
  return display_value(::powf(x, op.exponent));
}

// The global operator's ratio of display to scene luminance for one pixel,
// by which each channel value is multiplied.
inline float global_ratio(const GlobalOperator& op, float red, float green, float blue) {
  // Single constant nearest 1e-8: a black pixel keeps a positive luminance.
  constexpr float kLeastLuminance = 1e-8f;
  float L = static_cast<float>(kLuminanceRed * red + kLuminanceGreen * green + kLuminanceBlue * blue);
  if (L < 1e-8) L = kLeastLuminance;
  const float Ls = static_cast<float>(L * op.scale);
  const float Ld = static_cast<float>((static_cast<double>(Ls) / op.white2 + 1.0) * Ls /
                                      (static_cast<double>(Ls) + 1.0));
  return static_cast<float>(static_cast<double>(Ld) / L);
}

// global_ratio of count pixels (float triples), into ratio[0..count).
void global_ratios(const GlobalOperator& op, const float* rgb, size_t count, float* ratio);

// The display values of a pixel whose ratio is known.
inline void global_display(const GlobalOperator& op, float red, float green, float blue, float ratio,
                           int display[3]) {
  display[0] = channel_display(op, static_cast<float>(static_cast<double>(red) * ratio));
  display[1] = channel_display(op, static_cast<float>(static_cast<double>(green) * ratio));
  display[2] = channel_display(op, static_cast<float>(static_cast<double>(blue) * ratio));
}

// global_display of count pixels (float triples) whose ratios are known,
// stored as bytes blue, green, red into bgr and, with luminance not null,
// with display_luminance of each pixel into luminance. False when a display
// value is negative, which a byte cannot hold: what was stored then is
// incomplete.
bool global_display_bytes(const GlobalOperator& op, const float* rgb, const float* ratio, size_t count,
                          unsigned char* bgr, float* luminance);

// The three display values of one pixel (red, green, blue), each at most 255.
// Channel values are linear radiance (Radiance pictures) or 0 to 255 (8-bit
// pictures).
inline void global_operator(const GlobalOperator& op, float red, float green, float blue,
                            int display[3]) {
  global_display(op, red, green, blue, global_ratio(op, red, green, blue), display);
}

// Luminance of three display values, one value of the luminance plane.
inline float display_luminance(int red, int green, int blue) {
  return static_cast<float>(kLuminanceGreen * green + kLuminanceRed * red + kLuminanceBlue * blue);
}

// Two passes, each repeated twice, of a first-order recursive filter (forward
// then backward) over a plane of line_count lines of line_length values
// stored one line after the other: first along every line, then across the
// lines. The first value of each line is kept by the pass along the lines,
// the whole first line by the pass across them. A size below 0.3 leaves the
// plane unchanged. Works in place.
void inplace_blur(float* plane, int line_length, int line_count, float size);

// inplace_blur in four sweeps over the plane instead of eight, with the same
// results, for a caller that makes the plane and uses the smoothed values a
// band of lines at a time: add_lines runs the first pass along the lines and
// forward across them on lines as they come (top first); middle the
// backward sweep across them, the second pass along them and forward across
// them; finish_lines the last backward sweep, from the last line up. Each
// value takes the same steps from the same inputs as in inplace_blur.
class StagedBlur {
 public:
  StagedBlur(float* plane, int line_length, int line_count, float size);
  // Lines up to `to` hold their values now (to only grows).
  void add_lines(size_t to);
  // Once every line is added.
  void middle();
  // After middle: lines from `from` on hold their final values (from only
  // falls).
  void finish_lines(size_t from);

 private:
  // The sweeps, built for AVX2 too, behind the plain members above.
  void add_lines_lanes(size_t to);
  void middle_lanes();
  void finish_lines_lanes(size_t from);
  float* plane_;
  size_t n_ = 0, m_ = 0;  // line length and count; 0 when nothing changes
  float a_ = 0;           // weight of the carried value
  double rest_ = 0;       // 1 - a_
  size_t added_ = 0;      // lines through their first sweeps
  size_t final_from_ = 0; // first line of final values
};

// The same smoothing with the line count first: for a plane stored column by
// column, called as (plane, width, height, size), it smooths every column
// first and every row afterwards.
namespace column_major {
void inplace_blur(float* plane, int line_count, int line_length, float size);
}

// Nearest integer, halves away from zero, saturated to the 32-bit range; not
// a number gives 0.
inline int round_half_away(float x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0f) return INT_MAX;
  if (x <= -2147483648.0f) return INT_MIN;
  const int whole = static_cast<int>(x);             // toward zero
  const float rest = x - static_cast<float>(whole);  // exact
  return whole + (rest >= 0.5f) - (rest <= -0.5f);
}

// The local step's curve for one display value 0 to 255. The power curve
// raises v = value / 255 to k, or mirrors that about 1 to raise the value;
// the pivot curve is two straight pieces through (0, 0), (k, 1 - k) and
// (1, 1). A mask above 0.5 (bright neighbourhood) lowers the value, below 0.5
// raises it; strength sets how far. The curve word "False" selects the power
// curve, any other the pivot curve.
int ToneMappingBase(float value, float mask, float strength, const std::string& curve);

// ToneMappingBase prepared once for the mask of a pixel and applied to each of
// its display values, with the same results. Where a double-precision power
// or exponential is needed, a cheaper one within a known error decides the
// result unless that error could change it.
struct LocalCurve {
  bool power;   // the power curve; otherwise the pivot curve
  bool raise;   // power curve: the mirrored form (mask below 0.5 or not a number)
  float k;      // exponent of the power curve, pivot of the pivot curve
  double slack;  // mirrored power curve: bound on the error of powf(single(1 - v), k), or 0
};

namespace tonecurve_detail {

constexpr double kLn10 = 2.302585092994046;
// exp(t ln 10) is within 5e-15 relative of 10^t for |t| <= 8 (the rounding of
// t ln 10 dominates); 2^-44 leaves ten times that.
constexpr double kExpSlack = 0x1p-44;

// single(10^t).
inline float power_of_ten(double t) {
  if (t >= -8.0 && t <= 8.0) {
    const double near = std::exp(t * kLn10);
    const float low = static_cast<float>(near * (1.0 - kExpSlack));
    const float high = static_cast<float>(near * (1.0 + kExpSlack));
    if (low == high) return low;
  }
  return static_cast<float>(std::pow(10.0, t));
}

}  // namespace tonecurve_detail

// The curve of a pixel in one number, its parameter: the pivot k for the
// pivot curve; for the power curve k, negated for the mirrored form (the
// sign bit marks it, also for a zero or not-a-number k).
inline float local_curve_parameter(float mask, float strength, bool power_curve) {
  const double centred = static_cast<double>(mask) * 2.0 - 1.0;
  if (!power_curve) {
    return static_cast<float>(1.0 / (std::exp(centred * strength * (-0.04)) + 1.0));
  }
  const float k = tonecurve_detail::power_of_ten(std::fabs(centred) * strength * 0.02);
  // copysign, not negation: a k that is not a number may carry either sign.
  return std::copysign(k, mask >= 0.5f ? 1.0f : -1.0f);
}

inline LocalCurve local_curve_of(float parameter, bool power_curve) {
  LocalCurve c;
  c.power = power_curve;
  c.raise = power_curve && std::signbit(parameter);
  c.k = power_curve ? std::fabs(parameter) : parameter;
  c.slack = 0.0;
  // single(1 - v) is within 2^-24 relative of 1 - v, which k multiplies;
  // powf adds less than 2^-23. The slack is twice their sum.
  if (c.raise && c.k > 0.0f && c.k <= 1000.0f) c.slack = (c.k + 4.0) * 0x1p-23;
  return c;
}

inline LocalCurve make_local_curve(float mask, float strength, bool power_curve) {
  return local_curve_of(local_curve_parameter(mask, strength, power_curve), power_curve);
}

inline int apply_local_curve(const LocalCurve& c, float value) {
  const float v = value / 255.0f;
  float r;
  if (c.power) {
    if (!c.raise) {
      r = ::powf(v, c.k);
    } else {
      const double w = 1.0 - v;
      if (c.slack > 0.0 && v >= 0.0f && v <= 1.0f) {
        // The result is monotone in the power: bound it from both sides.
        const double near = ::powf(static_cast<float>(w), c.k);
        const double low = near * (1.0 - c.slack) - 0x1p-126;
        const double high = near * (1.0 + c.slack) + 0x1p-126;
        const int least = round_half_away(static_cast<float>(1.0 - high) * 255.0f);
        const int most = round_half_away(static_cast<float>(1.0 - low) * 255.0f);
        if (least == most) return least;
      }
      r = static_cast<float>(1.0 - std::pow(w, static_cast<double>(c.k)));
    }
  } else if (static_cast<double>(v) < c.k) {
    r = static_cast<float>((1.0 - c.k) * v / c.k);
  } else {
    const double rest = 1.0 - c.k;
    r = static_cast<float>((static_cast<double>(v) - c.k) * c.k / rest + rest);
  }
  return round_half_away(r * 255.0f);
}

// The local step for one pixel, display values in and out: mask =
// smoothed / 255, each value through the curve, capped at 255.
inline void local_step(float smoothed, float strength, bool power_curve, int display[3]) {
  const LocalCurve curve = make_local_curve(smoothed / 255.0f, strength, power_curve);
  for (int i = 0; i < 3; ++i) {
    const int d = apply_local_curve(curve, static_cast<float>(display[i]));
    display[i] = d > 255 ? 255 : d;
  }
}

// The pivot curve's local step for count display values 0 to 255, each with
// its own pivot k (the parameter of its pixel), in place: apply_local_curve
// capped at 255, as finish_local_step gives it.
void pivot_curve_bytes(const float* k, unsigned char* values, size_t count);

// Results of the power curve by ranges of k: the bits of k shifted right by
// kShift name its bucket; for each form (plain, mirrored), bucket and display
// value 0 to 255 an entry holds the result that every k of the bucket gives,
// kUndecided where they may differ, or kUnknown until it is first needed.
// The curve is monotone in k, so exact powers at a bucket's two ends, widened
// by the powers' errors, decide it.
struct PowerCurveTable {
  static constexpr int kShift = 12;
  static constexpr int16_t kUndecided = -1;
  static constexpr int16_t kUnknown = -2;
  uint32_t first_bits = 0;  // bits of the first bucket's smallest k
  uint32_t span_bits = 0;   // bits covered by the buckets; 0: no table
  uint32_t bucket_count = 0;
  std::vector<int16_t> entries;  // [form][bucket][value]
};

// The result of the table's entry for the bucket and value, decided on first
// use.
int16_t decide_power_curve(PowerCurveTable* table, size_t entry);

// The local step in two sweeps, with the same results: first every smoothed
// luminance of the plane (n values) is replaced by its pixel's curve
// parameter; then finish_local_step applies that curve to the pixel's display
// values. Two short loops keep more pixels in flight than one long one, and
// the power curve's results are shared through a table over the parameters
// that occur.
struct LocalStep {
  bool power_curve = false;
  PowerCurveTable table;
};

LocalStep prepare_local_step(float* plane, size_t n, float strength, bool power_curve);

// The pivot curve's parameters of n smoothed luminances, in place: what
// local_curve_parameter gives for each mask smoothed / 255.
void pivot_parameters(float* plane, size_t n, float strength);

// The power curve's parameters of n smoothed luminances, in place:
// local_curve_parameter of each mask smoothed / 255.
void power_parameters(float* plane, size_t n, float strength);

inline void finish_local_step(LocalStep& step, float parameter, int display[3]) {
  const PowerCurveTable& t = step.table;
  if (step.power_curve && t.span_bits != 0) {
    uint32_t bits;
    std::memcpy(&bits, &parameter, sizeof bits);
    const uint32_t offset = (bits & 0x7fffffffu) - t.first_bits;
    if (offset < t.span_bits) {
      const size_t row = (static_cast<size_t>(bits >> 31) * t.bucket_count +
                          (offset >> PowerCurveTable::kShift)) << 8;
      for (int i = 0; i < 3; ++i) {
        const int d = display[i];
        int e = PowerCurveTable::kUndecided;
        if (static_cast<unsigned>(d) <= 255u) {
          e = t.entries[row + d];
          if (e == PowerCurveTable::kUnknown) e = decide_power_curve(&step.table, row + d);
        }
        if (e < 0) {
          e = apply_local_curve(local_curve_of(parameter, true), static_cast<float>(d));
          if (e > 255) e = 255;
        }
        display[i] = e;
      }
      return;
    }
  }
  const LocalCurve curve = local_curve_of(parameter, step.power_curve);
  for (int i = 0; i < 3; ++i) {
    const int d = apply_local_curve(curve, static_cast<float>(display[i]));
    display[i] = d > 255 ? 255 : d;
  }
}

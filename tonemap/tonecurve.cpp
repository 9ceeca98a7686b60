#include "tonemap/tonecurve.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The power's error, with room to spare: glibc's powf is within one unit in
// the last place, far below this.
constexpr double kPowerError = 1.0 / (1 << 20);
constexpr uint32_t kMostBuckets = 1u << 20;

float float_of_bits(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

uint32_t bits_of_float(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// 255 x^e in double, the exact power within a few units of double precision.
double scaled_power(uint32_t bits, double e) {
  return 255.0 * std::pow(static_cast<double>(float_of_bits(bits)), e);
}

int capped_trunc(double d) { return d >= 255.0 ? 255 : static_cast<int>(d); }

// Buckets of x from the last one whose x all give 0 up to the first one
// whose x all give 255. A bucket decides its x when the exact powers at its
// two ends, widened by the power's error, truncate to the same display value.
void build_buckets(GlobalOperator* op) {
  const double e = op->exponent;
  if (!(e > 0.0) || !std::isfinite(e)) return;
  const int shift = GlobalOperator::kBucketShift;
  const uint32_t infinity_bucket = 0x7f800000u >> shift;

  uint32_t first = bits_of_float(static_cast<float>(
                       std::pow(1.0 / (255.0 * (1.0 + kPowerError)), 1.0 / e))) >>
                   shift;
  while (first > 0 && !(scaled_power(first << shift, e) * (1.0 + kPowerError) < 1.0)) --first;
  if (!(scaled_power(first << shift, e) * (1.0 + kPowerError) < 1.0)) return;

  uint32_t end = (bits_of_float(static_cast<float>(std::pow(1.0 / (1.0 - kPowerError), 1.0 / e))) >>
                  shift) + 1;
  while (end < infinity_bucket && !(scaled_power(end << shift, e) * (1.0 - kPowerError) >= 255.0)) {
    ++end;
  }
  if (end >= infinity_bucket || end <= first || end - first > kMostBuckets) return;

  op->buckets.resize(end - first);
  double low = scaled_power(first << shift, e);
  for (uint32_t b = first; b < end; ++b) {
    const double high = scaled_power((b + 1) << shift, e);
    const int from = capped_trunc(low * (1.0 - kPowerError));
    const int to = capped_trunc(high * (1.0 + kPowerError));
    op->buckets[b - first] = static_cast<int16_t>(from == to ? from : -1);
    low = high;
  }
  op->first_bits = first << shift;
  op->span_bits = (end - first) << shift;
  op->tabled = true;
}

}  // namespace

GlobalOperator make_global_operator(float key, float average, float white, float gamma) {
  GlobalOperator op;
  op.scale = static_cast<double>(key) / average;
  const float scaled_white = static_cast<float>(white * op.scale);
  op.white2 = static_cast<float>(static_cast<double>(scaled_white) * scaled_white);
  op.exponent = static_cast<float>(1.0 / gamma);
  build_buckets(&op);
  return op;
}

namespace {

// Single constant nearest 1e-15, added at every step so that the carried
// value never decays into denormal numbers.
constexpr double kFloor = static_cast<double>(1e-15f);

struct Recursion {
  float a;       // weight of the carried value
  double rest;   // 1 - a, weight of the new element
};

inline float step(const Recursion& r, float carried, float element) {
  return static_cast<float>(static_cast<double>(carried) * r.a +
                            static_cast<double>(element) * r.rest + kFloor);
}

// Forward then backward along each of count contiguous lines of length n.
// Lines are independent: a few are run side by side so that their chains of
// dependent steps overlap.
[[gnu::always_inline]] inline void along_lines(const Recursion& r, float* plane, size_t n, size_t count) {
  if (n < 2) return;
  constexpr size_t kGroup = 8;
  size_t line = 0;
  for (; line + kGroup <= count; line += kGroup) {
    float* p[kGroup];
    for (size_t k = 0; k < kGroup; ++k) p[k] = plane + (line + k) * n;
    for (size_t i = 1; i < n; ++i) {
      for (size_t k = 0; k < kGroup; ++k) p[k][i] = step(r, p[k][i - 1], p[k][i]);
    }
    for (size_t k = 0; k < kGroup; ++k) p[k][n - 1] = step(r, p[k][n - 1], p[k][n - 1]);
    for (size_t i = n - 2; i >= 1; --i) {
      for (size_t k = 0; k < kGroup; ++k) p[k][i] = step(r, p[k][i + 1], p[k][i]);
    }
  }
  for (; line < count; ++line) {
    float* p = plane + line * n;
    for (size_t i = 1; i < n; ++i) p[i] = step(r, p[i - 1], p[i]);
    p[n - 1] = step(r, p[n - 1], p[n - 1]);
    for (size_t i = n - 2; i >= 1; --i) p[i] = step(r, p[i + 1], p[i]);
  }
}

// Forward then backward across count lines of length n: every position along
// the lines is its own chain, so whole lines are stepped at once.
[[gnu::always_inline]] inline void across_lines(const Recursion& r, float* plane, size_t n, size_t count) {
  if (count < 2) return;
  for (size_t i = 1; i < count; ++i) {
    const float* prev = plane + (i - 1) * n;
    float* cur = plane + i * n;
    for (size_t j = 0; j < n; ++j) cur[j] = step(r, prev[j], cur[j]);
  }
  float* last = plane + (count - 1) * n;
  for (size_t j = 0; j < n; ++j) last[j] = step(r, last[j], last[j]);
  for (size_t i = count - 2; i >= 1; --i) {
    const float* next = plane + (i + 1) * n;
    float* cur = plane + i * n;
    for (size_t j = 0; j < n; ++j) cur[j] = step(r, next[j], cur[j]);
  }
}

}  // namespace

// Built for AVX2 too, chosen at run time where the processor has it: wider
// vectors for the same operations (no fused multiply-add), so the same bits.
[[gnu::target_clones("avx2", "default")]]
void inplace_blur(float* plane, int line_length, int line_count, float size) {
  if (static_cast<double>(size) < 0.3) return;
  const float q = static_cast<float>(std::exp(std::log(0.25) / size));
  if (!(q > 0.0f && q < 1.0f)) return;
  Recursion r;
  r.a = static_cast<float>(static_cast<double>(q) * q);  // 0.0625 ^ (1 / size)
  r.rest = 1.0 - r.a;
  if (line_length <= 0 || line_count <= 0) return;
  const size_t n = static_cast<size_t>(line_length);
  const size_t m = static_cast<size_t>(line_count);
  for (int repeat = 0; repeat < 2; ++repeat) {
    along_lines(r, plane, n, m);
    across_lines(r, plane, n, m);
  }
}

namespace {

// Lines of the staged sweeps are taken this many at a time, so that a band
// stays in the cache from one sweep to the next.
constexpr size_t kBlurBand = 16;

// The forward step across lines [from, to) (from at least 1) and the
// backward one across lines [from, to) from the bottom up (to at most
// count - 1).
[[gnu::always_inline]] inline void forward_across(const Recursion& r, float* plane, size_t n, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const float* prev = plane + (i - 1) * n;
    float* cur = plane + i * n;
    for (size_t j = 0; j < n; ++j) cur[j] = step(r, prev[j], cur[j]);
  }
}

[[gnu::always_inline]] inline void backward_across(const Recursion& r, float* plane, size_t n, size_t from, size_t to) {
  for (size_t i = to; i-- > from;) {
    const float* next = plane + (i + 1) * n;
    float* cur = plane + i * n;
    for (size_t j = 0; j < n; ++j) cur[j] = step(r, next[j], cur[j]);
  }
}

[[gnu::always_inline]] inline void step_last_line(const Recursion& r, float* plane, size_t n, size_t count) {
  float* last = plane + (count - 1) * n;
  for (size_t j = 0; j < n; ++j) last[j] = step(r, last[j], last[j]);
}

}  // namespace

StagedBlur::StagedBlur(float* plane, int line_length, int line_count, float size) : plane_(plane) {
  if (static_cast<double>(size) < 0.3) return;
  const float q = static_cast<float>(std::exp(std::log(0.25) / size));
  if (!(q > 0.0f && q < 1.0f)) return;
  if (line_length <= 0 || line_count <= 0) return;
  a_ = static_cast<float>(static_cast<double>(q) * q);
  rest_ = 1.0 - a_;
  n_ = static_cast<size_t>(line_length);
  m_ = static_cast<size_t>(line_count);
  final_from_ = m_;
}

[[gnu::target_clones("avx2", "default")]]
void StagedBlur::add_lines(size_t to) {
  if (to > m_) to = m_;
  const Recursion r{a_, rest_};
  // Whole bands only, but for the last: along_lines runs groups of lines
  // side by side, and lines left over from a group are slower.
  while (added_ < to && (added_ + kBlurBand <= to || to == m_)) {
    const size_t from = added_, end = std::min(to, from + kBlurBand);
    along_lines(r, plane_ + from * n_, n_, end - from);
    forward_across(r, plane_, n_, std::max<size_t>(from, 1), end);
    added_ = end;
  }
}

[[gnu::target_clones("avx2", "default")]]
void StagedBlur::middle() {
  if (m_ == 0) return;
  const Recursion r{a_, rest_};
  if (m_ >= 2) step_last_line(r, plane_, n_, m_);
  // From the bottom up: the backward step on a band, then the second pass
  // along the band below it, whose first line the step has just read.
  size_t below = m_;  // lines [hi, below) wait for their pass along
  for (size_t hi = m_; hi > 0;) {
    const size_t lo = hi > kBlurBand ? hi - kBlurBand : 0;
    if (m_ >= 2) backward_across(r, plane_, n_, std::max<size_t>(lo, 1), std::min(hi, m_ - 1));
    along_lines(r, plane_ + hi * n_, n_, below - hi);
    below = hi;
    hi = lo;
  }
  along_lines(r, plane_, n_, below);
  if (m_ >= 2) {
    forward_across(r, plane_, n_, 1, m_);
    step_last_line(r, plane_, n_, m_);
  }
}

[[gnu::target_clones("avx2", "default")]]
void StagedBlur::finish_lines(size_t from) {
  if (m_ < 2 || from >= final_from_) return;
  const Recursion r{a_, rest_};
  backward_across(r, plane_, n_, std::max<size_t>(from, 1), std::min(final_from_, m_ - 1));
  final_from_ = from;
}

namespace column_major {
void inplace_blur(float* plane, int line_count, int line_length, float size) {
  ::inplace_blur(plane, line_length, line_count, size);
}
}  // namespace column_major

namespace {

// The powers' errors, with room to spare: glibc's powf is within one unit in
// the last place, its pow within one of double precision. Results below the
// smallest normal single value are off by at most a unit of 2^-149.
constexpr double kCurvePowerError = 1.0 / (1 << 20);
constexpr double kCurveTiny = 0x1p-126;
// At most 32768 buckets of 2 x 256 entries (32 MB); wider spreads of k, which
// need masks far outside 0 to 1, go without the table.
constexpr uint32_t kMostCurveBuckets = 1u << 15;

int display_of(double r) {
  return round_half_away(static_cast<float>(r) * 255.0f);
}

}  // namespace

LocalStep prepare_local_step(float* plane, size_t n, float strength, bool power_curve) {
  LocalStep step;
  step.power_curve = power_curve;
  if (!power_curve) {
    pivot_parameters(plane, n, strength);
    return step;
  }
  uint32_t least = 0xffffffffu;
  uint32_t most = 0;
  for (size_t i = 0; i < n; ++i) {
    const float parameter = local_curve_parameter(plane[i] / 255.0f, strength, power_curve);
    plane[i] = parameter;
    // The table covers normal, finite k, where the curve is continuous in k;
    // other k take the curve itself.
    uint32_t bits;
    std::memcpy(&bits, &parameter, sizeof bits);
    bits &= 0x7fffffffu;
    if (bits >= 0x00800000u && bits < 0x7f800000u) {
      least = bits < least ? bits : least;
      most = bits > most ? bits : most;
    }
  }
  if (least > most) return step;
  const int shift = PowerCurveTable::kShift;
  const uint32_t first = least >> shift;
  const uint32_t count = (most >> shift) - first + 1;
  if (count > kMostCurveBuckets || static_cast<uint64_t>(first + count) << shift > 0x7f800000u) {
    return step;
  }
  PowerCurveTable& t = step.table;
  t.first_bits = first << shift;
  t.span_bits = count << shift;
  t.bucket_count = count;
  t.entries.assign(static_cast<size_t>(count) * 2 * 256, PowerCurveTable::kUnknown);
  return step;
}

int16_t decide_power_curve(PowerCurveTable* table, size_t entry) {
  const int value = static_cast<int>(entry & 255);
  const size_t row = entry >> 8;
  const bool raise = row >= table->bucket_count;
  const uint32_t bucket = static_cast<uint32_t>(raise ? row - table->bucket_count : row);
  const uint32_t low_bits = table->first_bits + (bucket << PowerCurveTable::kShift);
  const double k_low = float_of_bits(low_bits);
  const double k_high = float_of_bits(low_bits + (1u << PowerCurveTable::kShift));
  const float v = static_cast<float>(value) / 255.0f;
  // The base is at most 1, so its power falls as k grows: the bucket's
  // powers lie between those at its two ends.
  const double base = raise ? 1.0 - v : static_cast<double>(v);
  const double least = std::pow(base, k_high) * (1.0 - kCurvePowerError) - kCurveTiny;
  const double most = std::pow(base, k_low) * (1.0 + kCurvePowerError) + kCurveTiny;
  int from, to;
  if (raise) {
    from = display_of(1.0 - most);
    to = display_of(1.0 - least);
  } else {
    from = display_of(least);
    to = display_of(most);
  }
  const int16_t result = from == to ? static_cast<int16_t>(from) : PowerCurveTable::kUndecided;
  table->entries[entry] = result;
  return result;
}

int ToneMappingBase(float value, float mask, float strength, const std::string& curve) {
  const float v = value / 255.0f;
  const double centred = static_cast<double>(mask) * 2.0 - 1.0;
  float r;
  if (curve == "False") {
    const float k = static_cast<float>(std::pow(10.0, std::fabs(centred) * strength * 0.02));
    if (mask >= 0.5f) {
      r = ::powf(v, k);
    } else {
      r = static_cast<float>(1.0 - std::pow(1.0 - v, static_cast<double>(k)));
    }
  } else {
    const float k = static_cast<float>(1.0 / (std::exp(centred * strength * (-0.04)) + 1.0));
    if (static_cast<double>(v) < k) {
      r = static_cast<float>((1.0 - k) * v / k);
    } else {
      const double rest = 1.0 - k;
      r = static_cast<float>((static_cast<double>(v) - k) * k / rest + rest);
    }
  }
  return round_half_away(r * 255.0f);
}

namespace {

// value / 255 for every display value, as the curve divides.
struct ValueTable {
  float v[256];
  ValueTable() {
    for (int d = 0; d < 256; ++d) v[d] = static_cast<float>(d) / 255.0f;
  }
};
const ValueTable kValues;

inline int pivot_curve_value(float k, unsigned char value) {
  const int d = apply_local_curve(local_curve_of(k, false), static_cast<float>(value));
  return d > 255 ? 255 : d;
}

#if defined(__SSE2__)
// The vector routines below work on lanes of doubles with the same
// operations in the same order as the scalar routines, so with the same
// roundings.

// Four floats as two pairs of doubles, and back.
struct Wide {
  __m128d lo, hi;
};
inline Wide widen(__m128 f) { return {_mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f))}; }
inline __m128 narrow(const Wide& d) { return _mm_movelh_ps(_mm_cvtpd_ps(d.lo), _mm_cvtpd_ps(d.hi)); }
inline __m128d select(__m128d mask, __m128d yes, __m128d no) {
  return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

inline __m128d luminance_half(__m128d r, __m128d g, __m128d b) {
  return _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(kLuminanceRed), r),
                               _mm_mul_pd(_mm_set1_pd(kLuminanceGreen), g)),
                    _mm_mul_pd(_mm_set1_pd(kLuminanceBlue), b));
}

// Ld / L of global_ratio from the luminance L (already single).
inline __m128d ratio_half(__m128d L, const GlobalOperator& op) {
  const __m128d Ls = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(L, _mm_set1_pd(op.scale))));
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d Ld = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_div_pd(
      _mm_mul_pd(_mm_add_pd(_mm_div_pd(Ls, _mm_set1_pd(op.white2)), one), Ls), _mm_add_pd(Ls, one))));
  return _mm_div_pd(Ld, L);
}

// The pivot curve of two values with their pivots. Both pieces are one
// quotient plus a term: (1 - k) v / k + 0 below the pivot, (v - k) k /
// (1 - k) + (1 - k) from it on; the lanes pick their numerator, denominator
// and term, and divide once.
inline __m128d pivot_half(__m128d k, __m128d v) {
  const __m128d below = _mm_cmplt_pd(v, k);
  const __m128d rest = _mm_sub_pd(_mm_set1_pd(1.0), k);
  const __m128d num = select(below, _mm_mul_pd(rest, v), _mm_mul_pd(_mm_sub_pd(v, k), k));
  const __m128d den = select(below, k, rest);
  return _mm_add_pd(_mm_div_pd(num, den), _mm_andnot_pd(below, rest));
}
#endif

}  // namespace

void global_ratios(const GlobalOperator& op, const float* rgb, size_t count, float* ratio) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128d least = _mm_set1_pd(static_cast<double>(1e-8f));
  const __m128d threshold = _mm_set1_pd(1e-8);
  for (; i + 4 <= count; i += 4, rgb += 12) {
    const Wide r = widen(_mm_setr_ps(rgb[0], rgb[3], rgb[6], rgb[9]));
    const Wide g = widen(_mm_setr_ps(rgb[1], rgb[4], rgb[7], rgb[10]));
    const Wide b = widen(_mm_setr_ps(rgb[2], rgb[5], rgb[8], rgb[11]));
    Wide L = widen(narrow({luminance_half(r.lo, g.lo, b.lo), luminance_half(r.hi, g.hi, b.hi)}));
    L.lo = select(_mm_cmplt_pd(L.lo, threshold), least, L.lo);
    L.hi = select(_mm_cmplt_pd(L.hi, threshold), least, L.hi);
    _mm_storeu_ps(ratio + i, narrow({ratio_half(L.lo, op), ratio_half(L.hi, op)}));
  }
#endif
  for (; i < count; ++i, rgb += 3) ratio[i] = global_ratio(op, rgb[0], rgb[1], rgb[2]);
}

// With v and k in 0 to 1 the pivot curve is never negative (0 / 0 at k = v =
// 1 is not a number, which rounds to 0), so the rounding needs no negative
// side.
void pivot_curve_bytes(const float* k, unsigned char* values, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) {
    const unsigned char* b = values + i;
    const Wide kd = widen(_mm_loadu_ps(k + i));
    const Wide vd = widen(_mm_setr_ps(kValues.v[b[0]], kValues.v[b[1]], kValues.v[b[2]], kValues.v[b[3]]));
    __m128 x = _mm_mul_ps(narrow({pivot_half(kd.lo, vd.lo), pivot_half(kd.hi, vd.hi)}), _mm_set1_ps(255.0f));
    x = _mm_and_ps(x, _mm_cmpord_ps(x, x));  // not a number: 0
    x = _mm_min_ps(x, _mm_set1_ps(1e9f));    // capped at 255 below anyway
    const __m128i whole = _mm_cvttps_epi32(x);
    const __m128 frac = _mm_sub_ps(x, _mm_cvtepi32_ps(whole));
    // Halves away from zero: the mask of frac >= 0.5 is -1.
    const __m128i rounded = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(frac, _mm_set1_ps(0.5f))));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(rounded, rounded), _mm_setzero_si128());
    const int four = _mm_cvtsi128_si32(bytes);
    std::memcpy(values + i, &four, 4);
  }
#endif
  for (; i < count; ++i) values[i] = static_cast<unsigned char>(pivot_curve_value(k[i], values[i]));
}

#if defined(__SSE2__)
namespace {

// exp(x) for |x| <= 700 within 2^-46 relative: x = n ln 2 + r with
// |r| <= ln 2 / 2 (ln 2 in two parts, so r is nearly exact), exp(r) by its
// Taylor series to r^11 / 11! (the rest is below 2^-47), times 2^n from the
// exponent bits.
inline __m128d exp_near(__m128d x) {
  const __m128d n = _mm_cvtepi32_pd(_mm_cvtpd_epi32(_mm_mul_pd(x, _mm_set1_pd(1.4426950408889634))));
  const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(n, _mm_set1_pd(0.693145751953125))),
                               _mm_mul_pd(n, _mm_set1_pd(1.4286068203094172e-06)));
  // Estrin's scheme: pairs of terms first, so that the chain of dependent
  // operations is short.
  const __m128d r2 = _mm_mul_pd(r, r);
  const __m128d r4 = _mm_mul_pd(r2, r2);
  const __m128d r8 = _mm_mul_pd(r4, r4);
  auto pair = [&](double c0, double c1) { return _mm_add_pd(_mm_set1_pd(c0), _mm_mul_pd(_mm_set1_pd(c1), r)); };
  const __m128d p01 = pair(1.0, 1.0), p23 = pair(1.0 / 2, 1.0 / 6), p45 = pair(1.0 / 24, 1.0 / 120),
                p67 = pair(1.0 / 720, 1.0 / 5040), p89 = pair(1.0 / 40320, 1.0 / 362880),
                pab = pair(1.0 / 3628800, 1.0 / 39916800);
  const __m128d p03 = _mm_add_pd(p01, _mm_mul_pd(p23, r2)), p47 = _mm_add_pd(p45, _mm_mul_pd(p67, r2));
  const __m128d p8b = _mm_add_pd(p89, _mm_mul_pd(pab, r2));
  const __m128d p = _mm_add_pd(_mm_add_pd(p03, _mm_mul_pd(p47, r4)), _mm_mul_pd(p8b, r8));
  const __m128i whole = _mm_cvtpd_epi32(n);  // two 32-bit integers, low half
  const __m128i biased = _mm_add_epi64(_mm_unpacklo_epi32(whole, _mm_srai_epi32(whole, 31)), _mm_set1_epi64x(1023));
  return _mm_mul_pd(p, _mm_castsi128_pd(_mm_slli_epi64(biased, 52)));
}

}  // namespace
#endif

// k = single(1 / (exp(x) + 1)) with the exponential of the C library, which
// is within one unit in the last place of exp. A vector exponential within
// 2^-46 gives 1 / (exp(x) + 1) within 2^-40 of what the library's gives,
// roundings included; as single rounding keeps the order, k is decided when
// both ends of that interval round to the same single value, which is all
// but a few in a million. The others, and x beyond +-700 or not a number,
// take the library's.
void pivot_parameters(float* plane, size_t n, float strength) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d low = _mm_set1_pd(1.0 - 0x1p-40), high = _mm_set1_pd(1.0 + 0x1p-40);
  const __m128d s = _mm_set1_pd(static_cast<double>(strength));
  const __m128d limit = _mm_set1_pd(700.0);
  for (; i + 4 <= n; i += 4) {
    const Wide centred = widen(_mm_div_ps(_mm_loadu_ps(plane + i), _mm_set1_ps(255.0f)));
    int decided = 0;
    Wide k_low, k_high;
    for (int half = 0; half < 2; ++half) {
      const __m128d c = half ? centred.hi : centred.lo;
      const __m128d x = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(c, _mm_set1_pd(2.0)), one), s), _mm_set1_pd(-0.04));
      // |x| <= 700, also false for not a number.
      const __m128d inside = _mm_cmple_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), x), limit);
      const __m128d k = _mm_div_pd(one, _mm_add_pd(exp_near(_mm_and_pd(x, inside)), one));
      (half ? k_low.hi : k_low.lo) = _mm_mul_pd(k, low);
      (half ? k_high.hi : k_high.lo) = _mm_mul_pd(k, high);
      decided |= _mm_movemask_pd(inside) << (2 * half);
    }
    const __m128 k_single = narrow(k_low);
    decided &= _mm_movemask_ps(_mm_cmpeq_ps(k_single, narrow(k_high)));
    if (decided == 15) {
      _mm_storeu_ps(plane + i, k_single);
      continue;
    }
    float k[4];
    _mm_storeu_ps(k, k_single);
    for (int lane = 0; lane < 4; ++lane) {
      plane[i + lane] = (decided >> lane & 1) ? k[lane] : local_curve_parameter(plane[i + lane] / 255.0f, strength, false);
    }
  }
#endif
  for (; i < n; ++i) plane[i] = local_curve_parameter(plane[i] / 255.0f, strength, false);
}

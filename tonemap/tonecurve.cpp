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

}  // namespace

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
  a_ = static_cast<float>(static_cast<double>(q) * q);  // 0.0625 ^ (1 / size)
  rest_ = 1.0 - a_;
  n_ = static_cast<size_t>(line_length);
  m_ = static_cast<size_t>(line_count);
  final_from_ = m_;
}

[[gnu::target_clones("avx2", "default")]]
void StagedBlur::add_lines_lanes(size_t to) {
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
void StagedBlur::middle_lanes() {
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
void StagedBlur::finish_lines_lanes(size_t from) {
  if (m_ < 2 || from >= final_from_) return;
  const Recursion r{a_, rest_};
  backward_across(r, plane_, n_, std::max<size_t>(from, 1), std::min(final_from_, m_ - 1));
  final_from_ = from;
}

void StagedBlur::add_lines(size_t to) { add_lines_lanes(to); }
void StagedBlur::middle() { middle_lanes(); }
void StagedBlur::finish_lines(size_t from) { finish_lines_lanes(from); }

// The whole smoothing at once: along and across the lines, twice, in the
// staged sweeps (which give every value the same steps), defined after them:
// clang refuses to make a function multiversioned after its first use.
void inplace_blur(float* plane, int line_length, int line_count, float size) {
  StagedBlur blur(plane, line_length, line_count, size);
  blur.add_lines(line_count > 0 ? static_cast<size_t>(line_count) : 0);
  blur.middle();
  blur.finish_lines(0);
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
  power_parameters(plane, n, strength);
  uint32_t least = 0xffffffffu;
  uint32_t most = 0;
  for (size_t i = 0; i < n; ++i) {
    // The table covers normal, finite k, where the curve is continuous in k;
    // other k take the curve itself.
    uint32_t bits;
    std::memcpy(&bits, &plane[i], sizeof bits);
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

inline int pivot_curve_value(float k, unsigned char value) {
  const int d = apply_local_curve(local_curve_of(k, false), static_cast<float>(value));
  return d > 255 ? 255 : d;
}

// The vector routines below work on lanes with the same operations in the
// same order as the scalar routines, so with the same roundings. Their
// vectors are GCC's generic ones, which it builds from what the target has
// (SSE2 pairs, or AVX2 vectors of four doubles or eight floats).
typedef double Doubles4 __attribute__((vector_size(32)));
typedef long long Longs4 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef int Ints4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef int Ints8 __attribute__((vector_size(32)));

}  // namespace

namespace {

// Each luminance weight times every display value, as display_luminance
// multiplies them.
struct LuminanceTerms {
  double red[256], green[256], blue[256];
  LuminanceTerms() {
    for (int d = 0; d < 256; ++d) {
      red[d] = kLuminanceRed * d;
      green[d] = kLuminanceGreen * d;
      blue[d] = kLuminanceBlue * d;
    }
  }
};
const LuminanceTerms kLuminanceTerms;

}  // namespace

bool global_display_bytes(const GlobalOperator& op, const float* rgb, const float* ratio, size_t count,
                          unsigned char* bgr, float* luminance) {
  const LuminanceTerms& t = kLuminanceTerms;
  for (size_t i = 0; i < count; ++i, rgb += 3, bgr += 3) {
    int d[3];
    global_display(op, rgb[0], rgb[1], rgb[2], ratio[i], d);
    if ((d[0] | d[1] | d[2]) < 0) return false;
    bgr[0] = static_cast<unsigned char>(d[2]);
    bgr[1] = static_cast<unsigned char>(d[1]);
    bgr[2] = static_cast<unsigned char>(d[0]);
    if (luminance != nullptr) luminance[i] = static_cast<float>(t.green[d[1]] + t.red[d[0]] + t.blue[d[2]]);
  }
  return true;
}

namespace {

[[gnu::target_clones("avx2", "default")]]
void global_ratios_lanes(const GlobalOperator& op, const float* rgb, size_t count, float* ratio) {
  size_t i = 0;
  const double least = static_cast<double>(1e-8f);
  const double scale = op.scale, white2 = op.white2;
  for (; i + 4 <= count; i += 4, rgb += 12) {
    // Four pixels' channels, each channel's four values gathered.
    Floats8 first;
    Floats4 last;
    std::memcpy(&first, rgb, sizeof first);
    std::memcpy(&last, rgb + 8, sizeof last);
    const Floats8 third = __builtin_shufflevector(last, last, 0, 1, 2, 3, 0, 1, 2, 3);
    const Doubles4 r = __builtin_convertvector(__builtin_shufflevector(first, third, 0, 3, 6, 9), Doubles4);
    const Doubles4 g = __builtin_convertvector(__builtin_shufflevector(first, third, 1, 4, 7, 10), Doubles4);
    const Doubles4 b = __builtin_convertvector(__builtin_shufflevector(first, third, 2, 5, 8, 11), Doubles4);
    const Doubles4 sum = (kLuminanceRed * r + kLuminanceGreen * g) + kLuminanceBlue * b;
    Doubles4 L = __builtin_convertvector(__builtin_convertvector(sum, Floats4), Doubles4);
    const Doubles4 floor = {least, least, least, least};
    L = L < 1e-8 ? floor : L;
    const Doubles4 Ls = __builtin_convertvector(__builtin_convertvector(L * scale, Floats4), Doubles4);
    const Doubles4 Ld = __builtin_convertvector(
        __builtin_convertvector((Ls / white2 + 1.0) * Ls / (Ls + 1.0), Floats4), Doubles4);
    const Floats4 q = __builtin_convertvector(Ld / L, Floats4);
    std::memcpy(ratio + i, &q, sizeof q);
  }
  for (; i < count; ++i, rgb += 3) ratio[i] = global_ratio(op, rgb[0], rgb[1], rgb[2]);
}

}  // namespace

void global_ratios(const GlobalOperator& op, const float* rgb, size_t count, float* ratio) { global_ratios_lanes(op, rgb, count, ratio); }

namespace {

#if defined(__SSE2__)
// Eight bytes to floats and eight integers to bytes (saturated) through SSE2
// vectors: GCC converts the generic vectors element by element. The halves
// are joined and split in registers (through memory, the loads would wait).
[[gnu::always_inline]] inline void floats_of_bytes(const unsigned char* p, Floats8* v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  const Floats4 lo = reinterpret_cast<Floats4>(_mm_cvtepi32_ps(_mm_unpacklo_epi16(w, zero)));
  const Floats4 hi = reinterpret_cast<Floats4>(_mm_cvtepi32_ps(_mm_unpackhi_epi16(w, zero)));
  *v = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
// One bit a lane of a mask, lane 0 lowest.
[[gnu::always_inline]] inline unsigned lane_bits(const Ints8* mask) {
  const Ints4 lo = __builtin_shufflevector(*mask, *mask, 0, 1, 2, 3), hi = __builtin_shufflevector(*mask, *mask, 4, 5, 6, 7);
  return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(lo)) |
                               _mm_movemask_ps(reinterpret_cast<__m128>(hi)) << 4);
}
[[gnu::always_inline]] inline void store_bytes(const Ints8* x, unsigned char* p) {
  const Ints4 lo = __builtin_shufflevector(*x, *x, 0, 1, 2, 3), hi = __builtin_shufflevector(*x, *x, 4, 5, 6, 7);
  const __m128i s = _mm_packs_epi32(reinterpret_cast<__m128i>(lo), reinterpret_cast<__m128i>(hi));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(s, s));
}
#else
[[gnu::always_inline]] inline unsigned lane_bits(const Ints8* mask) {
  unsigned bits = 0;
  for (int i = 0; i < 8; ++i) bits |= ((*mask)[i] != 0 ? 1u : 0u) << i;
  return bits;
}
[[gnu::always_inline]] inline void floats_of_bytes(const unsigned char* p, Floats8* v) {
  for (int i = 0; i < 8; ++i) (*v)[i] = p[i];
}
[[gnu::always_inline]] inline void store_bytes(const Ints8* x, unsigned char* p) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>((*x)[i] < 0 ? 0 : (*x)[i] > 255 ? 255 : (*x)[i]);
}
#endif

// How far 255 r + 1/2 must lie from an integer for a single-precision
// estimate of r to decide the rounding (see pivot_curve_bytes).
constexpr float kPivotMargin = 0x1p-10f;

}  // namespace

// The exact curve takes the quotient in double, rounds it to single and
// multiplies by 255 in single: x = 255 r (1 + e) with |e| below 2^-23 for the
// real r, at most 1 here, and the value is x rounded, halves up (v and k in
// 0 to 1 make it never negative). The same pieces in single precision give
// 255 r within 2^-12 (each of their six roundings adds at most 2^-24 of a
// positive result; an underflow, at most 2^-125 after the division), so a
// lane whose 255 r + 1/2 is farther than kPivotMargin from an integer has
// that integer below it as its value. Other lanes, and pivots outside 0 to
// 1 or not a number, take the curve itself. No division in double is
// needed for nearly all values.
namespace {

[[gnu::target_clones("avx2", "default")]]
void pivot_curve_bytes_lanes(const float* k, unsigned char* values, size_t count) {
  // Blocks of groups of eight: the groups are stored as decided, with a bit
  // a lane for the decision, and the few lanes left open are mended after
  // the block, from a copy of its values; no branch waits on the vectors.
  constexpr size_t kBlock = 512;
  unsigned char before[kBlock];
  unsigned char decided_bits[kBlock / 8];
  size_t i = 0;
  while (i + 8 <= count) {
    const size_t block = std::min(kBlock, (count - i) & ~size_t{7});
    std::memcpy(before, values + i, block);
    unsigned open = 0;
    for (size_t g = 0; g < block; g += 8) {
      Floats8 kk, v;
      std::memcpy(&kk, k + i + g, sizeof kk);
      floats_of_bytes(before + g, &v);
      v /= 255.0f;  // as apply_local_curve divides
      const Ints8 below = v < kk;
      const Floats8 rest = 1.0f - kk;
      const Floats8 num = below ? rest * v : (v - kk) * kk;
      const Floats8 den = below ? kk : rest;
      const Floats8 zero = {};
      Floats8 y = (num / den + (below ? zero : rest)) * 255.0f + 0.5f;
      y = y < 512.0f ? y : 512.0f;  // also not a number
      y = y > 0.0f ? y : 0.0f;
      const Ints8 whole = __builtin_convertvector(y, Ints8);
      const Floats8 frac = y - __builtin_convertvector(whole, Floats8);
      const Ints8 decided = (kk >= 0.0f) & (kk <= 1.0f) & (frac > kPivotMargin) & (frac < 1.0f - kPivotMargin);
      store_bytes(&whole, values + i + g);  // saturated at 255
      const unsigned bits = lane_bits(&decided);
      decided_bits[g / 8] = static_cast<unsigned char>(bits);
      open |= bits ^ 0xffu;
    }
    if (open != 0) {
      for (size_t g = 0; g < block; g += 8) {
        const unsigned bits = decided_bits[g / 8];
        if (bits == 0xffu) continue;
        for (size_t lane = 0; lane < 8; ++lane) {
          if ((bits >> lane & 1u) == 0) {
            values[i + g + lane] = static_cast<unsigned char>(pivot_curve_value(k[i + g + lane], before[g + lane]));
          }
        }
      }
    }
    i += block;
  }
  for (; i < count; ++i) values[i] = static_cast<unsigned char>(pivot_curve_value(k[i], values[i]));
}

}  // namespace

void pivot_curve_bytes(const float* k, unsigned char* values, size_t count) { pivot_curve_bytes_lanes(k, values, count); }

namespace {

// exp(x) for |x| <= 700 within 2^-46 relative: x = n ln 2 + r with
// |r| <= ln 2 / 2 (ln 2 in two parts, so r is nearly exact), exp(r) by its
// Taylor series to r^11 / 11! (the rest is below 2^-47), times 2^n from the
// exponent bits. n is x / ln 2 rounded to the nearest integer, ties to even,
// by adding and taking away 1.5 * 2^52, whose sum also holds n in its low
// bits.
[[gnu::always_inline]] inline void exp_near(const Doubles4* xp, Doubles4* out) {
  const Doubles4 x = *xp;
  constexpr double kRound = 0x1.8p52;
  const Doubles4 shifted = x * 1.4426950408889634 + kRound;
  const Doubles4 n = shifted - kRound;
  const Doubles4 r = (x - n * 0.693145751953125) - n * 1.4286068203094172e-06;
  // Estrin's scheme: pairs of terms first, so that the chain of dependent
  // operations is short.
  const Doubles4 r2 = r * r;
  const Doubles4 r4 = r2 * r2;
  const Doubles4 r8 = r4 * r4;
  const Doubles4 p01 = 1.0 + 1.0 * r, p23 = 1.0 / 2 + (1.0 / 6) * r, p45 = 1.0 / 24 + (1.0 / 120) * r,
                 p67 = 1.0 / 720 + (1.0 / 5040) * r, p89 = 1.0 / 40320 + (1.0 / 362880) * r,
                 pab = 1.0 / 3628800 + (1.0 / 39916800) * r;
  const Doubles4 p03 = p01 + p23 * r2, p47 = p45 + p67 * r2, p8b = p89 + pab * r2;
  const Doubles4 p = (p03 + p47 * r4) + p8b * r8;
  Longs4 bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  Longs4 round_bits;
  std::memcpy(&round_bits, &kRound, sizeof(long long));
  const Longs4 biased = (bits - round_bits[0] + 1023) << 52;
  Doubles4 scale;
  std::memcpy(&scale, &biased, sizeof scale);
  *out = p * scale;
}

}  // namespace

// k = single(1 / (exp(x) + 1)) with the exponential of the C library, which
// is within one unit in the last place of exp. A vector exponential within
// 2^-46 gives 1 / (exp(x) + 1) within 2^-40 of what the library's gives,
// roundings included; as single rounding keeps the order, k is decided when
// both ends of that interval round to the same single value, which is all
// but a few in a million. The others, and x beyond +-700 or not a number,
// take the library's.
namespace {

[[gnu::target_clones("avx2", "default")]]
void pivot_parameters_lanes(float* plane, size_t n, float strength) {
  size_t i = 0;
  const double s = static_cast<double>(strength);
  for (; i + 4 <= n; i += 4) {
    Floats4 p;
    std::memcpy(&p, plane + i, sizeof p);
    const Doubles4 c = __builtin_convertvector(p / 255.0f, Doubles4);
    const Doubles4 x = ((c * 2.0 - 1.0) * s) * -0.04;
    const Longs4 inside = (x <= 700.0) & (x >= -700.0);  // false for not a number
    const Doubles4 zero = {};
    const Doubles4 within = inside ? x : zero;
    Doubles4 e;
    exp_near(&within, &e);
    const Doubles4 k = 1.0 / (e + 1.0);
    const Floats4 k_low = __builtin_convertvector(k * (1.0 - 0x1p-40), Floats4);
    const Floats4 k_high = __builtin_convertvector(k * (1.0 + 0x1p-40), Floats4);
    const Ints4 decided = __builtin_convertvector(inside, Ints4) & (k_low == k_high);
    if ((decided[0] & decided[1] & decided[2] & decided[3]) == -1) {
      std::memcpy(plane + i, &k_low, sizeof k_low);
      continue;
    }
    for (int lane = 0; lane < 4; ++lane) {
      plane[i + lane] = decided[lane] ? k_low[lane] : local_curve_parameter(plane[i + lane] / 255.0f, strength, false);
    }
  }
  for (; i < n; ++i) plane[i] = local_curve_parameter(plane[i] / 255.0f, strength, false);
}

// k = single(10^t) of local_curve_parameter's power curve, with the sign of
// its form. power_of_ten takes exp(t ln 10) from the C library, within
// 2^-52 of the exact exponential, and brackets it by 2^-44; the vector
// exponential is within 2^-46, so a bracket of 2^-43 around it holds that
// bracket, and where its two ends round to the same single value, so do
// those of power_of_ten: that value is its result. Other lanes take
// local_curve_parameter.
[[gnu::target_clones("avx2", "default")]]
void power_parameters_lanes(float* plane, size_t n, float strength) {
  size_t i = 0;
  const double s = static_cast<double>(strength);
  for (; i + 4 <= n; i += 4) {
    Floats4 p;
    std::memcpy(&p, plane + i, sizeof p);
    const Floats4 mask = p / 255.0f;
    const Doubles4 centred = __builtin_convertvector(mask, Doubles4) * 2.0 - 1.0;
    const Doubles4 magnitude = centred < 0.0 ? -centred : centred;  // fabs but for a zero's sign, which 10^t ignores
    const Doubles4 t = magnitude * s * 0.02;
    const Longs4 inside = (t >= -8.0) & (t <= 8.0);  // false for not a number
    const Doubles4 zero = {};
    const Doubles4 x = inside ? t * tonecurve_detail::kLn10 : zero;
    Doubles4 e;
    exp_near(&x, &e);
    const Floats4 k_low = __builtin_convertvector(e * (1.0 - 0x1p-43), Floats4);
    const Floats4 k_high = __builtin_convertvector(e * (1.0 + 0x1p-43), Floats4);
    const Ints4 decided = __builtin_convertvector(inside, Ints4) & (k_low == k_high);
    if ((decided[0] & decided[1] & decided[2] & decided[3]) == -1) {
      const Floats4 sign = mask >= 0.5f ? Floats4{1.0f, 1.0f, 1.0f, 1.0f} : Floats4{-1.0f, -1.0f, -1.0f, -1.0f};
      const Floats4 k = k_low * sign;  // k is positive: copysign
      std::memcpy(plane + i, &k, sizeof k);
      continue;
    }
    for (int lane = 0; lane < 4; ++lane) plane[i + lane] = local_curve_parameter(mask[lane], strength, true);
  }
  for (; i < n; ++i) plane[i] = local_curve_parameter(plane[i] / 255.0f, strength, true);
}

}  // namespace

// Plain entry points of the vector routines here (and StagedBlur's members):
// clang makes a function multiversioned only where its first declaration is,
// and calls it only from its own file; the header's declarations are plain.
void pivot_parameters(float* plane, size_t n, float strength) { pivot_parameters_lanes(plane, n, strength); }
void power_parameters(float* plane, size_t n, float strength) { power_parameters_lanes(plane, n, strength); }

// The lane code behind exp_lanes and the blend kernel: GCC vector types of
// four doubles (two SSE2 registers each in the plain build, one AVX register
// in the AVX2 build), and an exp that either gives the double std::exp gives
// or says it cannot vouch for that lane, which the caller then hands to
// std::exp itself.
//
// Included once per build, inside a namespace of the build's own, after
// <immintrin.h> and <cstring>, with LANE_AVX2 set to 1 (within a region of
// #pragma GCC target("avx2")) or 0: every function here is then made for
// that build's instructions, and the two builds share no code.
//
// Why the bits agree. glibc's exp is not correctly rounded, but its error is
// below 0.51 ulp. Here exp(x) = 2^K 2^(i/256) exp(r) is formed to far better
// than double precision, as an exact pair s + e (s the rounded double, e the
// remainder), and s is taken only where |e| < 0.47 ulp(s) and s is no power
// of two (so that s and its two neighbours are one ulp apart). The value y
// then lies within 0.47 + 0.012 ulp of s (0.012 bounds this evaluation's
// error, below), so every other double is more than 0.518 ulp from y: glibc's
// result, within 0.51 ulp of y, can only be s. About one lane in sixteen
// falls outside the window and goes to std::exp.
//
// The evaluation, for |x| <= 700 (any other x, and NaN, goes to std::exp):
//   k = round(x 256 / ln2), K = floor(k / 256), i = k mod 256,
//   r = (x - k C1) - k C2, C1 + C2 = ln2 / 256 to 2^-83 relative, C1 of 35
//       bits so that k C1 (|k| < 2^18) is exact and, by Sterbenz's lemma, so is
//       x - k C1; |r| <= 0.51 ln2 / 256 < 2^-9.4, error below 2^-62.4;
//   p = r + r^2 (1/2 + r (1/6 + r (1/24 + r / 120))) = expm1(r) within
//       2^-61.3 (truncation 2^-66.5, roundings of r and of the last sum);
//   hi + lo = 2^(i/256) to within 2^-105 relative (lane_exp.cpp);
//   s + e = hi + (hi p + lo) by Dekker's exact sum (|hi| >= |hi p + lo|).
// All together the error is below 2^-59.5 against s + e in [0.99, 2.01], at
// most 0.012 ulp (ulp(s) >= 2^-53); the factor 2^K is exact for the normal
// results of |x| <= 700.
#ifndef LANE_INLINE
#define LANE_INLINE inline __attribute__((always_inline))
#endif

typedef double vd __attribute__((vector_size(32)));
typedef long long vi __attribute__((vector_size(32)));
typedef unsigned long long vu __attribute__((vector_size(32)));

LANE_INLINE vd splat(double v) { return vd{v, v, v, v}; }
LANE_INLINE vd load(const double* p) {
  vd v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
LANE_INLINE void store(double* p, vd v) { std::memcpy(p, &v, sizeof v); }
LANE_INLINE vd fabs(vd v) { return (vd)((vi)v & 0x7fffffffffffffffLL); }
LANE_INLINE vd select(vi mask, vd yes, vd no) { return mask ? yes : no; }

// The lane mask as four bits (lane l at bit l), and the pairs hi, lo of the
// table entries at even places i[0..3].
#if LANE_AVX2
LANE_INLINE int bits(vi mask) { return _mm256_movemask_pd((__m256d)mask); }
LANE_INLINE void pairs(const double* table, vi i, vd* hi, vd* lo) {
  const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(table + i[0])),
                                         _mm_loadu_pd(table + i[2]), 1);
  const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(table + i[1])),
                                         _mm_loadu_pd(table + i[3]), 1);
  *hi = (vd)_mm256_unpacklo_pd(a, b);
  *lo = (vd)_mm256_unpackhi_pd(a, b);
}
#else
LANE_INLINE int bits(vi mask) {
  __m128d half[2];
  std::memcpy(half, &mask, sizeof half);
  return _mm_movemask_pd(half[0]) | _mm_movemask_pd(half[1]) << 2;
}
LANE_INLINE void pairs(const double* table, vi i, vd* hi, vd* lo) {
  const __m128d p0 = _mm_loadu_pd(table + i[0]), p1 = _mm_loadu_pd(table + i[1]);
  const __m128d p2 = _mm_loadu_pd(table + i[2]), p3 = _mm_loadu_pd(table + i[3]);
  const __m128d h[2] = {_mm_unpacklo_pd(p0, p1), _mm_unpacklo_pd(p2, p3)};
  const __m128d l[2] = {_mm_unpackhi_pd(p0, p1), _mm_unpackhi_pd(p2, p3)};
  std::memcpy(hi, h, sizeof h);
  std::memcpy(lo, l, sizeof l);
}
#endif

struct ExpLanes {
  vd s;   // exp where ok, anything elsewhere
  vi ok;  // all ones where s is std::exp's result
};

// exp of four lanes, table the pairs hi, lo of 2^(i / 256).
LANE_INLINE ExpLanes exp4(vd x, const double* table) {
  const vd shift = splat(0x1.8p52);  // adding it rounds to a whole number
  const vd kd = x * splat(0x1.71547652b82fep+8) + shift;  // 256 / ln2
  const vd kf = kd - shift;
  const vi k = (vi)kd - (vi)shift;
  const vd r = (x - kf * splat(0x1.62e42fefc0000p-9)) - kf * splat(-0x1.c610ca86c3899p-45);
  const vi i = (k & (kLaneExpTableSize - 1)) * 2;
  vd hi, lo;
  pairs(table, i, &hi, &lo);
  const vd p =
      r + r * r *
              (splat(0.5) +
               r * (splat(1.0 / 6.0) + r * (splat(1.0 / 24.0) + r * splat(1.0 / 120.0))));
  const vd b = hi * p + lo;
  const vd s = hi + b;
  const vd e = b - (s - hi);
  const vi bits = (vi)s;
  const vd binade = (vd)(bits & 0x7ff0000000000000LL);  // 2^E, s in [2^E, 2^(E + 1))
  const vi ok = (fabs(e) < binade * splat(0.47 * 0x1p-52)) &
                ((bits & 0x000fffffffffffffLL) != 0) & (fabs(x) <= splat(700.0));
  // 2^K: K + 1023 in [13, 2032] for |x| <= 700; k + 1023 * 256 is then positive.
  const vu scale = (((vu)(k + 1023 * kLaneExpTableSize)) >> kLaneExpTableBits) << 52;
  return {s * (vd)scale, ok};
}


// y[k] = std::exp(x[k]) for k < n, bit for bit; x and y may be the same.
inline void exp_array(const double* x, double* y, int n, const double* table) {
  for (int k = 0; k < n; k += 4) {
    const int m = n - k < 4 ? n - k : 4;
    double in[4] = {0.0, 0.0, 0.0, 0.0};
    for (int l = 0; l < m; ++l) in[l] = x[k + l];
    const ExpLanes e = exp4(load(in), table);
    for (int l = 0; l < m; ++l) y[k + l] = e.ok[l] ? e.s[l] : std::exp(in[l]);
  }
}

// The merge engine of the raw HDR assembly tools: scale factors that bring
// every exposure to one calibrated scale, the darkest and brightest exposure,
// and the merges of a bracket into a float RGB buffer (three floats a pixel):
//
//   merge_select   best-exposure selection by brightness map, with fallbacks
//                  to the darkest / brightest exposure ("False");
//   merge_blend    logistic blend over four luminance bands ("True");
//   threshold_walk the best exposure over the whole picture, and a walk
//                  through the exposures in exposure-value order where a
//                  pixel lies outside the band set by T ("old_True").
//
// Selection and blend write one little-endian double a pixel (the pixel's
// luminance) to the side stream; the walk writes nothing to it. Every merge
// prints percentage lines before each pixel (those that work in blocks print
// a block's lines before the block).
//
// Use from a driver: the intake (assembly/reference/stages.h) fills one
// MergeInput per run, the program adds its scale factors and exposure values
// (or ranks) and the tail sets iDark/iBright; the program's merge then calls
// merge_by_mode<Decode>() or the templates with its own sample decode type
// and constants.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "assembly/reference/blend_block.h"
#include "assembly/reference/exposure.h"
#include "support/names.h"

// s_j = (K * 2^(ev_j - ev_ref)) * (iso_ref / iso_j).
double scale_factor(double K, double ev_j, double ev_ref, double iso_ref, double iso_j);

// iDark: index of the largest exposure value, iBright: of the smallest; the
// first of equal values wins. An empty list gives 0 and 0.
void find_dark_bright(const std::vector<double>& ev, int* iDark, int* iBright);

// Pixel count of a picture: the product formed in double precision.
int64_t merge_pixel_count(int x, int y);

// Sample decodes as small objects that a merge makes once and calls per
// sample, so that the loops inline them. A pixel is three samples of
// kSampleBytes bytes each. The tables hold the decodes' own results for every
// stored value, so looking up gives the same bits as computing.
const double* sample_decode_table16();       // 65536 entries, index b0 + 256 b1
const double* sample_decode_table_group();  // the same for sample_decode_group
const double* sample_decode_table8();       // 256 entries
// sample_decode_table16 in stored order, index 256 b0 + b1: samples of about
// the same value sit together, so a merge's lookups stay in the caches.
const double* sample_decode_table16_stored();

// index() is a stored sample's place in the table (kValues places).
struct Decode16 {
  static constexpr int kSampleBytes = 2;
  static constexpr int kValues = 65536;
  const double* table = sample_decode_table16();
  static int index(const unsigned char* s) { return s[0] | (s[1] << 8); }
  double value(const unsigned char* s) const { return table[index(s)]; }
};
struct DecodeGroup16 {
  static constexpr int kSampleBytes = 2;
  const double* table = sample_decode_table_group();
  double value(const unsigned char* s) const { return table[s[0] | (s[1] << 8)]; }
};
struct Decode16Stored {
  static constexpr int kSampleBytes = 2;
  const double* table = sample_decode_table16_stored();
  double value(const unsigned char* s) const { return table[(s[0] << 8) | s[1]]; }
};
struct Decode8 {
  static constexpr int kSampleBytes = 1;
  static constexpr int kValues = 256;
  const double* table = sample_decode_table8();
  static int index(const unsigned char* s) { return s[0]; }
  double value(const unsigned char* s) const { return table[index(s)]; }
};

// Everything a merge reads. samples[j] and maps[j] hold at least P pixels.
struct MergeInput {
  std::vector<const unsigned char*> samples;               // exposure j's pixels as stored
  std::vector<const double*> maps;                         // exposure j's brightness map
  std::array<std::vector<const double*>, 3> channel_maps;  // red, green, blue maps, where made
  std::vector<double> scale;                               // s_j
  std::vector<double> ev;                                  // exposure values (walk order) or ranks
  std::vector<double> red, green, blue;  // channel factors, where a program has them
  int iDark = 0;
  int iBright = 0;
  int64_t P = 0;
  int count() const { return static_cast<int>(samples.size()); }
};

// The input of a 16-bit run: P from picture 0, iDark/iBright from ev.
MergeInput make_merge_input(const std::vector<PPMImage>& pictures,
                            const std::vector<BRTImage>& maps, const std::vector<double>& scale,
                            const std::vector<double>& ev);

// Percentage lines, checked before every pixel i of P, counter p from 0:
//   1. i == P - 1: print p (or the fixed "100" when fixed_last) and "%";
//   2. (100 i) / P == p in integers: print p and "%", then p += 5.
// Rule 2 only needs checking at the first pixel where (100 i) / P reaches p,
// so the per-pixel cost is two comparisons.
// through(end) prints what at() would print for every pixel not yet passed
// up to end - 1, so that a merge working in blocks checks once a block.
struct Progress {
  Progress(int64_t pixels, bool fixed_last, FILE* out);
  void at(int64_t i) {
    if (i == next_ || i == last_) line(i);
  }
  void through(int64_t end);

 private:
  void line(int64_t i);
  void print(int value);
  int64_t P_, last_, next_;
  int64_t passed_ = 0;  // pixels before it have had their lines (through only)
  int p_ = 0;
  bool fixed_last_;
  FILE* out_;
};

// Buffered writer of the side stream: little-endian IEEE-754 doubles, no
// header. A null file takes the values and writes nothing.
struct SideStream {
  explicit SideStream(FILE* f) : f_(f) {}
  ~SideStream() { flush(); }
  SideStream(const SideStream&) = delete;
  SideStream& operator=(const SideStream&) = delete;
  void put(double v) {
    if (n_ == kCapacity) flush();
    buf_[n_++] = v;
  }
  // n values at once, after what put() holds: large runs go to the file in one
  // write, which the file system takes in fewer, larger pieces. The values
  // need no alignment (a double's bytes in this machine's order).
  void write(const void* values, int64_t n);
  void flush();

 private:
  static constexpr int kCapacity = 8192;
  FILE* f_;
  int n_ = 0;
  double buf_[kCapacity];
};

// Luminance of a triple, (r R + g G) + b B summed in that order: the weights
// of Find_Luminance by default.
struct LuminanceWeights {
  double r = kLuminanceRed, g = kLuminanceGreen, b = kLuminanceBlue;
  double of(double R, double G, double B) const { return (r * R + g * G) + b * B; }
};

// Fallback thresholds of the selection.
struct SelectThresholds {
  double high = 0.82;  // above: take the darkest exposure
  double low = 0.01;   // below (after the first fallback): take the brightest
};

// Luminance bands of the blend: B [0, lower), A [lower, upper], C (upper, top],
// D above top. A luminance of exactly `upper` joins band A: both A and C's
// start take the exposure's own colour there, so nothing jumps.
struct BlendBands {
  double lower = 0.078;
  double upper = 0.78;
  double top = 0.95;
  double c_width = 0.17;  // top - upper, as the divisor of band C
};

// Band of the threshold walk: a pixel is inside when low < L < high.
struct WalkBand {
  double low;
  double high;
};

// low = T * 0.005 + 0.005, high = 0.99 - T * 0.01 (low exceeds high from T
// of about 65.67 on: then no pixel is inside).
WalkBand walk_band(double T);

// What the walk fixes before the first pixel: r, the exposure with the
// smallest brightness total (first wins), and the exposure visited at each
// position of the walk: FindIndex(ev, SelectionSort(ev)[k]), darkest first.
struct WalkPlan {
  int r = 0;
  std::vector<int> order;
};
WalkPlan plan_walk(const MergeInput& in);

// Logistic weight of band B (rises from 0 at Y = 0 to 1 at `lower`) and of
// band C (falls from 1 at `upper` to 0 at `top`), stretched by s0 and s1, the
// logistic's values at the band ends, to reach 0 and 1 exactly.
inline double logistic_s0() { return 1.0 / (std::exp(5.0) + 1.0); }
inline double logistic_s1() { return 1.0 / (std::exp(-5.0) + 1.0); }
inline double blend_weight_low(double Y, const BlendBands& b, double s0, double s1) {
  const double t = std::fabs(Y - 0.0) * 10.0 / b.lower;
  return (1.0 / (std::exp(5.0 - t) + 1.0) - s0) / (s1 - s0);
}
inline double blend_weight_high(double Y, const BlendBands& b, double s0, double s1) {
  const double t = std::fabs(Y - b.upper) * 10.0 / b.c_width;
  return (1.0 / (std::exp(t - 5.0) + 1.0) - s0) / (s1 - s0);
}

// The band of a luminance Y and the term it adds to a blended sum, for any
// quantity x with its darkest partner xd and brightest partner xb:
//   A: x,  B: (1 - w) xb + w x,  C: w x + (1 - w) xd,  D: xd,
// w the band's logistic weight at Y. Band None (a Y below 0 or no number)
// adds nothing, not even to the count. The per-channel blends of the
// variants take each channel as its own Y.
enum class Band { None, A, B, C, D };
struct BandTerm {
  Band band;
  double w;
  double of(double x, double xd, double xb) const {
    switch (band) {
      case Band::A:
        return x;
      case Band::B:
        return (1 - w) * xb + w * x;
      case Band::C:
        return w * x + (1 - w) * xd;
      case Band::D:
        return xd;
      case Band::None:
        break;
    }
    return 0.0;
  }
};
inline BandTerm blend_term(double Y, const BlendBands& b, double s0, double s1) {
  if (b.lower <= Y && Y <= b.upper) return {Band::A, 1.0};
  if (0.0 <= Y && Y < b.lower) return {Band::B, blend_weight_low(Y, b, s0, s1)};
  if (b.upper < Y && Y <= b.top) return {Band::C, blend_weight_high(Y, b, s0, s1)};
  if (Y > b.top) return {Band::D, 0.0};
  return {Band::None, 0.0};
}

// Adds one exposure's four quantities q (R, G, B and a fourth carried alike)
// to the sums S by the band of its luminance Y, with the darkest partner's qd
// and the brightest partner's qb; false, adding nothing, for band None.
inline bool blend_add(double Y, const double* q, const double* qd, const double* qb,
                      const BlendBands& b, double s0, double s1, double S[4]) {
  const BandTerm term = blend_term(Y, b, s0, s1);
  if (term.band == Band::None) return false;
  for (int c = 0; c < 4; ++c) S[c] = term.of(q[c], qd[c], qb[c]) + S[c];
  return true;
}

namespace merge_detail {

// The decode of a merge's own loops: Decode itself, or one that gives the
// same values from a table that stays in the caches better.
template <class Decode>
struct LoopDecode {
  using type = Decode;
};
template <>
struct LoopDecode<Decode16> {
  using type = Decode16Stored;
};

// Decoded triple of pixel i.
template <class Decode>
inline void decode_pixel(const Decode& decode, const unsigned char* samples, int64_t i,
                         double v[3]) {
  const unsigned char* s = samples + i * (3 * Decode::kSampleBytes);
  v[0] = decode.value(s);
  v[1] = decode.value(s + Decode::kSampleBytes);
  v[2] = decode.value(s + 2 * Decode::kSampleBytes);
}

// Scaled triple X = v * s of exposure j's pixel i, s any scale factor, and
// its exposure-relative luminance Y = lum(X) / s, lum by the given weights.
template <class Decode>
inline double scaled_pixel_by(const Decode& decode, const MergeInput& in, int j, double s,
                              int64_t i, double X[3],
                              const LuminanceWeights& lum = LuminanceWeights()) {
  double v[3];
  decode_pixel(decode, in.samples[j], i, v);
  X[0] = v[0] * s;
  X[1] = v[1] * s;
  X[2] = v[2] * s;
  return lum.of(X[0], X[1], X[2]) / s;
}

// The same with exposure j's own scale factor.
template <class Decode>
inline double scaled_pixel(const Decode& decode, const MergeInput& in, int j, int64_t i,
                           double X[3]) {
  return scaled_pixel_by(decode, in, j, in.scale[j], i, X);
}

// The exposure with the smallest value at pixel i of the maps (the first of
// equal values wins).
inline int best_exposure(const double* const* maps, int N, int64_t i) {
  int k = 0;
  double best = maps[0][i];
  for (int j = 1; j < N; ++j) {
    const double m = maps[j][i];
    if (m < best) {
      best = m;
      k = j;
    }
  }
  return k;
}

// best_exposure for the n pixels i0 .. i0 + n - 1, into k[0 .. n).
void best_exposures(const double* const* maps, int N, int64_t i0, int n, int32_t* k);

// The largest stored high byte h for the walk's band low: every triple of
// stored samples whose high bytes are all at most h has a decoded luminance
// (0.265 v0 + 0.67 v1) + 0.065 v2 of at most low; -1 where no byte is that
// dark. Each decoded value is at most the largest value of its high byte
// or of any smaller one, and the luminance's rounded products and sums never
// fall when an operand grows, so those largest values bound the luminance.
int walk_dark_high_byte(double low);

// Copies n floats to out, bypassing the caches where the processor can: the
// merges write a buffer far larger than the caches and never read it back.
void stream_floats(float* out, const float* from, int64_t n);

// The loop of the block-wise merges that write a side value a pixel: for
// blocks of up to `block` pixels, their progress lines (fixed_last false),
// then pixels(first, n), which stores pixels first .. first + n - 1 into out
// and returns their n side values. The side values of a stretch of blocks
// wait in the buffer beyond the stretch, which is written only later, and go
// to the stream in one write (the file system takes fewer, larger pieces);
// near the end, where too little of the buffer is left, block by block.
template <class Pixels>
void side_value_blocks(int64_t P, int block, float* out, FILE* side, FILE* progress,
                       Pixels&& pixels) {
  constexpr int64_t kStretch = int64_t{1} << 19;
  constexpr int64_t kLeastStretch = 1024;
  Progress bar(P, false, progress);
  SideStream stream(side);
  unsigned char* const buffer_bytes = reinterpret_cast<unsigned char*>(out);
  for (int64_t c0 = 0; c0 < P;) {
    // Room beyond a stretch of L pixels: 12 (P - c0 - L) bytes for its 8 L.
    const int64_t L = std::min(kStretch, (P - c0) * 3 / 5);
    const bool staged = side != nullptr && L >= kLeastStretch;
    const int64_t c1 = staged ? c0 + L : std::min<int64_t>(P, c0 + block);
    unsigned char* const stage = buffer_bytes + 12 * c1;
    for (int64_t first = c0; first < c1; first += block) {
      const int n = static_cast<int>(std::min<int64_t>(block, c1 - first));
      bar.through(first + n);
      const double* const values = pixels(first, n);
      if (staged) {
        std::memcpy(stage + 8 * (first - c0), values, 8 * static_cast<size_t>(n));
      } else {
        stream.write(values, n);
      }
    }
    if (staged) stream.write(stage, c1 - c0);
    c0 = c1;
  }
}

inline void store(float* out, int64_t i, const double X[3]) {
  out[3 * i] = static_cast<float>(X[0]);
  out[3 * i + 1] = static_cast<float>(X[1]);
  out[3 * i + 2] = static_cast<float>(X[2]);
}

// The pixel loop of every merge: nothing at all without exposures; else
// pixel(decode, i, stream) for i = 0 .. P - 1, each after its progress lines
// (Progress with fixed_last), stream writing the side stream.
template <class Decode, class Pixel>
void merge_pixels(const MergeInput& in, FILE* side, FILE* progress, bool fixed_last,
                  Pixel&& pixel) {
  if (in.count() == 0) return;
  const Decode decode;
  Progress bar(in.P, fixed_last, progress);
  SideStream stream(side);
  for (int64_t i = 0; i < in.P; ++i) {
    bar.at(i);
    pixel(decode, i, stream);
  }
}

}  // namespace merge_detail

// What a fallback of the selection takes from the darkest or brightest
// exposure: the exposure itself (its samples and scale factor), or only its
// scale factor, the chosen exposure's samples staying (the factor swap).
enum class Fallback { Exposure, ScaleOnly };

// Best-exposure selection: per pixel the exposure with the smallest map value
// (first wins); Y > high falls back to iDark, then a Y (as it now stands)
// < low to iBright. Stores X, writes Y to the side stream. With
// Fallback::ScaleOnly, Y keeps its value through a swap (up to rounding), so a
// pixel that took iDark's factor never takes iBright's.
template <class Decode>
void merge_select(const MergeInput& in, float* out, FILE* side, FILE* progress = stdout,
                  const SelectThresholds& th = SelectThresholds(),
                  Fallback fallback = Fallback::Exposure) {
  using namespace merge_detail;
  const int N = in.count();
  if (N == 0) return;
  const bool whole = fallback == Fallback::Exposure;
  using Loop = typename LoopDecode<Decode>::type;
  const Loop decode;
  const LuminanceWeights lum;
  // Blocks of pixels, each in passes without a branch on the data: the best
  // exposures, the chosen samples, X and Y, and only then the fallbacks.
  constexpr int kBlock = 1024;
  int32_t best[kBlock];
  double v[3][kBlock], s[kBlock], Ys[kBlock];
  float X32[3 * kBlock];
  side_value_blocks(in.P, kBlock, out, side, progress, [&](int64_t b, int n) {
    best_exposures(in.maps.data(), N, b, n, best);
    for (int t = 0; t < n; ++t) {
      const int k = best[t];
      const unsigned char* p = in.samples[k] + (b + t) * (3 * Loop::kSampleBytes);
      v[0][t] = decode.value(p);
      v[1][t] = decode.value(p + Loop::kSampleBytes);
      v[2][t] = decode.value(p + 2 * Loop::kSampleBytes);
      s[t] = in.scale[k];
    }
    for (int t = 0; t < n; ++t) {
      const double X0 = v[0][t] * s[t], X1 = v[1][t] * s[t], X2 = v[2][t] * s[t];
      v[0][t] = X0;
      v[1][t] = X1;
      v[2][t] = X2;
      Ys[t] = lum.of(X0, X1, X2) / s[t];
    }
    for (int t = 0; t < n; ++t) {
      double X[3] = {v[0][t], v[1][t], v[2][t]};
      double Y = Ys[t];
      if (Y > th.high || Y < th.low) {
        const int64_t i = b + t;
        const int k = best[t];
        if (Y > th.high)
          Y = scaled_pixel_by(decode, in, whole ? in.iDark : k, in.scale[in.iDark], i, X);
        if (Y < th.low)
          Y = scaled_pixel_by(decode, in, whole ? in.iBright : k, in.scale[in.iBright], i, X);
        Ys[t] = Y;
      }
      X32[3 * t] = static_cast<float>(X[0]);
      X32[3 * t + 1] = static_cast<float>(X[1]);
      X32[3 * t + 2] = static_cast<float>(X[2]);
    }
    stream_floats(out + 3 * b, X32, 3 * n);
    return Ys;
  });
}

namespace merge_detail {

// Blends pixels first .. first + m - 1 (m <= BlendBlock::kPixels) in block.
// Decode8 and Decode16Stored (the loops' decode of Decode16) are table
// decodes the block reads itself; other decodes fill its rows.
template <class Decode>
void blend_pixels(BlendBlock& block, const MergeInput& in, const Decode& decode, int64_t first,
                  int m) {
  constexpr int kBytes = Decode::kSampleBytes;
  if constexpr (std::is_same<Decode, Decode8>::value ||
                std::is_same<Decode, Decode16Stored>::value) {
    block.run_stored(in.samples.data(), kBytes, decode.table, first, m);
  } else {
    for (int j = 0; j < in.count(); ++j) {
      const unsigned char* s = in.samples[j] + first * (3 * kBytes);
      double* const v0 = block.samples(j, 0);
      double* const v1 = block.samples(j, 1);
      double* const v2 = block.samples(j, 2);
      for (int k = 0; k < m; ++k, s += 3 * kBytes) {
        v0[k] = decode.value(s);
        v1[k] = decode.value(s + kBytes);
        v2[k] = decode.value(s + 2 * kBytes);
      }
    }
    block.run(m);
  }
}

// Blends count pixels from first on into out, their side-stream values into
// Y[0 .. count - 1].
template <class Decode>
void blend_span(const MergeInput& in, const BlendBands& bands, int64_t first, int64_t count,
                float* out, double* Y) {
  const typename LoopDecode<Decode>::type decode;
  BlendBlock block(in.scale, in.iDark, in.iBright, bands);
  for (int64_t at = 0; at < count; at += BlendBlock::kPixels) {
    const int m = static_cast<int>(std::min<int64_t>(BlendBlock::kPixels, count - at));
    blend_pixels(block, in, decode, first + at, m);
    for (int k = 0; k < m; ++k) {
      const double X[3] = {block.mean(0)[k], block.mean(1)[k], block.mean(2)[k]};
      store(out, first + at + k, X);
      Y[at + k] = block.mean(3)[k];
    }
  }
}

}  // namespace merge_detail

// Logistic blend: every exposure's scaled colour joins the pixel's mean by the
// band of its luminance Yj, mixed with the brightest (band B) or darkest
// (band C) exposure's colour by the logistic weight, or replaced by the
// darkest's (band D). The luminances are blended alike into the side stream.
// A pixel where no exposure meets a band (only through luminances that are
// not numbers) gets 0 in the buffer and the side stream.
// Per pixel and exposure j this is blend_add of (Xj, Yj) with the partners
// (Xd, Yd) and (Xb, Yb), j ascending, the sums divided by the count;
// BlendBlock does it for a block of pixels at a time with the same bits, and
// the percentage lines, the buffer and the side stream follow pixel by pixel
// as in merge_pixels.
// With threads > 1, spans of pixels are blended on that many threads at once
// (the same bits), while this thread writes the side stream and the lines of
// the spans before, in order.
template <class Decode>
void merge_blend(const MergeInput& in, float* out, FILE* side, FILE* progress = stdout,
                 const BlendBands& bands = BlendBands(), int threads = 1) {
  using namespace merge_detail;
  const int N = in.count();
  if (N == 0) return;
  if (threads > 1) {
    Progress bar(in.P, false, progress);
    SideStream stream(side);
    constexpr int64_t kSpan = 256 * BlendBlock::kPixels;
    const int64_t round = kSpan * threads;
    std::vector<double> Y[2] = {std::vector<double>(round), std::vector<double>(round)};
    std::vector<std::thread> running;
    auto start = [&](int64_t first, double* Yr) {
      for (int t = 0; t < threads; ++t) {
        const int64_t from = first + t * kSpan;
        if (from >= in.P) break;
        const int64_t count = std::min(kSpan, in.P - from);
        double* const Yt = Yr + t * kSpan;
        // A thread that cannot be started (no resources, an address-space
        // limit) leaves its span to this thread: the same bits, only later.
        try {
          running.emplace_back([&in, &bands, from, count, out, Yt] {
            blend_span<Decode>(in, bands, from, count, out, Yt);
          });
        } catch (const std::system_error&) {
          blend_span<Decode>(in, bands, from, count, out, Yt);
        }
      }
    };
    start(0, Y[0].data());
    for (int64_t first = 0, r = 0; first < in.P; first += round, ++r) {
      for (std::thread& t : running) t.join();
      running.clear();
      if (first + round < in.P) start(first + round, Y[(r + 1) % 2].data());
      const double* const Yr = Y[r % 2].data();
      const int64_t count = std::min(round, in.P - first);
      for (int64_t k = 0; k < count; ++k) {
        bar.at(first + k);
        stream.put(Yr[k]);
      }
    }
    return;
  }
  const typename LoopDecode<Decode>::type decode;
  BlendBlock block(in.scale, in.iDark, in.iBright, bands);
  constexpr int kBlock = BlendBlock::kPixels;
  float X32[3 * kBlock];
  side_value_blocks(in.P, kBlock, out, side, progress, [&](int64_t first, int m) {
    blend_pixels(block, in, decode, first, m);
    const double* const red = block.mean(0);
    const double* const green = block.mean(1);
    const double* const blue = block.mean(2);
    for (int k = 0; k < m; ++k) {
      X32[3 * k] = static_cast<float>(red[k]);
      X32[3 * k + 1] = static_cast<float>(green[k]);
      X32[3 * k + 2] = static_cast<float>(blue[k]);
    }
    stream_floats(out + 3 * first, X32, 3 * m);
    return block.mean(3);
  });
}

// Threshold walk inside a given band (see walk_band). Per pixel, L the
// unscaled decoded luminance: inside the band in exposure r, take r; too dark
// (L <= low) walk from the darkest exposure towards the brightest and take
// the first inside the band, or the brightest when it is too dark as well;
// too bright (L >= high) walk from the brightest towards the darkest alike.
// A walk without a stop, or an L that is no number, takes r. Stores v * s.
template <class Decode>
void threshold_walk_in(const MergeInput& in, WalkBand band, float* out, FILE* progress = stdout) {
  using namespace merge_detail;
  const int N = in.count();
  if (N == 0) return;
  const WalkPlan plan = plan_walk(in);
  const double low = band.low, high = band.high;
  using Loop = typename LoopDecode<Decode>::type;
  const Loop decode;
  Progress bar(in.P, true, progress);
  // With the stored-order decode, an exposure whose three high bytes are all
  // at most dark_byte is too dark without a decode (walk_dark_high_byte).
  constexpr bool kStored = std::is_same<Loop, Decode16Stored>::value;
  const int dark_byte = kStored ? walk_dark_high_byte(low) : -1;
  // Blocks of pixels, for the progress lines and the streaming stores.
  constexpr int kBlock = 1024;
  const int r = plan.r;
  const int* const order = plan.order.data();
  float X32[3 * kBlock];
  for (int64_t b = 0; b < in.P; b += kBlock) {
    const int n = static_cast<int>(std::min<int64_t>(kBlock, in.P - b));
    bar.through(b + n);
    for (int t = 0; t < n; ++t) {
      const int64_t i = b + t;
      auto luminance = [&](int j, double v[3]) {
        decode_pixel(decode, in.samples[j], i, v);
        return (0.265 * v[0] + 0.67 * v[1]) + 0.065 * v[2];
      };
      double v[3], ve[3];
      const double L = luminance(r, v);
      // Where a walk comes to r, r's triple and luminance serve again.
      auto look = [&](int e) {
        if (e != r) return luminance(e, ve);
        std::copy(v, v + 3, ve);
        return L;
      };
      auto surely_dark = [&](int e) {
        if constexpr (kStored) {
          const unsigned char* p = in.samples[e] + i * (3 * Loop::kSampleBytes);
          return std::max(p[0], std::max(p[2], p[4])) <= dark_byte;
        }
        return false;
      };
      int pick = r;
      // Inside the band (low < L < high) neither walk starts.
      if (L <= low) {
        for (int k = 0; k < N; ++k) {
          // Too dark before the last position: the walk goes on.
          if (k < N - 1 && order[k] != r && surely_dark(order[k])) continue;
          const double Le = look(order[k]);
          if ((low < Le && Le < high) || (Le <= low && k == N - 1)) {
            pick = order[k];
            std::copy(ve, ve + 3, v);
            break;
          }
        }
      } else if (L >= high) {
        for (int k = N - 1; k >= 0; --k) {
          const double Le = look(order[k]);
          if ((low < Le && Le < high) || (Le >= high && k == 0)) {
            pick = order[k];
            std::copy(ve, ve + 3, v);
            break;
          }
        }
      }
      const double s = in.scale[pick];
      X32[3 * t] = static_cast<float>(v[0] * s);
      X32[3 * t + 1] = static_cast<float>(v[1] * s);
      X32[3 * t + 2] = static_cast<float>(v[2] * s);
    }
    stream_floats(out + 3 * b, X32, 3 * n);
  }
}

template <class Decode>
void threshold_walk(const MergeInput& in, double T, float* out, FILE* progress = stdout) {
  threshold_walk_in<Decode>(in, walk_band(T), out, progress);
}

// Threads for the blends of a program's run: the machine's processors, at
// most 16; 1 where they cannot be told.
int merge_threads();

// Merges a run by the mode word, tested in the order "False" (selection),
// "old_True" (walk with T), "True" (blend), with the given sample decode. Any
// other word merges nothing: no lines, nothing written, buffer untouched; the
// result is false.
template <class Decode>
bool merge_by_mode(const std::string& mode, const MergeInput& in, double T, float* buffer,
                   FILE* side, FILE* progress = stdout) {
  if (mode == "False") {
    merge_select<Decode>(in, buffer, side, progress);
  } else if (mode == "old_True") {
    threshold_walk<Decode>(in, T, buffer, progress);
  } else if (mode == "True") {
    merge_blend<Decode>(in, buffer, side, progress, BlendBands(), merge_threads());
  } else {
    return false;
  }
  return true;
}

// merge_by_mode<Decode16> of the pictures and maps of a 16-bit run.
bool merge_by_mode(const std::string& mode, const std::vector<PPMImage>& pictures,
                   const std::vector<BRTImage>& maps, const std::vector<double>& scale,
                   const std::vector<double>& ev, double T, float* buffer, FILE* side,
                   FILE* progress = stdout);

// Merges of the per-channel variants: the per-channel selection, which picks
// the best exposure separately for red, green, blue and luminance and joins
// them by a ratio, and the mid-grey weighted average of every exposure.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "assembly/reference/merge.h"

// The ratio q that brings the luminance exposure's triple to the scaled
// channels: their plain sum, or their luminance, over the luminance Y.
enum class ChannelRatio { Sum, Luminance };

namespace merge_detail {

// Decoded channel c of exposure j's pixel i.
template <class Decode>
inline double decode_channel(const Decode& decode, const MergeInput& in, int j, int64_t i,
                             int c) {
  return decode.value(in.samples[j] + (i * 3 + c) * Decode::kSampleBytes);
}

}  // namespace merge_detail

// Per-channel selection, per pixel i:
//   each channel c takes the exposure k_c with the smallest value in its own
//   map, X_c = factor_c[k_c] * v_c(k_c); with t = X_c / factor_c[k_c] (the
//   sample itself), t > high swaps in iDark's factor and t < low iBright's,
//   the sample staying k_c's (a factor of 0 makes t no number: no swap, 0);
//   the luminance takes the exposure with the smallest luminance-map value,
//   or iDark when its luminance Y > high, else iBright when Y < low, and then
//   its decoded triple v and Y are read again without a further test;
//   q = (X_R + X_G + X_B) / Y, or lum(X) / Y, and the pixel is q * v.
// Y goes to the side stream (a null file writes nothing). Reads the samples,
// the luminance and channel maps and the channel factors of the input (not
// its scale factors), and iDark and iBright.
template <class Decode>
void merge_channel_select(const MergeInput& in, ChannelRatio ratio, float* out, FILE* side,
                          FILE* progress = stdout,
                          const SelectThresholds& th = SelectThresholds()) {
  using namespace merge_detail;
  const std::vector<double>* const factors[3] = {&in.red, &in.green, &in.blue};
  const int N = in.count();
  const LuminanceWeights lum;
  merge_pixels<Decode>(
      in, side, progress, false, [&](const Decode& decode, int64_t i, SideStream& stream) {
        double X[3];
        for (int c = 0; c < 3; ++c) {
          const std::vector<double>& f = *factors[c];
          const int k = best_exposure(in.channel_maps[c].data(), N, i);
          const double v = decode_channel(decode, in, k, i, c);
          X[c] = f[k] * v;
          const double t = X[c] / f[k];
          if (t > th.high) X[c] = f[in.iDark] * v;
          if (t < th.low) X[c] = f[in.iBright] * v;
        }
        int kY = best_exposure(in.maps.data(), N, i);
        double v[3];
        decode_pixel(decode, in.samples[kY], i, v);
        double Y = lum.of(v[0], v[1], v[2]);
        const int fallback = Y > th.high ? in.iDark : Y < th.low ? in.iBright : kY;
        if (fallback != kY) {
          kY = fallback;
          decode_pixel(decode, in.samples[kY], i, v);
          Y = lum.of(v[0], v[1], v[2]);
        }
        const double scaled =
            ratio == ChannelRatio::Sum ? (X[0] + X[1]) + X[2] : lum.of(X[0], X[1], X[2]);
        const double q = scaled / Y;
        const double pixel[3] = {q * v[0], q * v[1], q * v[2]};
        store(out, i, pixel);
        stream.put(Y);
      });
}

// Luminance weights of the mid-grey weighted average: 0.26 for red.
constexpr LuminanceWeights kMidGreyWeights{0.26, 0.67, 0.065};

// Mid-grey weighted average: every exposure j joins pixel i with the weight
// u_j = 1 - |Y_j - 0.5| * 2, Y_j the luminance (by kMidGreyWeights) of its
// scaled triple over s_j: 1 at mid-grey, 0 at black and white. The pixel is
// sum(u_j X_j) / sum(u_j), the side stream gets sum(u_j Y_j) / sum(u_j). A
// pixel whose weights add up to 0 (black in every exposure) is black, with 0
// in the side stream. The last pixel's progress line is always "100%".
template <class Decode>
void merge_midgrey(const MergeInput& in, float* out, FILE* side, FILE* progress = stdout) {
  using namespace merge_detail;
  const int N = in.count();
  merge_pixels<Decode>(
      in, side, progress, true, [&](const Decode& decode, int64_t i, SideStream& stream) {
        double S[3] = {0.0, 0.0, 0.0};
        double SY = 0.0, Sw = 0.0;
        for (int j = 0; j < N; ++j) {
          double X[3];
          const double Y = scaled_pixel_by(decode, in, j, in.scale[j], i, X, kMidGreyWeights);
          const double u = 1 - std::fabs(Y - 0.5) * 2;
          Sw = Sw + u;
          for (int c = 0; c < 3; ++c) S[c] = S[c] + X[c] * u;
          SY = SY + Y * u;
        }
        if (Sw == 0.0) {
          const double zero[3] = {0.0, 0.0, 0.0};
          store(out, i, zero);
          stream.put(0.0);
          return;
        }
        const double c = 1 / Sw;
        const double pixel[3] = {c * S[0], c * S[1], c * S[2]};
        store(out, i, pixel);
        stream.put(c * SY);
      });
}

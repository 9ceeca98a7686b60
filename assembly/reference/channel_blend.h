// The per-channel logistic blend of the exposure-group programs: the four
// bands of merge_blend run separately on red, green, blue and luminance, each
// channel scaled by its own factor (MergeInput::red, green, blue).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "assembly/reference/blend_block.h"
#include "assembly/reference/merge.h"
#include "support/names.h"

// Per pixel and exposure j, v the decoded samples of j:
//   R = v_R red[j], and its partners v_R red[iDark] and v_R red[iBright] (the
//   samples stay j's, only the factor is the partner's); G and B alike;
//   Y = 0.265 R / red[j] + 0.67 G / green[j] + 0.065 B / blue[j], and Yd, Yb
//   the same of the partners with the partners' factors.
// Each of R, G, B and Y joins its own sum by its own band (blend_term), so a
// quantity that is no number (Y with a zero factor) adds nothing to its sum
// or count. The pixel is (SR / NR, SG / NG, SB / NB), SY / NY goes to the side
// stream; a quantity that met no band for any exposure gives 0.
namespace merge_detail {

// What a channel quantity adds to its sum for every stored value of one
// exposure and channel: a channel's quantity and partners depend on its own
// sample alone, so they are made once a value (the same bits as per pixel)
// and only the luminance is blended per pixel.
struct ChannelTerms {
  std::vector<double> add;             // term.of(x, xd, xb)
  std::vector<unsigned char> counted;  // its band is not None
};

template <class Decode>
ChannelTerms channel_terms(const Decode& decode, double f, double fd, double fb,
                           const BlendBands& bands, double s0, double s1) {
  ChannelTerms t;
  t.add.resize(Decode::kValues);
  t.counted.resize(Decode::kValues);
  for (int m = 0; m < Decode::kValues; ++m) {
    const double v = decode.table[m];
    const double x = v * f, xd = v * fd, xb = v * fb;
    const BandTerm term = blend_term(x, bands, s0, s1);
    t.counted[m] = term.band != Band::None;
    t.add[m] = term.of(x, xd, xb);
  }
  return t;
}

}  // namespace merge_detail

template <class Decode>
void merge_blend_channels(const MergeInput& in, float* out, FILE* side, FILE* progress = stdout,
                          const BlendBands& bands = BlendBands()) {
  using namespace merge_detail;
  if (in.count() == 0) return;
  const int N = in.count();
  const double s0 = logistic_s0(), s1 = logistic_s1();
  const int d = in.iDark, b = in.iBright;
  const double fd[3] = {in.red[d], in.green[d], in.blue[d]};
  const double fb[3] = {in.red[b], in.green[b], in.blue[b]};
  std::vector<ChannelTerms> terms;  // exposure j, channel c at 3 j + c
  {
    const Decode decode;
    for (int j = 0; j < N; ++j) {
      const double f[3] = {in.red[j], in.green[j], in.blue[j]};
      for (int c = 0; c < 3; ++c)
        terms.push_back(channel_terms(decode, f[c], fd[c], fb[c], bands, s0, s1));
    }
  }
  // The luminances blend in LuminanceBlock, a block of pixels at a time;
  // the channels' sums, made of the terms above, per pixel as they go in.
  std::vector<double> factors;
  for (int j = 0; j < N; ++j) {
    factors.push_back(in.red[j]);
    factors.push_back(in.green[j]);
    factors.push_back(in.blue[j]);
  }
  LuminanceBlock block(factors, d, b, bands);
  const Decode decode;
  Progress bar(in.P, false, progress);
  SideStream stream(side);
  double S[3][LuminanceBlock::kPixels];
  int n[3][LuminanceBlock::kPixels];
  for (int64_t first = 0; first < in.P; first += LuminanceBlock::kPixels) {
    const int m = static_cast<int>(std::min<int64_t>(LuminanceBlock::kPixels, in.P - first));
    // Exposure by exposure and channel by channel, so that one table of
    // terms serves the block at a time; every pixel's sums still take the
    // exposures in ascending order.
    for (int c = 0; c < 3; ++c) {
      std::fill(S[c], S[c] + m, 0.0);
      std::fill(n[c], n[c] + m, 0);
    }
    for (int j = 0; j < N; ++j) {
      const unsigned char* const s = in.samples[j] + first * (3 * Decode::kSampleBytes);
      for (int c = 0; c < 3; ++c) {
        const ChannelTerms& t = terms[3 * j + c];
        double* const v = block.samples(j, c);
        for (int k = 0; k < m; ++k) {
          const int x = Decode::index(s + (3 * k + c) * Decode::kSampleBytes);
          v[k] = decode.table[x];
          if (!t.counted[x]) continue;
          S[c][k] = t.add[x] + S[c][k];
          ++n[c][k];
        }
      }
    }
    for (int k = 0; k < m; ++k) {
      double X[3];
      for (int c = 0; c < 3; ++c) X[c] = n[c][k] == 0 ? 0.0 : S[c][k] / n[c][k];
      store(out, first + k, X);
    }
    block.run(m);
    for (int k = 0; k < m; ++k) {
      bar.at(first + k);
      stream.put(block.mean()[k]);
    }
  }
}

// The per-channel logistic blend of the exposure-group programs: the four
// bands of merge_blend run separately on red, green, blue and luminance, each
// channel scaled by its own factor (MergeInput::red, green, blue).
#pragma once

#include <cstdio>

#include "assembly/reference/merge.h"

// Per pixel and exposure j, v the decoded samples of j:
//   R = v_R red[j], and its partners v_R red[iDark] and v_R red[iBright] (the
//   samples stay j's, only the factor is the partner's); G and B alike;
//   Y = 0.265 R / red[j] + 0.67 G / green[j] + 0.065 B / blue[j], and Yd, Yb
//   the same of the partners with the partners' factors.
// Each of R, G, B and Y joins its own sum by its own band (blend_term), so a
// quantity that is no number (Y with a zero factor) adds nothing to its sum
// or count. The pixel is (SR / NR, SG / NG, SB / NB), SY / NY goes to the side
// stream; a quantity that met no band for any exposure gives 0.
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
  merge_pixels<Decode>(
      in, side, progress, false, [&](const Decode& decode, int64_t i, SideStream& stream) {
        double S[4] = {0.0, 0.0, 0.0, 0.0};
        int n[4] = {0, 0, 0, 0};
        for (int j = 0; j < N; ++j) {
          double v[3];
          decode_pixel(decode, in.samples[j], i, v);
          const double f[3] = {in.red[j], in.green[j], in.blue[j]};
          // Quantities 0..2 the channels, 3 the luminance; x the exposure's own,
          // xd and xb its dark and bright partners.
          double x[4], xd[4], xb[4];
          for (int c = 0; c < 3; ++c) {
            x[c] = v[c] * f[c];
            xd[c] = v[c] * fd[c];
            xb[c] = v[c] * fb[c];
          }
          x[3] = 0.265 * x[0] / f[0] + 0.67 * x[1] / f[1] + 0.065 * x[2] / f[2];
          xd[3] = 0.265 * xd[0] / fd[0] + 0.67 * xd[1] / fd[1] + 0.065 * xd[2] / fd[2];
          xb[3] = 0.265 * xb[0] / fb[0] + 0.67 * xb[1] / fb[1] + 0.065 * xb[2] / fb[2];
          for (int k = 0; k < 4; ++k) {
            const BandTerm term = blend_term(x[k], bands, s0, s1);
            if (term.band == Band::None) continue;
            S[k] = term.of(x[k], xd[k], xb[k]) + S[k];
            ++n[k];
          }
        }
        double X[3];
        for (int c = 0; c < 3; ++c) X[c] = n[c] == 0 ? 0.0 : S[c] / n[c];
        store(out, i, X);
        stream.put(n[3] == 0 ? 0.0 : S[3] / n[3]);
      });
}

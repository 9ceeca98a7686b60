// The lanes of BlendBlock::run, included once per build after
// lane_exp_core.h, inside the build's namespace (see there).

// The decoded samples of four pixels of exposure j from where they are
// stored, at byte offsets at[0..3] from the first (Bytes a sample; 2-byte
// samples by the stored order's value 256 s[0] + s[1]).
template <int Bytes>
LANE_INLINE void stored_quad(const unsigned char* p, const int at[4], const double* T, vd* v0,
                             vd* v1, vd* v2) {
  auto value = [&](int l, int c) {
    if (Bytes == 1) return T[p[at[l] + c]];
    const unsigned char* s = p + at[l] + 2 * c;
    return T[(s[0] << 8) | s[1]];
  };
  *v0 = vd{value(0, 0), value(1, 0), value(2, 0), value(3, 0)};
  *v1 = vd{value(0, 1), value(1, 1), value(2, 1), value(3, 1)};
  *v2 = vd{value(0, 2), value(1, 2), value(2, 2), value(3, 2)};
}

// The same for pixels k .. k + 3 of the block, lanes past its m pixels
// repeating its last.
template <int Bytes>
LANE_INLINE void stored_samples(const BlendBlockData& d, int j, int k, int m, vd* v0, vd* v1,
                                vd* v2) {
  const unsigned char* const p = d.samples[j] + (d.first + k) * (3 * Bytes);
  if (k + 4 <= m) {
    static constexpr int kAt[4] = {0, 3 * Bytes, 6 * Bytes, 9 * Bytes};
    stored_quad<Bytes>(p, kAt, d.decode, v0, v1, v2);
  } else {
    int at[4];
    for (int l = 0; l < 4; ++l) at[l] = (k + l < m ? l : m - 1 - k) * (3 * Bytes);
    stored_quad<Bytes>(p, at, d.decode, v0, v1, v2);
  }
}

// For the lane groups q < quads with lanes in band B or C (band[q], bits 4
// to 11), the logistic weights w = (1 / (exp(arg) + 1) - s0) / (s1 - s0) from
// the arguments in the row after w's: exp4 where it vouches for a lane,
// std::exp elsewhere (the lanes listed in redo, kPixels + 4 places, without a
// branch).
LANE_INLINE void logistic_weights(const unsigned short* band, double* w, double s0_,
                                  double s1_, const double* table, int* list, int quads) {
  constexpr int kPixels = BlendBlock::kPixels;
  // Lane l of a four-bit mask m (ascending, the rest 0), and the count.
  static constexpr unsigned char kLane[16][4] = {
      {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
      {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
      {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
  static constexpr unsigned char kCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  const vd one = splat(1.0), s0 = splat(s0_), width = splat(s1_ - s0_);
  const double* const arg = w + kPixels;
  int redo = 0;
  for (int q = 0; q < quads; ++q) {
    const int logistic = band[q] >> 4;
    if (logistic == 0) continue;
    const ExpLanes e = exp4(load(arg + 4 * q), table);
    store(w + 4 * q, e.s);
    const int missed = ~bits(e.ok) & (logistic | logistic >> 4) & 15;
    for (int l = 0; l < 4; ++l) list[redo + l] = 4 * q + kLane[missed][l];
    redo += kCount[missed];
  }
  for (int r = 0; r < redo; ++r) w[list[r]] = std::exp(arg[list[r]]);
  for (int q = 0; q < quads; ++q) {
    if (band[q] >> 4 == 0) continue;
    store(w + 4 * q, (one / (load(w + 4 * q) + one) - s0) / width);
  }
}

// The bands of four luminances Y as bits (A 0-3, B 4-7, C 8-11, as in
// blend_term's order of tests), and where B or C has lanes, the logistic's
// argument (5 - t in band B, t - 5 in band C) stored at arg.
LANE_INLINE int bands_and_argument(vd Y, const BlendBlockData& d, double* arg) {
  const vd zero = splat(0.0), five = splat(5.0), ten = splat(10.0);
  const vd lower = splat(d.lower), upper = splat(d.upper), top = splat(d.top);
  const vi inA = (lower <= Y) & (Y <= upper);
  const vi inB = ~inA & (zero <= Y) & (Y < lower);
  const vi inC = ~inA & ~inB & (upper < Y) & (Y <= top);
  const int bB = bits(inB), bC = bits(inC);
  if ((bB | bC) != 0) {
    const vd t = select(inB, fabs(Y - zero) * ten, fabs(Y - upper) * ten) /
                 select(inB, lower, splat(d.c_width));
    store(arg, select(inB, five - t, t - five));
  }
  return bits(inA) | bB << 4 | bC << 8;
}

// The passes over the block: (1) per exposure the scaled triple, the
// luminance, its band and the logistic's argument; (2) for bands B and C exp
// of it (std::exp for the lanes exp4 cannot vouch for) and the weight; (3)
// per four pixels the sums over the exposures in ascending order, and the
// means. Four pixels all in band A, B or C at an exposure take their band's
// term without selecting.
inline void blend_lanes(const BlendBlockData& data, int m) {
  const BlendBlockData d = data;  // a copy no store to the rows can change
  constexpr int kPixels = BlendBlock::kPixels, kQuads = kPixels / 4;
  constexpr int kAllA = 0x00f, kAllB = 0x0f0, kAllC = 0xf00;
  const int N = d.count;
  const int quads = (m + 3) / 4;
  const vd zero = splat(0.0), one = splat(1.0);
  const vd lower = splat(d.lower), upper = splat(d.upper), top = splat(d.top);
  const vd red = splat(kLuminanceRed), green = splat(kLuminanceGreen);
  const vd blue = splat(kLuminanceBlue);

  for (int j = 0; j < N; ++j) {
    double* const x0 = d.rows + 6 * j * kPixels;
    double* const x1 = x0 + kPixels;
    double* const x2 = x1 + kPixels;
    double* const y = x2 + kPixels;
    double* const arg = y + 2 * kPixels;
    unsigned short* const band = d.bands + j * kQuads;
    const vd s = splat(d.scale[j]);
    const double inverse = d.inverse[j];
    for (int q = 0; q < quads; ++q) {
      const int k = 4 * q;
      vd v0, v1, v2;
      if (d.sample_bytes == 2) {
        stored_samples<2>(d, j, k, m, &v0, &v1, &v2);
      } else if (d.sample_bytes == 1) {
        stored_samples<1>(d, j, k, m, &v0, &v1, &v2);
      } else {
        v0 = load(x0 + k);
        v1 = load(x1 + k);
        v2 = load(x2 + k);
      }
      const vd X0 = v0 * s, X1 = v1 * s, X2 = v2 * s;
      store(x0 + k, X0);
      store(x1 + k, X1);
      store(x2 + k, X2);
      const vd L = (red * X0 + green * X1) + blue * X2;
      const vd Y = inverse != 0.0 ? L * splat(inverse) : L / s;
      store(y + k, Y);
      band[q] = static_cast<unsigned short>(bands_and_argument(Y, d, arg + k));
    }
  }
  for (int j = 0; j < N; ++j)
    logistic_weights(d.bands + j * kQuads, d.rows + (6 * j + 4) * kPixels, d.s0, d.s1, d.table,
                     d.redo, quads);

  const double* const xd = d.rows + 6 * d.dark * kPixels;
  const double* const xb = d.rows + 6 * d.bright * kPixels;
  double* const mean = d.rows + 6 * N * kPixels;
  for (int q = 0; q < quads; ++q) {
    const int k = 4 * q;
    vd S[4] = {zero, zero, zero, zero};
    vd n = zero;
    for (int j = 0; j < N; ++j) {
      const double* const x = d.rows + 6 * j * kPixels + k;
      const vd wj = load(x + 4 * kPixels);
      const int band = d.bands[j * kQuads + q];
      if (band == kAllB) {
        const vd rest = one - wj;
        for (int c = 0; c < 4; ++c)
          S[c] = (rest * load(xb + c * kPixels + k) + wj * load(x + c * kPixels)) + S[c];
        n = n + one;
      } else if (band == kAllC) {
        const vd rest = one - wj;
        for (int c = 0; c < 4; ++c)
          S[c] = (wj * load(x + c * kPixels) + rest * load(xd + c * kPixels + k)) + S[c];
        n = n + one;
      } else if (band == kAllA) {
        for (int c = 0; c < 4; ++c) S[c] = load(x + c * kPixels) + S[c];
        n = n + one;
      } else {
        const vd Y = load(x + 3 * kPixels);
        const vi inA = (lower <= Y) & (Y <= upper);
        const vi inB = ~inA & (zero <= Y) & (Y < lower);
        const vi inC = ~inA & ~inB & (upper < Y) & (Y <= top);
        const vi inD = ~inA & ~inB & ~inC & (Y > top);
        const vi counted = inA | inB | inC | inD;
        const vd rest = one - wj;
        for (int c = 0; c < 4; ++c) {
          const vd xj = load(x + c * kPixels);
          const vd xjd = load(xd + c * kPixels + k);
          const vd termB = rest * load(xb + c * kPixels + k) + wj * xj;
          const vd termC = wj * xj + rest * xjd;
          const vd term = select(inA, xj, select(inB, termB, select(inC, termC, xjd)));
          S[c] = select(counted, term + S[c], S[c]);
        }
        n = select(counted, n + one, n);
      }
    }
    const vi none = n == zero;
    for (int c = 0; c < 4; ++c) store(mean + c * kPixels + k, select(none, zero, S[c] / n));
  }
}

// Luminance ((0.265 (v0 g0)) / g0 + (0.67 (v1 g1)) / g1) + (0.065 (v2 g2)) / g2
// of four lanes' samples with factors g, as merge_blend_channels forms it.
LANE_INLINE vd factor_luminance(vd v0, vd v1, vd v2, const double* g) {
  const vd g0 = splat(g[0]), g1 = splat(g[1]), g2 = splat(g[2]);
  return (splat(kLuminanceRed) * (v0 * g0) / g0 + splat(kLuminanceGreen) * (v1 * g1) / g1) +
         splat(kLuminanceBlue) * (v2 * g2) / g2;
}

// The lanes of LuminanceBlock::run: (1) per exposure Y, Yd, Yb, the band and
// the logistic's argument; (2) the weights; (3) per four pixels the sum of
// BandTerm::of(Y, Yd, Yb) over the exposures in ascending order, and the mean.
inline void luminance_lanes(const BlendBlockData& data, int m) {
  const BlendBlockData d = data;  // a copy no store to the rows can change
  constexpr int kPixels = BlendBlock::kPixels, kQuads = kPixels / 4;
  constexpr int kAllA = 0x00f, kAllB = 0x0f0, kAllC = 0xf00;
  const int N = d.count;
  const int quads = (m + 3) / 4;
  const vd zero = splat(0.0), one = splat(1.0);
  const vd lower = splat(d.lower), upper = splat(d.upper), top = splat(d.top);
  for (int j = 0; j < N; ++j) {
    double* const v = d.rows + 8 * j * kPixels;
    double* const y = v + 3 * kPixels;
    unsigned short* const band = d.bands + j * kQuads;
    for (int q = 0; q < quads; ++q) {
      const int k = 4 * q;
      const vd v0 = load(v + k), v1 = load(v + kPixels + k), v2 = load(v + 2 * kPixels + k);
      const vd Y = factor_luminance(v0, v1, v2, d.factors + 3 * j);
      store(y + k, Y);
      store(y + kPixels + k, factor_luminance(v0, v1, v2, d.dark_factors));
      store(y + 2 * kPixels + k, factor_luminance(v0, v1, v2, d.bright_factors));
      band[q] = static_cast<unsigned short>(bands_and_argument(Y, d, y + 4 * kPixels + k));
    }
  }
  for (int j = 0; j < N; ++j)
    logistic_weights(d.bands + j * kQuads, d.rows + (8 * j + 6) * kPixels, d.s0, d.s1, d.table,
                     d.redo, quads);
  double* const mean = d.rows + 8 * N * kPixels;
  for (int q = 0; q < quads; ++q) {
    const int k = 4 * q;
    vd S = zero, n = zero;
    for (int j = 0; j < N; ++j) {
      const double* const y = d.rows + (8 * j + 3) * kPixels + k;
      const vd Y = load(y), Yd = load(y + kPixels), Yb = load(y + 2 * kPixels);
      const vd w = load(y + 3 * kPixels);
      const int band = d.bands[j * kQuads + q];
      if (band == kAllB) {
        S = ((one - w) * Yb + w * Y) + S;
        n = n + one;
      } else if (band == kAllC) {
        S = (w * Y + (one - w) * Yd) + S;
        n = n + one;
      } else if (band == kAllA) {
        S = Y + S;
        n = n + one;
      } else {
        const vi inA = (lower <= Y) & (Y <= upper);
        const vi inB = ~inA & (zero <= Y) & (Y < lower);
        const vi inC = ~inA & ~inB & (upper < Y) & (Y <= top);
        const vi inD = ~inA & ~inB & ~inC & (Y > top);
        const vi counted = inA | inB | inC | inD;
        const vd termB = (one - w) * Yb + w * Y;
        const vd termC = w * Y + (one - w) * Yd;
        const vd term = select(inA, Y, select(inB, termB, select(inC, termC, Yd)));
        S = select(counted, term + S, S);
        n = select(counted, n + one, n);
      }
    }
    store(mean + k, select(n == zero, zero, S / n));
  }
}

// The per-channel logistic blend on one pixel of 8-bit samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "assembly/reference/channel_blend.h"

namespace {

struct Exposure {
  std::vector<unsigned char> rgb;  // one pixel
  double rank;
  double red, green, blue;
};

struct Blended {
  double X[3];
  double Y;  // the side stream's value
};

Blended blend(const std::vector<Exposure>& exposures) {
  MergeInput in;
  for (const Exposure& e : exposures) {
    in.samples.push_back(e.rgb.data());
    in.ev.push_back(e.rank);
    in.red.push_back(e.red);
    in.green.push_back(e.green);
    in.blue.push_back(e.blue);
  }
  find_dark_bright(in.ev, &in.iDark, &in.iBright);
  in.P = 1;
  float out[3] = {-1, -1, -1};
  FILE* side = std::tmpfile();
  FILE* quiet = std::tmpfile();
  merge_blend_channels<Decode8>(in, out, side, quiet);
  std::fflush(side);
  std::rewind(side);
  Blended b{{out[0], out[1], out[2]}, -1};
  EXPECT_EQ(std::fread(&b.Y, sizeof(double), 1, side), 1u);
  std::fclose(side);
  std::fclose(quiet);
  return b;
}

constexpr double kTolerance = 1e-6;  // the buffer holds floats

double luminance_of(double r, double g, double b) { return 0.265 * r + 0.67 * g + 0.065 * b; }

TEST(ChannelBlend, EachQuantityByItsOwnBand) {
  const double v100 = 100 / 255.0, v150 = 150 / 255.0;
  const double Y100 = luminance_of(v100, v100, v100);
  struct Case {
    const char* what;
    std::vector<Exposure> exposures;  // samples, rank, red, green, blue factor
    double X[3];
    double Y;
  };
  const std::vector<Case> cases = {
      {"factors 1: every channel the mean of its in-band values",
       {{{100, 100, 150}, 8, 1, 1, 1}, {{150, 150, 100}, 10, 1, 1, 1}},
       {(v100 + v150) / 2, (v100 + v150) / 2, (v150 + v100) / 2},
       (luminance_of(v150, v150, v100) + luminance_of(v100, v100, v150)) / 2},
      {"a zero red factor: red adds its bright partner, the luminance (0 / 0) nothing",
       {{{100, 100, 100}, 8, 1.5, 1, 1}, {{150, 150, 150}, 10, 0, 1, 1}},
       {(v150 * 1.5 + v100 * 1.5) / 2, (v100 + v150) / 2, (v100 + v150) / 2},
       Y100},
      {"equal ranks: exposure 0 is both partners",
       // Exposure 1's red, 1.0 * 0.96, lies in band D: v_R(1) * red[0].
       {{{100, 100, 100}, 5, 0.5, 1, 1}, {{255, 100, 100}, 5, 0.96, 1, 1}},
       {(1.0 * 0.5 + v100 * 0.5) / 2, v100, v100},
       (luminance_of(0.96 / 0.96, v100, v100) + Y100) / 2},
      {"quantities at exactly 0, 0.078 and 0.95",
       // Exposure 2: red 0 (band B, w = 0: its bright partner 1.0 * red[0]),
       // green 0.078 (band A, itself), blue 0.95 (band C with w of about
       // 4e-17: its dark partner 1.0 * blue[1]), luminance 0 / 0 (nothing).
       {{{100, 100, 100}, 8, 1, 1, 1},
        {{100, 100, 100}, 12, 1, 1, 0.5},
        {{255, 255, 255}, 10, 0, 0.078, 0.95}},
       {(1.0 + v100 + v100) / 3, (0.078 + v100 + v100) / 3, (0.5 + v100 * 0.5 + v100) / 3},
       (luminance_of(v100, v100, v100 * 0.5 / 0.5) + Y100) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Blended b = blend(c.exposures);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.X[k], c.X[k], kTolerance) << "channel " << k;
    EXPECT_NEAR(b.Y, c.Y, 1e-12);
  }
}

TEST(ChannelBlend, ALuminanceInNoBandGivesZero) {
  // Every factor 0: the luminance is 0 / 0 in every exposure and has no
  // count; red, green and blue join band B with their partners, 0 here.
  const Blended b = blend({{{100, 100, 100}, 1, 0, 0, 0}});
  EXPECT_EQ(b.Y, 0.0);
  for (double x : b.X) EXPECT_EQ(x, 0.0);
}

}  // namespace

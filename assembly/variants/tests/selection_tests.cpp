#include "assembly/variants/selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "assembly/reference/tests/merge_fixture.h"

namespace {

// A bracket for the per-channel selection: the fixture's bracket (pixels,
// luminance maps, exposure values) with each exposure's channel maps and
// channel factors.
struct ChannelExposure {
  Exposure e;
  Rgb factor = {1.0, 1.0, 1.0};
  std::array<std::vector<double>, 3> maps;  // empty: 0.5 everywhere
};

struct ChannelBracket {
  Bracket b;
  std::array<std::vector<std::vector<double>>, 3> maps;
  MergeInput in;
};

ChannelBracket make_channels(const std::vector<ChannelExposure>& exposures) {
  ChannelBracket cb;
  std::vector<Exposure> plain;
  for (const ChannelExposure& x : exposures) plain.push_back(x.e);
  cb.b = make_bracket(plain);
  for (int c = 0; c < 3; ++c) {
    for (const ChannelExposure& x : exposures)
      cb.maps[c].push_back(x.maps[c].empty() ? std::vector<double>(x.e.pixels.size(), 0.5)
                                             : x.maps[c]);
  }
  cb.in = cb.b.in;
  std::vector<double>* const factors[3] = {&cb.in.red, &cb.in.green, &cb.in.blue};
  for (int c = 0; c < 3; ++c) {
    for (size_t j = 0; j < exposures.size(); ++j) {
      cb.in.channel_maps[c].push_back(cb.maps[c][j].data());
      factors[c]->push_back(exposures[j].factor[c]);
    }
  }
  return cb;
}

Result channel_select(const MergeInput& in, ChannelRatio ratio) {
  return run_merge(in.P, [&](float* out, FILE* side, FILE* lines) {
    merge_channel_select<TableDecode>(in, ratio, out, side, lines);
  });
}

Result factor_swap(const MergeInput& in) {
  return run_merge(in.P, [&](float* out, FILE* side, FILE* lines) {
    merge_select<TableDecode>(in, out, side, lines, SelectThresholds(), Fallback::ScaleOnly);
  });
}

Result midgrey(const MergeInput& in) {
  return run_merge(in.P, [&](float* out, FILE* side, FILE* lines) {
    merge_midgrey<TableDecode>(in, out, side, lines);
  });
}

// ---------------------------------------------------------------------------
// Per-channel selection

TEST(ChannelSelect, EachChannelAndTheLuminanceChooseTheirOwnExposure) {
  // Red picks exposure 0, green exposure 1, blue ties (exposure 0 wins), the
  // luminance exposure 1. Exposure 1 is the darkest, 0 the brightest.
  ChannelExposure e0{{{{0.2, 0.3, 0.4}}, 1.0, 10.0, {0.4}}, {2.0, 3.0, 4.0}, {{{0.1}, {0.3}, {0.2}}}};
  ChannelExposure e1{{{{0.5, 0.6, 0.7}}, 1.0, 12.0, {0.1}}, {5.0, 6.0, 7.0}, {{{0.2}, {0.2}, {0.2}}}};
  const ChannelBracket cb = make_channels({e0, e1});
  const Rgb X = {2.0 * 0.2, 6.0 * 0.6, 4.0 * 0.4};
  const Rgb v = e1.e.pixels[0];
  const double Y = lum(v);
  struct Case {
    ChannelRatio ratio;
    double scaled;  // what q divides by Y
  };
  const Case cases[] = {{ChannelRatio::Sum, (X[0] + X[1]) + X[2]},
                        {ChannelRatio::Luminance, lum(X)}};
  for (const Case& c : cases) {
    const Result r = channel_select(cb.in, c.ratio);
    expect_pixel(r, 0, times(v, c.scaled / Y), c.ratio == ChannelRatio::Sum ? "sum" : "luminance");
    ASSERT_EQ(r.side.size(), 1u);
    EXPECT_EQ(r.side[0], Y);
  }
}

TEST(ChannelSelect, ChannelFallbacksSwapOnlyTheFactor) {
  // Exposures 0 (brightest, red factor 1.5), 1 (chosen, 2) and 2 (darkest, 3);
  // the red map picks exposure 1, whose red sample t is the case's. Green and
  // blue factors of 0 keep those channels out of q (0 / 0: no fallback, 0).
  struct Case {
    double t;
    double factor;  // the red factor that must apply
  };
  const Case cases[] = {
      {0.82, 2.0},  {std::nextafter(0.82, 1.0), 3.0}, {0.01, 2.0},
      {std::nextafter(0.01, 0.0), 1.5}, {0.5, 2.0},
  };
  for (const Case& c : cases) {
    const Rgb v = {c.t, 0.5, 0.5};
    ChannelExposure e0{{{{0.9, 0.9, 0.9}}, 1.0, 10.0, {0.4}}, {1.5, 0.0, 0.0}, {{{0.3}, {}, {}}}};
    ChannelExposure e1{{{v}, 1.0, 11.0, {0.1}}, {2.0, 0.0, 0.0}, {{{0.1}, {}, {}}}};
    ChannelExposure e2{{{{0.05, 0.05, 0.05}}, 1.0, 12.0, {0.4}}, {3.0, 0.0, 0.0}, {{{0.3}, {}, {}}}};
    const Result r = channel_select(make_channels({e0, e1, e2}).in, ChannelRatio::Sum);
    expect_pixel(r, 0, times(v, c.factor * c.t / lum(v)), "t = " + std::to_string(c.t));
  }
}

TEST(ChannelSelect, LuminanceFallbacksReadTheOtherExposureOnce) {
  // The luminance map picks exposure 1; 0 is the brightest, 2 the darkest.
  struct Case {
    double grey;  // exposure 1's grey value
    int taken;    // the exposure whose triple the pixel holds
    std::string what;
  };
  const double dark_grey = 0.005;  // below 0.01 in the darkest exposure too
  const Case cases[] = {
      {grey_for(0.82), 1, "Y exactly 0.82"},
      {grey_for(0.01), 1, "Y exactly 0.01"},
      {0.83, 2, "too bright: the darkest exposure, even though it is below 0.01 there"},
      {0.009, 0, "too dark: the brightest exposure"},
  };
  for (const Case& c : cases) {
    const std::vector<Rgb> pixels = {grey(0.7), grey(c.grey), grey(dark_grey)};
    std::vector<ChannelExposure> ex;
    for (int j = 0; j < 3; ++j)
      ex.push_back({{{pixels[j]}, 1.0, 10.0 + j, {j == 1 ? 0.1 : 0.4}}, {1.0, 1.0, 1.0}, {}});
    const Result r = channel_select(make_channels(ex).in, ChannelRatio::Sum);
    // All channel maps tie: every channel takes exposure 0's sample.
    const Rgb X = pixels[0];
    const Rgb v = pixels[c.taken];
    expect_pixel(r, 0, times(v, ((X[0] + X[1]) + X[2]) / lum(v)), c.what);
    EXPECT_EQ(r.side.at(0), lum(v)) << c.what;
  }
}

TEST(ChannelSelect, OneExposureStillScalesByTheRatioAndPrintsProgress) {
  std::vector<Rgb> pixels;
  for (int i = 0; i < 10; ++i) pixels.push_back({0.05 * i + 0.1, 0.3, 0.2});
  ChannelExposure e{{pixels, 1.0, 10.0, {}}, {2.0, 4.0, 8.0}, {}};
  const ChannelBracket cb = make_channels({e});
  const Result r = channel_select(cb.in, ChannelRatio::Luminance);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const Rgb& v = pixels[i];
    const Rgb X = {2.0 * v[0], 4.0 * v[1], 8.0 * v[2]};
    expect_pixel(r, i, times(v, lum(X) / lum(v)), "pixel " + std::to_string(i));
  }
  EXPECT_EQ(r.lines, "0%\n5%\n");
  EXPECT_EQ(r.side.size(), pixels.size());
}

TEST(ChannelSelect, WithoutASideStreamNothingIsWritten) {
  ChannelExposure e{{{grey(0.4)}, 1.0, 10.0, {}}, {1.0, 1.0, 1.0}, {}};
  const ChannelBracket cb = make_channels({e});
  std::vector<float> out(3, -1.0f);
  Sink lines;
  merge_channel_select<TableDecode>(cb.in, ChannelRatio::Luminance, out.data(), nullptr, lines.f);
  EXPECT_FLOAT_EQ(out[0], 0.4f);
}

// ---------------------------------------------------------------------------
// Factor-swap selection

TEST(FactorSwap, FallbacksKeepTheChosenSamplesAndTakeTheOtherScale) {
  // Exposure 1 is chosen by its map; 0 is the brightest (scale 0.25), 2 the
  // darkest (scale 4).
  struct Case {
    double grey;   // exposure 1's grey value
    double scale;  // the scale that must apply to it
    std::string what;
  };
  const Case cases[] = {
      {grey_for(0.82), 2.0, "Y exactly 0.82"},
      {grey_for(0.01), 2.0, "Y exactly 0.01"},
      {0.9, 4.0, "too bright: the darkest exposure's scale, never then the brightest's"},
      {0.005, 0.25, "too dark: the brightest exposure's scale"},
  };
  for (const Case& c : cases) {
    Bracket b = make_bracket({{{grey(0.3)}, 0.25, 10.0, {0.4}},
                              {{grey(c.grey)}, 2.0, 11.0, {0.1}},
                              {{grey(0.6)}, 4.0, 12.0, {0.4}}});
    const Result r = factor_swap(b.in);
    expect_pixel(r, 0, grey(c.grey * c.scale), c.what);
    EXPECT_DOUBLE_EQ(r.side.at(0), lum(grey(c.grey))) << c.what;
  }
}

TEST(FactorSwap, ZeroScaleGivesABlackPixelAndNoNumber) {
  Bracket b = make_bracket({{{grey(0.4)}, 0.0, 10.0, {0.1}}, {{grey(0.6)}, 2.0, 12.0, {0.4}}});
  const Result r = factor_swap(b.in);
  expect_pixel(r, 0, grey(0.0), "scale 0");
  EXPECT_TRUE(std::isnan(r.side.at(0)));
}

// ---------------------------------------------------------------------------
// Mid-grey weighted average

TEST(MidGrey, WeightsFallLinearlyFromMidGrey) {
  // Luminances (0.26 for red) 0.5 and 0.25: weights 1 and 0.5. Scales of
  // powers of two keep Y exact.
  const double a = grey_for(0.5, kMidGreyWeights), b = grey_for(0.25, kMidGreyWeights);
  Bracket br = make_bracket({{{grey(a)}, 2.0, 10.0, {}}, {{grey(b)}, 4.0, 12.0, {}}});
  const Result r = midgrey(br.in);
  const Rgb X1 = grey(2.0 * a), X2 = grey(4.0 * b);
  expect_pixel(r, 0, grey((X1[0] + 0.5 * X2[0]) / 1.5), "weights 1 and 0.5");
  EXPECT_DOUBLE_EQ(r.side.at(0), (0.5 + 0.5 * 0.25) / 1.5);
}

TEST(MidGrey, OneExposureKeepsItsColourAndItsLuminanceWithRedAt026) {
  const Rgb v = {0.6, 0.4, 0.2};
  Bracket br = make_bracket({{{v}, 3.0, 10.0, {}}});
  const Result r = midgrey(br.in);
  expect_pixel(r, 0, times(v, 3.0), "one exposure");
  EXPECT_NEAR(r.side.at(0), (0.26 * 0.6 + 0.67 * 0.4) + 0.065 * 0.2, 1e-15);
}

TEST(MidGrey, BlackInEveryExposureIsBlackAndTheLastLineIs100) {
  std::vector<Rgb> pixels(10, grey(0.0));
  pixels[3] = grey(0.5);
  Bracket br = make_bracket({{pixels, 1.0, 10.0, {}}, {pixels, 2.0, 12.0, {}}});
  const Result r = midgrey(br.in);
  expect_pixel(r, 0, grey(0.0), "black");
  EXPECT_EQ(r.side.at(0), 0.0);
  expect_pixel(r, 3, grey(0.5 * 1.5), "mid-grey in both: the mean of 0.5 and 1.0");
  EXPECT_EQ(r.lines, "0%\n100%\n");
}

}  // namespace

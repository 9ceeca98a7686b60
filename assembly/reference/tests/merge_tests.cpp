#include "assembly/reference/merge.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "assembly/reference/tests/merge_fixture.h"

namespace {

enum class Mode { Select, Blend, Walk };

// T reaches only the walk. The walk gets no side stream, so its Result has an empty side and
// side_bytes of 0, while the other two merges are expected to leave one double per pixel there.
Result run(Mode mode, const MergeInput& in, double T = 0.0) {
  return run_merge(in.P, [&](float* out, FILE* side, FILE* lines) {
    switch (mode) {
      case Mode::Select: merge_select<TableDecode>(in, out, side, lines); break;
      case Mode::Blend: merge_blend<TableDecode>(in, out, side, lines); break;
      case Mode::Walk: threshold_walk<TableDecode>(in, T, out, lines); break;
    }
  });
}

// ---------------------------------------------------------------------------

TEST(ScaleFactor, FollowsCalibrationExposureAndIso) {
  struct Case {
    double K, ev_j, ev_ref, iso_ref, iso_j, want;
  };
  // The wanted values follow K * 2^(ev_j - ev_ref) * iso_ref / iso_j. The first row gives 2 * 2^2
  // * 100/200 = 4, the third 3 * 2^-0.5 * 400/100.
  const Case cases[] = {
      {2.0, 12.0, 10.0, 100.0, 200.0, 4.0},          // two stops darker, twice the speed
      {1.0, 10.0, 10.0, 100.0, 100.0, 1.0},          // the reference exposure itself
      {3.0, 9.5, 10.0, 400.0, 100.0, 3.0 * 4.0 / std::sqrt(2.0)},  // half a stop brighter
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(scale_factor(c.K, c.ev_j, c.ev_ref, c.iso_ref, c.iso_j), c.want)
        << c.ev_j << " against " << c.ev_ref;
  EXPECT_TRUE(std::isinf(scale_factor(1.0, 10.0, 10.0, 100.0, 0.0)));  // flows on unchecked
}

TEST(FindDarkBright, LargestAndSmallestExposureValueFirstWins) {
  struct Case {
    std::vector<double> ev;
    int dark, bright;
  };
  // The darkest exposure has the largest value and the brightest the smallest. In the third row 7
  // stands at indices 1 and 2 and 3 at indices 0 and 3, so the first of each, 1 and 0, is wanted.
  const Case cases[] = {
      {{12.0, 10.0, 14.0}, 2, 1},
      {{5.0, 5.0, 5.0}, 0, 0},
      {{3.0, 7.0, 7.0, 3.0}, 1, 0},
      {{9.0, 1.0, 9.0, 1.0}, 0, 1},
      {{11.0}, 0, 0},
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting at -1, which is no valid index, shows that both results are written even for an
    // empty list, where 0 and 0 are expected.
    int dark = -1, bright = -1;
    find_dark_bright(c.ev, &dark, &bright);
    EXPECT_EQ(dark, c.dark) << ::testing::PrintToString(c.ev);
    EXPECT_EQ(bright, c.bright) << ::testing::PrintToString(c.ev);
  }
}

// ---------------------------------------------------------------------------
// Percentage lines

std::string progress_lines(int64_t P, bool fixed_last) {
  // Calls the printer once per pixel in rising order, as a merge does. With P = 0 there is no
  // call, and so no line.
  Sink sink;
  Progress bar(P, fixed_last, sink.f);
  for (int64_t i = 0; i < P; ++i) bar.at(i);
  return sink.text();
}

// Both ends are included, in steps of 5; the result is empty when from is above to.
std::string percent_lines(int from, int to) {
  std::string s;
  for (int p = from; p <= to; p += 5) s += std::to_string(p) + "%\n";
  return s;
}

TEST(Progress, PrintsTheLinesOfBothRules) {
  struct Case {
    int64_t P;
    bool walk;
    std::string want;
  };
  // A line comes when the whole percentage equals the next multiple of 5, and one more comes at
  // the last pixel, before that check. With P = 10 the percentages go 0, 10, 20, so 5 is never met
  // and the last pixel prints the waiting 5%. The walk's rule prints a fixed 100% there instead,
  // which is why P = 1 gives 100% ahead of 0%. With P = 30000000 the product i * 100 passes the
  // range of 32 bits.
  const Case cases[] = {
      {1, false, "0%\n0%\n"},
      {10, false, "0%\n5%\n"},
      {20, false, percent_lines(0, 90) + "95%\n95%\n"},
      {100, false, percent_lines(0, 100)},
      {30000000, false, percent_lines(0, 100)},
      {10, true, "0%\n100%\n"},
      {1, true, "100%\n0%\n"},
      {100, true, percent_lines(0, 100)},
      {0, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progress_lines(c.P, c.walk), c.want) << "P = " << c.P << (c.walk ? " (walk)" : "");
}

// The printer only looks at the pixels where a line can come; it must say
// exactly what checking both rules at every pixel says.
TEST(Progress, AgreesWithCheckingEveryPixel) {
  std::vector<int64_t> sizes;
  // Below 100 pixels the percentage jumps by more than one and can miss a multiple of 5; above 100
  // several pixels share a percentage. The range covers both sides of that border.
  for (int64_t P = 1; P <= 450; ++P) sizes.push_back(P);
  for (int64_t P : {999, 1001, 12345, 65537, 1000003}) sizes.push_back(P);
  for (int64_t P : sizes) {
    std::string want;
    // The next percentage to print. It moves on only when it is met exactly, so a multiple that is
    // jumped over holds it for the rest of the picture.
    int p = 0;
    for (int64_t i = 0; i < P; ++i) {
      // This check must stay ahead of the next one, which raises p. With P = 20 the last pixel
      // stands at 95 and both print 95%; in the other order the second line would be 100%.
      if (i == P - 1) want += std::to_string(p) + "%\n";
      if ((i * 100) / P == p) {
        want += std::to_string(p) + "%\n";
        p += 5;
      }
    }
    ASSERT_EQ(progress_lines(P, false), want) << "P = " << P;
  }
}

TEST(Progress, ThroughABlockSaysWhatEveryPixelSays) {
  for (int64_t P : {1, 2, 19, 20, 21, 100, 1023, 1025, 12345}) {
    for (bool fixed_last : {false, true}) {
      const std::string want = progress_lines(P, fixed_last);
      for (int64_t block : {int64_t{1}, int64_t{3}, int64_t{1024}, P, P + 7}) {
        Sink sink;
        Progress bar(P, fixed_last, sink.f);
        for (int64_t b = 0; b < P; b += block) bar.through(std::min(P, b + block));
        bar.through(P);  // again at the end: nothing more
        EXPECT_EQ(sink.text(), want) << "P = " << P << ", blocks of " << block;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Best-exposure selection

TEST(Select, TakesTheBestMappedExposureAndItsFallbacks) {
  // Exposure 0 mid (EV 10), 1 darkest (EV 12), 2 brightest (EV 8). Each
  // exposure has its own scale factor, so the output names its source.
  const double high = grey_for(0.82), low = grey_for(0.01);
  // One pixel as the three exposures see it, the map value of each, and the index of the exposure
  // whose colour must come out.
  struct Case {
    const char* what;
    Rgb e0, e1, e2;
    std::array<double, 3> map;
    int want;
  };
  // The smallest map value picks an exposure first, and only then does its luminance decide on a
  // fallback. In the row that goes on to the brightest, 0.9 is above 0.82 and leads to exposure 1,
  // whose 0.005 is below 0.01 and leads to exposure 2. The dark fallback is not tested against
  // 0.82 again, so 0.95 stays.
  const Case cases[] = {
      {"smallest map value", grey(0.3), grey(0.4), grey(0.5), {0.2, 0.1, 0.3}, 1},
      {"equal map values: lower index", grey(0.3), grey(0.4), grey(0.5), {0.2, 0.1, 0.1}, 1},
      {"exactly 0.82 stays", grey(high), grey(0.4), grey(0.5), {0.1, 0.2, 0.3}, 0},
      {"above 0.82 takes the darkest", grey(0.8201), grey(0.4), grey(0.5), {0.1, 0.2, 0.3}, 1},
      {"exactly 0.01 stays", grey(low), grey(0.4), grey(0.5), {0.1, 0.2, 0.3}, 0},
      {"below 0.01 takes the brightest", grey(0.0099), grey(0.4), grey(0.5), {0.1, 0.2, 0.3}, 2},
      {"dark fallback below 0.01 goes on to the brightest", grey(0.9), grey(0.005), grey(0.5),
       {0.1, 0.2, 0.3}, 2},
      {"dark fallback above 0.82 stays there", grey(0.9), grey(0.95), grey(0.5), {0.1, 0.2, 0.3},
       1},
      {"the luminance decides, not one channel", {0.0, 0.99, 0.0}, grey(0.4), grey(0.5),
       {0.1, 0.2, 0.3}, 0},
  };
  // Powers of two scale a double without rounding, and as the three differ, a colour taken from
  // one exposure but scaled by another's factor shows up.
  const double scale[3] = {1.0, 8.0, 0.25};
  for (const Case& c : cases) {
    Bracket b = make_bracket({{{c.e0}, scale[0], 10.0, {c.map[0]}},
                              {{c.e1}, scale[1], 12.0, {c.map[1]}},
                              {{c.e2}, scale[2], 8.0, {c.map[2]}}});
    const Result r = run(Mode::Select, b.in);
    const Rgb src[3] = {c.e0, c.e1, c.e2};
    expect_pixel(r, 0, times(src[c.want], scale[c.want]), c.what);
    ASSERT_EQ(r.side.size(), 1u);
    // The side stream holds the luminance of the chosen exposure before scaling, so the factor
    // must not appear here.
    EXPECT_NEAR(r.side[0], lum(src[c.want]), 1e-15) << c.what;
  }
}

// The only exposure is both the darkest and the brightest, so pixels at 0.0 and 1.0, outside the
// limits 0.01 and 0.82, can still only give their own colour.
TEST(Select, SingleExposureNeverFallsBack) {
  Bracket b = make_bracket({{{grey(0.0), grey(0.5), grey(1.0)}, 3.0, 10.0, {}}});
  const Result r = run(Mode::Select, b.in);
  for (size_t i = 0; i < 3; ++i) expect_pixel(r, i, times(grey(0.5 * i), 3.0), "pixel");
  EXPECT_EQ(r.side_bytes, 3u * 8u);
  // Three pixels stand at 0, 33 and 66 percent, so 5 is never met and the last pixel prints it.
  EXPECT_EQ(r.lines, "0%\n5%\n");
}

// The 16-bit decode as the pictures store it, with the scale factor applied
// to the samples and taken out of the luminance again.
TEST(Select, DecodesStoredSixteenBitSamples) {
  // Pixel 0: both exposures 0x80 0x00 in every sample; pixel 1: 0x00 0xFF.
  std::vector<unsigned char> a = {128, 0, 128, 0, 128, 0, 0, 255, 0, 255, 0, 255};
  std::vector<unsigned char> bright = {255, 255, 255, 255, 255, 255, 10, 0, 20, 0, 30, 0};
  std::vector<double> map_a = {0.1, 0.1}, map_bright = {0.2, 0.2};
  MergeInput in;
  // The input holds bare pointers into the vectors above, which must live until the merge is done.
  in.samples = {a.data(), bright.data()};
  in.maps = {map_a.data(), map_bright.data()};
  in.scale = {2.0, 0.5};
  in.ev = {12.0, 8.0};
  // The fallback indices have to be set before the merge. Here exposure 0 is the darkest and
  // exposure 1 the brightest, which is where pixel 1 must go.
  find_dark_bright(in.ev, &in.iDark, &in.iBright);
  in.P = 2;
  std::vector<float> out(6);
  Sink side, lines;
  merge_select<Decode16>(in, out.data(), side.f, lines.f);
  const double v = (128 / 255.0) * kSampleStep + 128 / 255.0;  // about 0.5019685
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], static_cast<float>(v * 2.0));
  // Pixel 1 of exposure 0 decodes to 0.0039216 < 0.01: the brightest takes it.
  const int m[3] = {10, 20, 30};
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(out[3 + c], static_cast<float>(((m[c] / 255.0) * kSampleStep +
                                              m[c] / 255.0) * 0.5));
  const std::vector<double> Y = side.doubles();
  ASSERT_EQ(Y.size(), 2u);
  // The pixel was scaled by 2, yet the side value is the plain v.
  EXPECT_NEAR(Y[0], v, 1e-15);
}

// Deterministic 32-bit values (Marsaglia's xorshift32).
struct Bits {
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// A 16-bit bracket of random samples (the stored high byte uniform up to
// top[j], 255 by default, so that luminances spread over 0 .. 1 and every
// fallback and walk occurs) and maps of a few levels, so that equal values
// are common.
struct RandomBracket {
  std::vector<std::vector<unsigned char>> samples;
  std::vector<std::vector<double>> maps;
  MergeInput in;
  RandomBracket(int64_t P, const std::vector<double>& scale, const std::vector<double>& ev,
                uint32_t seed, const std::vector<int>& top = {}) {
    Bits bits{seed};
    const size_t N = scale.size();
    samples.assign(N, std::vector<unsigned char>(6 * static_cast<size_t>(P)));
    maps.assign(N, std::vector<double>(static_cast<size_t>(P)));
    for (size_t j = 0; j < N; ++j) {
      const uint32_t high = top.empty() ? 256 : top[j] + 1;
      for (size_t k = 0; k < samples[j].size(); ++k) {
        const uint32_t x = bits.next();
        samples[j][k] = static_cast<unsigned char>(k % 2 == 0 ? (x >> 8) % high : x >> 24);
      }
      for (double& m : maps[j]) m = (bits.next() >> 28) / 32.0;
      in.samples.push_back(samples[j].data());
      in.maps.push_back(maps[j].data());
    }
    in.scale = scale;
    in.ev = ev;
    find_dark_bright(ev, &in.iDark, &in.iBright);
    in.P = P;
  }
};

TEST(SampleDecode, StoredOrderTableHoldsTheDecodesOwnBits) {
  const Decode16 decode;
  const Decode16Stored stored;
  for (int m = 0; m < 65536; ++m) {
    const unsigned char s[2] = {static_cast<unsigned char>(m >> 8),
                                static_cast<unsigned char>(m & 255)};
    const double a = decode.value(s), b = stored.value(s), c = sample_decode(s);
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "samples " << int{s[0]} << ", " << int{s[1]};
    ASSERT_EQ(std::memcmp(&a, &c, sizeof a), 0) << "samples " << int{s[0]} << ", " << int{s[1]};
  }
}

// Eight pixels a vector step and the last ones alone: every pixel of the run
// holds the case, so each lane and the remainder must give its answer.
TEST(Select, BestExposuresOfARunAsOfOnePixel) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<double> values;  // map j's value at every pixel
    int want;
  };
  const Case cases[] = {
      {"the smallest", {0.3, 0.1, 0.2}, 1},
      {"equal values: the first", {0.2, 0.1, 0.1}, 1},
      {"all equal", {0.4, 0.4, 0.4, 0.4, 0.4}, 0},
      {"no number at map 0 is never replaced", {nan, 0.1, 0.0}, 0},
      {"no number later never wins", {0.3, nan, 0.2}, 2},
      {"no number last", {0.3, 0.1, nan}, 1},
      {"-0 after +0 is equal, not smaller", {0.0, -0.0}, 0},
      {"infinity loses", {inf, 0.5}, 1},
      {"one map", {0.7}, 0},
      {"the last of nine", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.1}, 8},
  };
  constexpr int kFrom = 3, kCount = 29;  // three vector steps and five alone
  for (const Case& c : cases) {
    std::vector<std::vector<double>> maps;
    std::vector<const double*> pointers;
    for (double v : c.values) maps.emplace_back(kFrom + kCount, v);
    for (const auto& m : maps) pointers.push_back(m.data());
    const int N = static_cast<int>(pointers.size());
    std::vector<int32_t> k(kCount, -1);
    merge_detail::best_exposures(pointers.data(), N, kFrom, kCount, k.data());
    for (int t = 0; t < kCount; ++t) {
      EXPECT_EQ(k[t], c.want) << c.what << ", pixel " << t;
      EXPECT_EQ(merge_detail::best_exposure(pointers.data(), N, kFrom + t), c.want) << c.what;
    }
  }
  // Lanes that differ: maps of a few levels with values that are no number
  // scattered in, against best_exposure pixel by pixel.
  Bits bits{12345u};
  const int N = 5, P = 1000;
  std::vector<std::vector<double>> maps(N, std::vector<double>(P));
  std::vector<const double*> pointers;
  for (auto& m : maps) {
    for (double& v : m) {
      const uint32_t x = bits.next();
      v = x % 17 == 0 ? nan : (x >> 29) / 8.0;
    }
    pointers.push_back(m.data());
  }
  std::vector<int32_t> k(P);
  merge_detail::best_exposures(pointers.data(), N, 0, P, k.data());
  for (int i = 0; i < P; ++i)
    ASSERT_EQ(k[i], merge_detail::best_exposure(pointers.data(), N, i)) << "pixel " << i;
}

// The selection pixel by pixel as its description reads.
Result select_by_pixel(const MergeInput& in, Fallback fallback) {
  using namespace merge_detail;
  const Decode16 decode;
  const SelectThresholds th;
  const bool whole = fallback == Fallback::Exposure;
  Result r;
  for (int64_t i = 0; i < in.P; ++i) {
    const int k = best_exposure(in.maps.data(), in.count(), i);
    double X[3];
    double Y = scaled_pixel(decode, in, k, i, X);
    if (Y > th.high) Y = scaled_pixel_by(decode, in, whole ? in.iDark : k, in.scale[in.iDark], i, X);
    if (Y < th.low)
      Y = scaled_pixel_by(decode, in, whole ? in.iBright : k, in.scale[in.iBright], i, X);
    r.side.push_back(Y);
    for (double x : X) r.out.push_back(static_cast<float>(x));
  }
  r.lines = progress_lines(in.P, false);
  return r;
}

// More pixels than one stretch of side values holds, a count that is no
// multiple of the block, both kinds of fallback; with a side stream, without
// one, and into a buffer that starts off the 16-byte grid.
TEST(Select, BlocksAndStretchesGiveThePixelByPixelResult) {
  const int64_t P = 1100007;
  const RandomBracket b(P, {1.0, 4.0, 0.25}, {10.0, 12.0, 8.0}, 2463534242u);
  for (Fallback fallback : {Fallback::Exposure, Fallback::ScaleOnly}) {
    const Result want = select_by_pixel(b.in, fallback);
    const char* what = fallback == Fallback::Exposure ? "whole exposure" : "scale only";
    const Result got = run_merge(P, [&](float* out, FILE* side, FILE* lines) {
      merge_select<Decode16>(b.in, out, side, lines, SelectThresholds(), fallback);
    });
    EXPECT_TRUE(same_bits(got.out, want.out)) << what;
    EXPECT_TRUE(same_bits(got.side, want.side)) << what;
    EXPECT_EQ(got.lines, want.lines) << what;

    std::vector<float> shifted(3 * P + 1);
    Sink lines;
    merge_select<Decode16>(b.in, shifted.data() + 1, nullptr, lines.f, SelectThresholds(),
                           fallback);
    shifted.erase(shifted.begin());
    EXPECT_TRUE(same_bits(shifted, want.out)) << what << ", no side stream, shifted buffer";
    EXPECT_EQ(lines.text(), want.lines) << what;
  }
}

// ---------------------------------------------------------------------------
// Logistic blend

TEST(Blend, LogisticWeights) {
  const BlendBands b;
  const double s0 = logistic_s0(), s1 = logistic_s1();
  EXPECT_NEAR(s0, 0.0066929, 1e-7);
  EXPECT_NEAR(s1, 0.9933071, 1e-7);
  struct Case {
    double Y;
    bool low_band;
    double w, tolerance;
  };
  // The weights are a logistic curve stretched to run from exactly 0 to 1 across its band, by
  // taking off s0 and dividing by s1 - s0. At 0.0195, a quarter of the way to 0.078, the curve
  // stands at 1 / (1 + e^2.5) = 0.0759, and (0.0759 - 0.0067) / 0.9866 = 0.0701. The midpoints
  // 0.039 and 0.865 give 0.5.
  const Case cases[] = {
      {0.0, true, 0.0, 0.0},       {0.0195, true, 0.0701, 1e-4}, {0.039, true, 0.5, 1e-12},
      {0.078, true, 1.0, 1e-15},   {0.78, false, 1.0, 1e-15},    {0.82, false, 0.9397, 1e-4},
      {0.865, false, 0.5, 1e-12},  {0.95, false, 0.0, 1e-16},
  };
  for (const Case& c : cases) {
    const double w = c.low_band ? blend_weight_low(c.Y, b, s0, s1)
                                : blend_weight_high(c.Y, b, s0, s1);
    EXPECT_NEAR(w, c.w, c.tolerance) << "Y = " << c.Y;
  }
}

// Exposure 0 (EV 10) carries the luminance under test; exposure 1 is the
// darkest (EV 12, colour 0.3) and exposure 2 the brightest (EV 8, colour 0.5),
// both in band A. Every band counts the exposure once, so a luminance that
// slipped between two bands would change the mean.
TEST(Blend, BandsAndTheirEdges) {
  const double s0 = logistic_s0(), s1 = logistic_s1();
  const BlendBands b;
  const double dark = 0.3, bright = 0.5;
  // In the low band the exposure keeps the share w of its own value and the brightest exposure
  // fills the rest, so at 0 the partner supplies everything.
  auto low_mix = [&](double y) {
    const double w = blend_weight_low(y, b, s0, s1);
    return (1 - w) * bright + w * y;
  };
  // In the high band the weight falls as the luminance rises, and the darkest exposure fills the
  // rest.
  auto high_mix = [&](double y) {
    const double w = blend_weight_high(y, b, s0, s1);
    return w * y + (1 - w) * dark;
  };
  // The contribution is what exposure 0 adds to the sum of three before the division.
  struct Case {
    const char* what;
    double y;
    double contribution;
  };
  const Case cases[] = {
      {"band A at its lower edge 0.078", grey_for(0.078), grey_for(0.078)},
      {"band A inside", 0.4, 0.4},
      {"0.78 joins band A", grey_for(0.78), grey_for(0.78)},
      {"band B at 0: weight 0, all bright partner", 0.0, bright},
      {"band B at 0.0195", 0.0195, low_mix(0.0195)},
      {"band C at 0.82", 0.82, high_mix(0.82)},
      {"band C at its top edge 0.95", grey_for(0.95), high_mix(grey_for(0.95))},
      {"band D takes the darkest", 0.99, dark},
  };
  for (const Case& c : cases) {
    Bracket br = make_bracket({{{grey(c.y)}, 1.0, 10.0, {}},
                               {{grey(dark)}, 1.0, 12.0, {}},
                               {{grey(bright)}, 1.0, 8.0, {}}});
    const Result r = run(Mode::Blend, br.in);
    // The other two exposures add their own values unchanged. For y = 0.99 the mean is (0.3 + 0.3
    // + 0.5) / 3, about 0.367.
    const double want = (c.contribution + dark + bright) / 3;
    expect_pixel(r, 0, grey(want), c.what);
    ASSERT_EQ(r.side.size(), 1u);
    EXPECT_NEAR(r.side[0], want, 1e-12) << c.what;
  }
  // The examples of the weights, seen through the merged pixel.
  EXPECT_NEAR(low_mix(0.0195), (1 - 0.0701) * bright + 0.0701 * 0.0195, 1e-4);
  EXPECT_NEAR(high_mix(0.82), 0.9397 * 0.82 + (1 - 0.9397) * dark, 1e-4);
}

TEST(Blend, PartnersAreScaledByTheirOwnFactors) {
  // Band B at Y = 0 of exposure 0 takes the brightest exposure's scaled
  // colour; band D of exposure 1 the darkest's.
  Bracket br = make_bracket({{{grey(0.0)}, 1.0, 10.0, {}},
                             {{grey(0.97)}, 4.0, 12.0, {}},
                             {{grey(0.5)}, 0.5, 8.0, {}}});
  const Result r = run(Mode::Blend, br.in);
  // Exposure 0 adds the brightest's 0.5 times that exposure's factor 0.5, not its own 1.0.
  // Exposure 1 is itself the darkest, so it adds 0.97 * 4. The sum 0.25 + 3.88 + 0.25 over 3 is
  // 1.46.
  const double want = (0.5 * 0.5 + 0.97 * 4.0 + 0.5 * 0.5) / 3;
  expect_pixel(r, 0, grey(want), "scaled partners");
  // The luminances are averaged without the factors, with the same partners standing in.
  EXPECT_NEAR(r.side[0], (0.5 + 0.97 + 0.5) / 3, 1e-12);
}

TEST(Blend, SingleExposureKeepsItsColourInEveryBand) {
  // Values for every band: 0.0 and 0.03 lie in B, 0.5 in A, 0.85 in C and 0.99 in D. The partner
  // is the exposure itself, so w * y + (1 - w) * y gives y back whatever the weight.
  const std::vector<Rgb> pixels = {grey(0.0), grey(0.03), grey(0.5), grey(0.85), grey(0.99)};
  Bracket br = make_bracket({{pixels, 2.0, 10.0, {}}});
  const Result r = run(Mode::Blend, br.in);
  for (size_t i = 0; i < pixels.size(); ++i) {
    expect_pixel(r, i, times(pixels[i], 2.0), "pixel " + std::to_string(i));
    EXPECT_NEAR(r.side[i], lum(pixels[i]), 1e-15);
  }
  EXPECT_EQ(r.side_bytes, pixels.size() * 8);
}

TEST(Blend, ExposureMeetingNoBandAddsNothing) {
  // A scale factor that is no number gives a luminance that meets no band:
  // the mean is over the other exposures, and with none left it is 0.
  Bracket three = make_bracket({{{grey(0.5)}, std::nan(""), 10.0, {}},
                                {{grey(0.3)}, 1.0, 12.0, {}},
                                {{grey(0.6)}, 1.0, 8.0, {}}});
  // Every comparison with a NaN is false, so exposure 0 must be left out of both the sum and the
  // count: (0.3 + 0.6) / 2 = 0.45, not 0.9 / 3.
  const Result r3 = run(Mode::Blend, three.in);
  expect_pixel(r3, 0, grey(0.45), "mean of the two others");
  EXPECT_NEAR(r3.side[0], 0.45, 1e-12);

  Bracket one = make_bracket({{{grey(0.5), grey(0.4)}, std::nan(""), 10.0, {}}});
  const Result r1 = run(Mode::Blend, one.in);
  for (size_t i = 0; i < 2; ++i) expect_pixel(r1, i, grey(0.0), "no band at all");
  // With a count of 0 the result has to be a plain 0; dividing 0 by 0 would spread NaN into the
  // picture and the side stream.
  EXPECT_EQ(r1.side, (std::vector<double>{0.0, 0.0}));
}

// ---------------------------------------------------------------------------
// Threshold walk

TEST(Walk, BandFromThreshold) {
  struct Case {
    double T, low, high;
  };
  // The rows fit low = 0.005 + T / 200 and high = 0.99 - T / 100. The band narrows from both ends,
  // and by T = 70 low has passed high.
  const Case cases[] = {{0.0, 0.005, 0.99}, {10.0, 0.055, 0.89}, {70.0, 0.355, 0.29}};
  for (const Case& c : cases) {
    const WalkBand band = walk_band(c.T);
    EXPECT_NEAR(band.low, c.low, 1e-15) << "T = " << c.T;
    EXPECT_NEAR(band.high, c.high, 1e-15) << "T = " << c.T;
  }
  // Exact equality matters at T = 0, because the walk tests place pixels precisely on these two
  // limits.
  EXPECT_EQ(walk_band(0.0).low, 0.005);
  EXPECT_EQ(walk_band(0.0).high, 0.99);
}

TEST(Walk, PlanTakesTheBestTotalAndWalksByExposureValue) {
  struct Case {
    std::vector<double> ev;
    std::vector<std::vector<double>> maps;
    int r;
    std::vector<int> order;
  };
  const Case cases[] = {
      {{10, 12, 8}, {{0.1, 0.2}, {0.3, 0.3}, {0.2, 0.2}}, 0, {1, 0, 2}},
      {{10, 12, 8}, {{0.4, 0.2}, {0.3, 0.3}, {0.2, 0.1}}, 2, {1, 0, 2}},
      {{10, 12, 8}, {{0.3, 0.3}, {0.4, 0.2}, {0.2, 0.4}}, 0, {1, 0, 2}},  // equal totals
      {{8, 8, 12}, {{0.1, 0.1}, {0.1, 0.1}, {0.1, 0.1}}, 0, {2, 0, 0}},   // equal EVs
      {{7}, {{0.5, 0.5}}, 0, {0}},
      // More exposures than are summed side by side: the best in the last
      // group, and a tie across groups (the first wins).
      {{1, 2, 3, 4, 5, 6},
       {{0.5, 0.5}, {0.4, 0.4}, {0.6, 0.6}, {0.3, 0.3}, {0.2, 0.2}, {0.1, 0.1}}, 5, {5, 4, 3, 2, 1, 0}},
      {{1, 2, 3, 4, 5, 6},
       {{0.5, 0.5}, {0.1, 0.1}, {0.6, 0.6}, {0.3, 0.3}, {0.2, 0.2}, {0.1, 0.1}}, 1, {5, 4, 3, 2, 1, 0}},
      // More exposures than are summed side by side (eight): the best in the
      // second group, and a tie across the groups.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {{0.5, 0.5}, {0.4, 0.4}, {0.6, 0.6}, {0.3, 0.3}, {0.25, 0.25}, {0.3, 0.1}, {0.4, 0.4},
        {0.5, 0.5}, {0.6, 0.6}, {0.1, 0.1}},
       9, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {{0.5, 0.5}, {0.4, 0.4}, {0.6, 0.6}, {0.3, 0.3}, {0.25, 0.25}, {0.3, 0.1}, {0.4, 0.4},
        {0.5, 0.5}, {0.6, 0.6}, {0.3, 0.1}},
       5, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    MergeInput in;
    for (const auto& m : c.maps) in.maps.push_back(m.data());
    in.samples.assign(c.maps.size(), nullptr);
    in.ev = c.ev;
    in.P = 2;
    const WalkPlan plan = plan_walk(in);
    EXPECT_EQ(plan.r, c.r) << ::testing::PrintToString(c.ev);
    EXPECT_EQ(plan.order, c.order) << ::testing::PrintToString(c.ev);
  }
}

// Exposures: 0 mid (EV 10, best total), 1 darkest (EV 12), 2 brightest (EV 8),
// walk order 1, 0, 2; T = 0, band (0.005, 0.99).
TEST(Walk, PicksByTheBand) {
  const double low = grey_for(0.005), high = grey_for(0.99);
  struct Case {
    const char* what;
    double e0, e1, e2;  // grey values of the pixel in exposures 0, 1, 2
    int want;
  };
  // A pixel strictly inside the band in the best exposure is taken at once. One that is too dark
  // there is sought in the order 1, 0, 2, one that is too bright in the reverse. If none is
  // inside, the last exposure visited is taken when it is still off on the same side. With 0.001,
  // 0.002, 0.995 the brightest has jumped to the other side, so the best exposure stays.
  const Case cases[] = {
      {"inside in the best exposure", 0.5, 0.001, 0.999, 0},
      {"equal to low walks as too dark: darkest inside", low, 0.3, 0.999, 1},
      {"too dark: first inside from the darkest", 0.001, 0.002, 0.4, 2},
      {"too dark everywhere: the brightest", 0.001, 0.002, 0.003, 2},
      {"too dark, then a jump over the band: the best exposure", 0.001, 0.002, 0.995, 0},
      {"equal to high walks as too bright: brightest inside", high, 0.3, 0.6, 2},
      {"too bright: first inside from the brightest", 0.995, 0.4, 0.999, 1},
      {"too bright everywhere: the darkest", 0.995, 0.996, 0.999, 1},
      {"too bright, then a jump under the band: the best exposure", 0.995, 0.001, 0.999, 0},
  };
  const double scale[3] = {1.0, 4.0, 0.25};
  for (const Case& c : cases) {
    // With one pixel the map value is the whole total, so 0.1 makes exposure 0 the best in every
    // row.
    Bracket b = make_bracket({{{grey(c.e0)}, scale[0], 10.0, {0.1}},
                              {{grey(c.e1)}, scale[1], 12.0, {0.2}},
                              {{grey(c.e2)}, scale[2], 8.0, {0.3}}});
    const Result r = run(Mode::Walk, b.in, 0.0);
    const double src[3] = {c.e0, c.e1, c.e2};
    expect_pixel(r, 0, times(grey(src[c.want]), scale[c.want]), c.what);
    EXPECT_EQ(r.side_bytes, 0u);
  }
}

TEST(Walk, EqualExposureValuesVisitOnlyTheFirst) {
  // EVs 8, 8, 12: the walk visits 2, 0, 0. Exposure 1 is the only one inside
  // the band but is never looked at; exposure 0 at the brightest position
  // takes the too-dark pixel.
  Bracket b = make_bracket({{{grey(0.001)}, 1.0, 8.0, {0.1}},
                            {{grey(0.5)}, 2.0, 8.0, {0.2}},
                            {{grey(0.002)}, 4.0, 12.0, {0.3}}});
  const Result r = run(Mode::Walk, b.in, 0.0);
  // Had exposure 1 been visited, its 0.5 times the factor 2 would have given 1.0.
  expect_pixel(r, 0, grey(0.001), "first of equal exposure values");
}

TEST(Walk, ThresholdSoLargeThatNoPixelIsInside) {
  // T = 70: low 0.355 > high 0.29.
  struct Case {
    const char* what;
    double e0, e1, e2;
    int want;
  };
  // With low above high, a value such as 0.3 is both at most low and at least high, and the first
  // row shows that too dark is decided first. Its walk finds nothing inside and ends at the
  // brightest, whose 0.2 is at most 0.355, so 2 is wanted. Taken as too bright, it would end at
  // the darkest, whose 0.1 is below 0.29, and give 0.
  const Case cases[] = {
      {"too dark, brightest at most low", 0.3, 0.1, 0.2, 2},
      {"too dark, brightest above low", 0.3, 0.1, 0.5, 0},
      {"too bright, darkest at least high", 0.6, 0.3, 0.9, 1},
      {"too bright, darkest below high", 0.6, 0.2, 0.9, 0},
  };
  const double scale[3] = {1.0, 4.0, 0.25};
  for (const Case& c : cases) {
    Bracket b = make_bracket({{{grey(c.e0)}, scale[0], 10.0, {0.1}},
                              {{grey(c.e1)}, scale[1], 12.0, {0.2}},
                              {{grey(c.e2)}, scale[2], 8.0, {0.3}}});
    const Result r = run(Mode::Walk, b.in, 70.0);
    const double src[3] = {c.e0, c.e1, c.e2};
    expect_pixel(r, 0, times(grey(src[c.want]), scale[c.want]), c.what);
  }
}

// The walk order holds just index 0, so inside, too dark and too bright all end in the same
// exposure. At T = 100 the limits have crossed as well.
TEST(Walk, SingleExposureWhateverTheThreshold) {
  const std::vector<Rgb> pixels = {grey(0.0), grey(0.004), grey(0.5), grey(0.995), grey(1.0)};
  for (double T : {0.0, 30.0, 100.0}) {
    Bracket b = make_bracket({{pixels, 3.0, 10.0, {}}});
    const Result r = run(Mode::Walk, b.in, T);
    for (size_t i = 0; i < pixels.size(); ++i)
      expect_pixel(r, i, times(pixels[i], 3.0), "T = " + std::to_string(T));
  }
}

// The walk pixel by pixel as its description reads.
std::vector<float> walk_by_pixel(const MergeInput& in, WalkBand band) {
  using namespace merge_detail;
  const Decode16 decode;
  const WalkPlan plan = plan_walk(in);
  const int N = in.count();
  std::vector<float> out;
  for (int64_t i = 0; i < in.P; ++i) {
    auto luminance = [&](int j, double v[3]) {
      decode_pixel(decode, in.samples[j], i, v);
      return (0.265 * v[0] + 0.67 * v[1]) + 0.065 * v[2];
    };
    double v[3], ve[3];
    int pick = plan.r;
    const double L = luminance(plan.r, v);
    for (int k = 0; L <= band.low && k < N; ++k) {
      const double Le = luminance(plan.order[k], ve);
      if ((band.low < Le && Le < band.high) || (Le <= band.low && k == N - 1)) {
        pick = plan.order[k];
        std::copy(ve, ve + 3, v);
        break;
      }
    }
    for (int k = N - 1; L > band.low && L >= band.high && k >= 0; --k) {
      const double Le = luminance(plan.order[k], ve);
      if ((band.low < Le && Le < band.high) || (Le >= band.high && k == 0)) {
        pick = plan.order[k];
        std::copy(ve, ve + 3, v);
        break;
      }
    }
    for (double x : v) out.push_back(static_cast<float>(x * in.scale[pick]));
  }
  return out;
}

// The walk over blocks, with r first, inside and last in the walk order (its
// triple serves again where the walk reaches it), equal exposure values, and
// bands from wide to empty. Two exposures are dark (high bytes up to 40 and
// 16), so that the walk often meets exposures it can pass without a decode,
// and high bytes on both sides of the largest it may pass.
TEST(Walk, BlocksGiveThePixelByPixelResult) {
  struct Case {
    const char* what;
    std::vector<double> ev;
    int r;
  };
  // Walk orders: ev {10, 12, 8, 11} visits 1, 3, 0, 2; {10, 10, 12, 8}
  // visits 2, 0, 0, 3.
  const Case cases[] = {
      {"r darkest", {10, 12, 8, 11}, 1},
      {"r inside the order", {10, 12, 8, 11}, 0},
      {"r brightest", {10, 12, 8, 11}, 2},
      {"r twice in the order", {10, 10, 12, 8}, 0},
      {"r never visited", {10, 10, 12, 8}, 1},
  };
  const int64_t P = 3 * 1024 + 77;
  for (const Case& c : cases) {
    RandomBracket b(P, {1.0, 4.0, 0.25, 2.0}, c.ev, 88172645u, {255, 40, 255, 16});
    for (int j = 0; j < 4; ++j) b.maps[j].assign(P, j == c.r ? 0.1 : 0.2);
    for (double T : {0.0, 10.0, 70.0}) {
      const std::string what = std::string(c.what) + ", T = " + std::to_string(T);
      ASSERT_EQ(plan_walk(b.in).r, c.r) << what;
      const std::vector<float> want = walk_by_pixel(b.in, walk_band(T));
      const Result got = run_merge(P, [&](float* out, FILE*, FILE* lines) {
        threshold_walk<Decode16>(b.in, T, out, lines);
      });
      EXPECT_TRUE(same_bits(got.out, want)) << what;
      EXPECT_EQ(got.lines, progress_lines(P, true)) << what;
    }
  }
}

// ---------------------------------------------------------------------------
// Dispatch by mode word

TEST(MergeByMode, RunsTheModeOfTheWordAndNothingElse) {
  // Ten pixels, two 16-bit exposures; all samples of exposure 0 are 100, 0
  // and of exposure 1 are 150, 0; exposure 0 has the better map everywhere.
  std::vector<unsigned char> s0(60), s1(60);
  // Sets the first byte of each two-byte sample; the second keeps the 0 of the vector's
  // construction.
  for (int k = 0; k < 60; k += 2) s0[k] = 100, s1[k] = 150;
  std::vector<double> m0(10, 0.1), m1(10, 0.2);
  const std::vector<PPMImage> pictures = {{10, 1, s0.data()}, {10, 1, s1.data()}};
  const std::vector<BRTImage> maps = {{m0.data()}, {m1.data()}};
  const double v0 = (100 / 255.0) * kSampleStep + 100 / 255.0;
  const double v1 = (150 / 255.0) * kSampleStep + 150 / 255.0;
  struct Case {
    const char* mode;
    bool merges;
    std::string lines;
    size_t side_bytes;
    double first;  // first channel of every merged pixel
  };
  // The words select, blend and walk in that order, and they are case-sensitive, so "false" merges
  // nothing. Both decoded values, about 0.39 and 0.59, lie in band A, so the blend is the plain
  // mean of v0 and 0.5 * v1. The 80 side bytes are ten doubles.
  const Case cases[] = {
      {"False", true, "0%\n5%\n", 80, v0},
      {"True", true, "0%\n5%\n", 80, (v0 + 0.5 * v1) / 2},
      {"old_True", true, "0%\n100%\n", 0, v0},
      {"false", false, "", 0, 0.0},
      {"", false, "", 0, 0.0},
  };
  for (const Case& c : cases) {
    // The buffer starts at 0, so for an unknown word the wanted first channel of 0.0 means that it
    // was left alone.
    std::vector<float> buffer(30, 0.0f);
    Sink side, lines;
    EXPECT_EQ(merge_by_mode(c.mode, pictures, maps, {1.0, 0.5}, {10.0, 11.0}, 0.0,
                            buffer.data(), side.f, lines.f),
              c.merges)
        << c.mode;
    EXPECT_EQ(lines.text(), c.lines) << c.mode;
    EXPECT_EQ(side.text().size(), c.side_bytes) << c.mode;
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(buffer[3 * i], c.first, 1e-6) << c.mode;
  }
}

}  // namespace

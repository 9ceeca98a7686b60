#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "assembly/reference/exposure.h"
#include "assembly/variants/rawgroups_merge.h"

namespace {

// Stored pixels whose samples hold the given high bytes (the file's first
// byte of a sample), low bytes 0; decoded each is about byte / 255.
std::vector<unsigned char> grey_pixels(const std::vector<int>& high_bytes) {
  std::vector<unsigned char> s;
  for (int b : high_bytes) {
    for (int c = 0; c < 3; ++c) s.insert(s.end(), {static_cast<unsigned char>(b), 0});
  }
  return s;
}

double decoded(int high_byte) {
  const unsigned char s[2] = {static_cast<unsigned char>(high_byte), 0};
  return sample_decode_group(s);
}

double weight_low(double Y) {  // band B: from 0 at Y = 0 to 1 at 0.078
  const double s0 = 1 / (std::exp(5.0) + 1), s1 = 1 / (std::exp(-5.0) + 1);
  return (1 / (std::exp(5 - Y * 10 / 0.078) + 1) - s0) / (s1 - s0);
}
double weight_high(double Y) {  // band C: from 1 at 0.78 to 0 at 0.95
  const double s0 = 1 / (std::exp(5.0) + 1), s1 = 1 / (std::exp(-5.0) + 1);
  return (1 / (std::exp((Y - 0.78) * 10 / 0.17 - 5) + 1) - s0) / (s1 - s0);
}

void expect_pixel(const GroupResult& r, int64_t p, const std::vector<double>& want,
                  double tolerance, const char* what) {
  ASSERT_GE(r.size(), static_cast<size_t>(4 * p + 4)) << what;
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(r[4 * p + c], want[c], tolerance) << what << " pixel " << p << " value " << c;
}

TEST(MergeTriple, OneExposureGivesItsColourAndFactorInBothModes) {
  const std::vector<unsigned char> s = grey_pixels({0, 5, 128, 250});
  std::vector<double> map(4, 0.25);
  const GroupTriple t{{s.data()}, {map.data()}, {3.5}, 4};
  for (const char* mode : {"False", "True"}) {
    const GroupResult r = merge_triple(t, mode);
    ASSERT_EQ(r.size(), 16u) << mode;
    int p = 0;
    for (int b : {0, 5, 128, 250}) {
      const double v = decoded(b);
      expect_pixel(r, p++, {v, v, v, 3.5}, 1e-15, mode);
    }
  }
}

TEST(MergeTriple, SelectionTakesTheSmallestMapValueFirstOfEqual) {
  const std::vector<unsigned char> a = grey_pixels({10, 20, 30}), b = grey_pixels({40, 50, 60}),
                                   c = grey_pixels({70, 80, 90});
  const std::vector<double> ma = {0.3, 0.1, 0.2}, mb = {0.2, 0.1, 0.2}, mc = {0.1, 0.4, 0.2};
  const GroupTriple t{
      {a.data(), b.data(), c.data()}, {ma.data(), mb.data(), mc.data()}, {1, 2, 3}, 3};
  const GroupResult r = merge_triple(t, "False");
  ASSERT_EQ(r.size(), 12u);
  expect_pixel(r, 0, {decoded(70), decoded(70), decoded(70), 3}, 0, "smallest");
  expect_pixel(r, 1, {decoded(20), decoded(20), decoded(20), 1}, 0, "tie of 0 and 1");
  expect_pixel(r, 2, {decoded(30), decoded(30), decoded(30), 1}, 0, "three equal");
}

TEST(MergeTriple, BlendTakesItsPartnersByFactorAndBlendsTheFactor) {
  // Pixel 0: exposure 0 in the middle band, 1 in the low band, 2 in the high
  // band. Factors 4, 16, 1: exposure 1 is the dark partner, 2 the bright one.
  // Pixel 1: black everywhere: each exposure takes the bright partner's.
  // Pixel 2: exposure 0 in the top band takes the dark partner's.
  const std::vector<unsigned char> e0 = grey_pixels({128, 0, 250}), e1 = grey_pixels({5, 0, 128}),
                                   e2 = grey_pixels({230, 0, 128});
  const GroupTriple t{{e0.data(), e1.data(), e2.data()}, {}, {4, 16, 1}, 3};
  const GroupResult r = merge_triple(t, "True");
  ASSERT_EQ(r.size(), 12u);
  const double x0 = decoded(128), x1 = decoded(5), x2 = decoded(230);
  const double w1 = weight_low(x1), w2 = weight_high(x2);
  ASSERT_GT(w1, 0.05);
  ASSERT_LT(w1, 0.95);
  ASSERT_GT(w2, 0.05);
  ASSERT_LT(w2, 0.95);
  // Scaled colours and factors are blended alike; the colour kept is the
  // blended scaled colour over the blended factor.
  const double V = x0 * 4 + (w1 * x1 * 16 + (1 - w1) * x2 * 1) + (w2 * x2 * 1 + (1 - w2) * x1 * 16);
  const double F = 4 + (w1 * 16 + (1 - w1) * 1) + (w2 * 1 + (1 - w2) * 16);
  expect_pixel(r, 0, {V / F, V / F, V / F, F / 3}, 1e-12, "three bands");
  expect_pixel(r, 1, {0, 0, 0, 1}, 1e-15, "black");
  // Exposure 0 (Y about 0.98) adds the dark partner's colour and factor; the
  // other two are in the middle band.
  expect_pixel(r, 2, {x0, x0, x0, (16.0 + 16 + 1) / 3}, 1e-12, "top band");

  // Equal factors: the first exposure is both partners.
  const GroupTriple same{{e1.data(), e0.data(), e2.data()}, {}, {2, 2, 2}, 1};
  const GroupResult q = merge_triple(same, "True");
  const double v = (w1 * x1 + (1 - w1) * x1 + x0 + (w2 * x2 + (1 - w2) * x1)) / 3;
  expect_pixel(q, 0, {v, v, v, 2}, 1e-12, "equal factors");
}

TEST(MergeTriple, OtherModeWordsGiveNothing) {
  const std::vector<unsigned char> s = grey_pixels({100});
  const std::vector<double> map = {0.1};
  const GroupTriple t{{s.data()}, {map.data()}, {1}, 1};
  for (const char* mode : {"false", "true", "TRUE", "old_True", ""}) {
    EXPECT_TRUE(merge_triple(t, mode).empty()) << mode;
    EXPECT_TRUE(merge_groups({{0.5, 0.5, 0.5, 1}, {0.5, 0.5, 0.5, 1}}, mode).empty()) << mode;
  }
}

// Percentage lines of the second level for a number of pixels.
std::string percent_lines(int pixels) {
  GroupResult a(4 * static_cast<size_t>(pixels), 0.5);
  std::FILE* f = std::tmpfile();
  merge_groups({a, a}, "False", f);
  std::rewind(f);
  std::string text;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

TEST(MergeGroups, SelectionTakesTheLuminanceNearestMidGreyWithItsPercentages) {
  // Pixel 0: result 1 nearer; pixel 1: equal distance (0.4 and 0.6), the first.
  const GroupResult a = {0.9, 0.9, 0.9, 1, 0.4, 0.4, 0.4, 2};
  const GroupResult b = {0.6, 0.6, 0.6, 3, 0.6, 0.6, 0.6, 4};
  const GroupResult c = {0.0, 0.0, 0.0, 5, 1.0, 1.0, 1.0, 6};
  std::FILE* sink = std::tmpfile();
  const GroupResult r = merge_groups({a, b, c}, "False", sink);
  std::fclose(sink);
  EXPECT_EQ(r, (GroupResult{0.6, 0.6, 0.6, 3, 0.4, 0.4, 0.4, 2}));

  std::string to95, to90;
  for (int p = 0; p <= 95; p += 5) to95 += std::to_string(p) + "%\n";
  for (int p = 0; p <= 90; p += 5) to90 += std::to_string(p) + "%\n";
  EXPECT_EQ(percent_lines(100), to95 + "100%\n");
  EXPECT_EQ(percent_lines(20), to90 + "95%\n95%\n");
  EXPECT_EQ(percent_lines(30), "0%\n5%\n");
  EXPECT_EQ(percent_lines(1), "0%\n0%\n");
}

TEST(MergeGroups, BlendTakesEachPixelsPartnersByItsFactors) {
  // Pixel 0: result 0 in the middle band with the larger factor (the dark
  // partner), result 1 in the top band: it adds result 0's values.
  // Pixel 1: result 0 in the low band with the larger factor, result 1 in
  // the middle band with the smaller (the bright partner).
  // Pixel 2: results alike: the pixel stays.
  const double y = decoded(5);
  const GroupResult a = {0.5, 0.4, 0.6, 2, y, y, y, 8, 0.3, 0.3, 0.3, 5};
  const GroupResult b = {0.99, 0.99, 0.99, 0.5, 0.5, 0.5, 0.5, 2, 0.3, 0.3, 0.3, 5};
  const GroupResult r = merge_groups({a, b}, "True");
  ASSERT_EQ(r.size(), 12u);
  expect_pixel(r, 0, {0.5, 0.4, 0.6, 2}, 1e-15, "top band");
  const double w = weight_low(y);
  const double V = w * y * 8 + (1 - w) * 0.5 * 2 + 0.5 * 2, F = w * 8 + (1 - w) * 2 + 2;
  expect_pixel(r, 1, {V / F, V / F, V / F, F / 2}, 1e-12, "low band");
  expect_pixel(r, 2, {0.3, 0.3, 0.3, 5}, 1e-15, "alike");

  // The driver's entry point is the same merge.
  EXPECT_EQ(HDR_Assembly_Data({a, b}, "9", "9", "/x/", "/y", "True"), r);
}

std::vector<double> stream_of(const GroupResult& result, const FinalExposure& dark,
                              const FinalExposure& bright, bool fallbacks) {
  std::FILE* f = std::tmpfile();
  final_pass(result, dark, bright, fallbacks, f);
  std::fflush(f);
  std::rewind(f);
  std::vector<double> values;
  unsigned char b[8];
  while (std::fread(b, 1, 8, f) == 8) {
    uint64_t bits = 0;
    for (int k = 7; k >= 0; --k) bits = bits << 8 | b[k];  // little-endian
    double v;
    std::memcpy(&v, &bits, 8);
    values.push_back(v);
  }
  std::fclose(f);
  return values;
}

TEST(FinalPass, ScalesByTheFactorAndFallsBackInSelectionMode) {
  // Unscaled luminances 0.5, 0.83, 0.82 (exactly), 0.009, 0.01 (exactly).
  const GroupResult result = {0.5,  0.5, 0.5,   2,     0.83,  0.83, 0.83, 2,    0.82, 0.82,
                              0.82, 2,   0.009, 0.009, 0.009, 2,    0.01, 0.01, 0.01, 2};
  const std::vector<unsigned char> dark = grey_pixels({1, 2, 3, 4, 5});
  const std::vector<unsigned char> bright = grey_pixels({101, 102, 103, 104, 105});
  const FinalExposure d{dark.data(), 8}, b{bright.data(), 0.5};
  const std::vector<double> plain = stream_of(result, d, b, false);
  ASSERT_EQ(plain.size(), 15u);
  for (int p = 0; p < 5; ++p) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(plain[3 * p + c], result[4 * p] * 2) << p;
  }
  const std::vector<double> selected = stream_of(result, d, b, true);
  const std::vector<double> want = {1.0, decoded(2) * 8, 1.64, decoded(104) * 0.5, 0.02};
  ASSERT_EQ(selected.size(), 15u);
  for (int p = 0; p < 5; ++p) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(selected[3 * p + c], want[p]) << p;
  }
  EXPECT_TRUE(stream_of({}, d, b, true).empty());
}

}  // namespace

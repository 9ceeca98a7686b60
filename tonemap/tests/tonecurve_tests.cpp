#include "tonemap/tonecurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies the bit pattern instead of converting the number. For finite positive floats, adding 1 to
// the pattern gives the next larger float, which lets the bucket tests step across an edge by
// integer arithmetic.
float float_of_bits(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// One expected display value for input 128 at strength 50. With "False" and mask 1 the exponent is
// 10^(1 * 50 * 0.02) = 10, and 0.502^10 * 255 is about 0.26, so 0. With "True" and mask 1 the
// pivot is 1 / (e^-2 + 1) = 0.881, and 0.119 * 0.502 / 0.881 * 255 is about 17.3, so 17.
struct CurveCase {
  const char* curve;
  float mask;
  int expected;
};

TEST(ToneMappingBase, ValueHalfwayAtStrengthFifty) {
  // The word is compared exactly, so lower-case "false" selects the pivot curve and expects 17
  // like "True", not the 0 of the power curve.
  const CurveCase cases[] = {
      {"False", 1.0f, 0},  {"False", 0.0f, 255}, {"True", 1.0f, 17},
      {"True", 0.0f, 238}, {"false", 1.0f, 17},  {"", 0.0f, 238},
  };
  for (const CurveCase& c : cases) {
    EXPECT_EQ(ToneMappingBase(128.0f, c.mask, 50.0f, c.curve), c.expected)
        << "curve '" << c.curve << "' mask " << c.mask;
  }
}

// Mask 0.5 or strength 0 makes the exponent's argument zero. The power curve then has k = 1 and
// the pivot curve k = 0.5, where both of its pieces reduce to v, so each byte must survive the
// round trip through v / 255 and back.
TEST(ToneMappingBase, NeutralMaskOrZeroStrengthKeepsEveryValue) {
  for (const char* curve : {"False", "True"}) {
    for (int value = 0; value <= 255; ++value) {
      EXPECT_EQ(ToneMappingBase(value, 0.5f, 80.0f, curve), value) << curve << " " << value;
      for (float mask : {0.0f, 0.3f, 0.75f, 1.0f}) {
        EXPECT_EQ(ToneMappingBase(value, mask, 0.0f, curve), value)
            << curve << " " << value << " mask " << mask;
      }
    }
  }
}

TEST(LocalStep, BrightNeighbourhoodLowersDarkRaises) {
  // Only the direction is checked. The channels stay away from 0 and 255, which the curves leave
  // in place and which could not satisfy a strict comparison.
  int bright[3] = {200, 128, 30};
  local_step(250.0f, 60.0f, false, bright);
  EXPECT_LT(bright[0], 200);
  EXPECT_LT(bright[1], 128);
  EXPECT_LT(bright[2], 30);
  int dark[3] = {200, 128, 30};
  local_step(5.0f, 60.0f, true, dark);
  EXPECT_GT(dark[0], 200);
  EXPECT_GT(dark[1], 128);
  EXPECT_GT(dark[2], 30);
}

TEST(LocalCurve, GivesWhatToneMappingBaseGives) {
  // The two values beside 0.5 are there because mask >= 0.5 chooses between the plain and the
  // mirrored power. Masks outside 0 to 1 and not a number must also agree with ToneMappingBase.
  std::vector<float> masks = {0.0f, 0.5f, 1.0f, 0.49999997f, 0.50000006f, -0.2f, 1.3f,
                              std::nanf("")};
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 1500; ++i) masks.push_back(unit(gen));
  for (bool power : {true, false}) {
    for (float strength : {0.0f, 7.3f, 50.0f, 100.0f, 150.0f, 200.0f, -40.0f, INFINITY}) {
      int wrong = 0;
      for (float mask : masks) {
        const LocalCurve curve = make_local_curve(mask, strength, power);
        for (int value = -3; value <= 258; ++value) {
          const int expected = ToneMappingBase(value, mask, strength, power ? "False" : "True");
          // The counter is incremented only on a mismatch, because && stops at the first false
          // operand. It therefore counts each failure while the message is limited to four.
          if (apply_local_curve(curve, value) != expected && ++wrong < 5) {
            ADD_FAILURE() << "power " << power << " strength " << strength << " mask " << mask
                          << " value " << value;
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "power " << power << " strength " << strength;
    }
  }
}

// The power curve with a given exponent k, as the curve is written: the
// single-precision power, or the mirrored double-precision one.
int power_curve_as_written(int value, float k, bool raise) {
  const float v = static_cast<float>(value) / 255.0f;
  // The mirrored form subtracts and raises in double and narrows once at the end, whereas the
  // plain form is single throughout. Changing either precision moves results that lie near a
  // rounding tie. For value 128 and k = 10 the mirrored form gives 255 and the plain one 0.
  const float r = raise ? static_cast<float>(1.0 - std::pow(1.0 - v, static_cast<double>(k)))
                        : ::powf(v, k);
  return static_cast<int>(std::lround(r * 255.0f));
}

// The exponent of the power curve, as written: single(10 ^ (|2 mask - 1| *
// strength * 0.02)).
float power_exponent_as_written(float mask, float strength) {
  // The mask is widened before doubling, so the distance from neutral is formed in double. Mask
  // 0.75 at strength 50 gives 10^(0.5 * 50 * 0.02) = 10^0.5, about 3.162.
  return static_cast<float>(
      std::pow(10.0, std::fabs(static_cast<double>(mask) * 2.0 - 1.0) * strength * 0.02));
}

TEST(LocalCurve, ExponentOfTenMatchesThePowerEvenAtRoundingTies) {
  // Exponents t whose 10^t lies within a few units of double precision of a
  // halfway point between two single values, where a less exact 10^t rounds
  // the other way; then exponents spread over the whole range.
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> decades(-8.0, 8.0);
  std::vector<double> ts;
  for (int i = 0; i < 20000; ++i) {
    const float f = static_cast<float>(std::pow(10.0, decades(gen)));
    // The sum of two neighbouring singles fits exactly in a double, and so does its half, so this
    // is the true midpoint and not a rounded one.
    const double halfway = (static_cast<double>(f) + std::nextafter(f, INFINITY)) / 2.0;
    double t = std::log10(halfway);
    // Four steps down followed by nine recorded values cover the computed logarithm and four
    // neighbours on each side, since the logarithm itself is rounded.
    for (int step = 0; step < 4; ++step) t = std::nextafter(t, -INFINITY);
    for (int step = 0; step < 9; ++step, t = std::nextafter(t, INFINITY)) ts.push_back(t);
  }
  for (int i = 0; i < 200000; ++i) ts.push_back(decades(gen));
  int wrong = 0;
  for (double t : ts) {
    if (tonecurve_detail::power_of_ten(t) != static_cast<float>(std::pow(10.0, t)) &&
        ++wrong < 5) {
      ADD_FAILURE() << "t " << t;
    }
  }
  EXPECT_EQ(wrong, 0);

  // Every strength -100 to 100 in steps of a quarter with masks around and
  // beyond 0 to 1, through the parameter the programs compute per pixel.
  std::uniform_real_distribution<float> masks(-0.25f, 1.25f);
  wrong = 0;
  for (int quarter = -400; quarter <= 400; ++quarter) {
    const float strength = quarter / 4.0f;
    for (int i = 0; i < 1000; ++i) {
      // The first three masks are exactly 0, 0.5 and 1, so each strength meets both extremes and
      // the neutral point whatever the generator draws.
      const float mask = i < 3 ? 0.5f * i : masks(gen);
      const float got = local_curve_parameter(mask, strength, true);
      const float k = power_exponent_as_written(mask, strength);
      // The parameter packs two facts into one float: its magnitude is the exponent k and its sign
      // bit picks the form, set for masks below 0.5 that use the mirrored power. Both must be
      // right for the curve to be right.
      if (std::fabs(got) != k || std::signbit(got) != !(mask >= 0.5f)) {
        if (++wrong < 5) ADD_FAILURE() << "strength " << strength << " mask " << mask;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(LocalCurve, MirroredPowerCurveMatchesAtDisplayRoundingTies) {
  // For every value 1 to 254 and every display boundary n + 1/2, the
  // exponents k (up to 1000) nearest to the one that puts the mirrored
  // curve on the boundary, where the bounded shortcut must step aside.
  int wrong = 0;
  int checked = 0;
  for (int value = 1; value <= 254; ++value) {
    const double w = 1.0 - static_cast<double>(static_cast<float>(value) / 255.0f);
    for (int n = 0; n < 255; ++n) {
      // Solves 1 - w^k = (n + 0.5) / 255 for k, with w taken from the single-precision v as the
      // curve takes it. For value 128 and n = 127 this is ln 0.5 / ln 0.498, about 0.994.
      const double k_tie = std::log(1.0 - (n + 0.5) / 255.0) / std::log(w);
      // Value 1 with n = 254 would need k of about 1587, so such pairs are skipped.
      if (!(k_tie > 0.0 && k_tie <= 1000.0)) continue;
      float k = static_cast<float>(k_tie);
      // Six steps back and thirteen probes centre the walk on the computed tie, so both sides of
      // the rounding decision are tested.
      for (int step = 0; step < 6; ++step) k = std::nextafter(k, 0.0f);
      for (int step = 0; step < 13; ++step, k = std::nextafter(k, INFINITY)) {
        ++checked;
        if (apply_local_curve(local_curve_of(-k, true), value) !=
                power_curve_as_written(value, k, true) &&
            ++wrong < 5) {
          ADD_FAILURE() << "value " << value << " k " << k;
        }
      }
    }
  }
  // Guards against a range filter that skips nearly everything, which would let the mismatch count
  // be zero without testing much.
  EXPECT_GT(checked, 100000);
  EXPECT_EQ(wrong, 0);
}

TEST(LocalStep, TwoSweepsGiveWhatToneMappingBaseGives) {
  // Smoothed luminances over and beyond 0 to 255, the neutral one among
  // them; every strength -100 to 100 in steps of 5, and beyond; every value.
  std::mt19937 gen(23);
  std::uniform_real_distribution<float> smoothed(-40.0f, 300.0f);
  std::vector<float> strengths = {INFINITY, -INFINITY, std::nanf(""), -std::nanf(""), 1e4f};
  // The small offset makes many strengths fractional: 95 becomes 95.74, while multiples of 3 such
  // as 90 stay whole.
  for (int s = -100; s <= 100; s += 5) strengths.push_back(s + 0.37f * (s % 3));
  for (bool power : {true, false}) {
    const std::string word = power ? "False" : "True";
    for (float strength : strengths) {
      std::vector<float> plane = {0.0f, 127.5f, 255.0f, 254.99998f};
      for (int i = 0; i < 400; ++i) plane.push_back(smoothed(gen));
      // prepare_local_step overwrites the plane with curve parameters, so the luminances needed
      // for the expected values must be copied first.
      const std::vector<float> masks_of = plane;
      LocalStep step = prepare_local_step(plane.data(), plane.size(), strength, power);
      int wrong = 0;
      for (size_t p = 0; p < plane.size(); ++p) {
        const float mask = masks_of[p] / 255.0f;
        for (int value = 0; value <= 255; value += 3) {
          // The three channels take consecutive values, so steps of 3 still reach each byte. At
          // 255 the other two wrap to 0 and 1 to stay in range.
          int d[3] = {value, value + 1 > 255 ? 0 : value + 1, value + 2 > 255 ? 1 : value + 2};
          // Expected values are taken before finish_local_step, which writes its results over d.
          const int want[3] = {ToneMappingBase(d[0], mask, strength, word),
                               ToneMappingBase(d[1], mask, strength, word),
                               ToneMappingBase(d[2], mask, strength, word)};
          finish_local_step(step, plane[p], d);
          for (int i = 0; i < 3; ++i) {
            if (d[i] != std::min(want[i], 255) && ++wrong < 5) {
              ADD_FAILURE() << word << " strength " << strength << " mask " << mask;
            }
          }
        }
      }
      EXPECT_EQ(wrong, 0) << word << " strength " << strength;
    }
  }
}

TEST(LocalStep, PowerCurveTableMatchesAtTiesAndBucketEnds) {
  // Masks 0, 1/2 and 1 at strength 100 spread k over 1 to 100 in both forms.
  std::vector<float> plane = {0.0f, 127.5f, 255.0f};
  LocalStep step = prepare_local_step(plane.data(), plane.size(), 100.0f, true);
  // Stops the test if no table was built: the bucket distribution below uses bucket_count - 1,
  // which would wrap around for a count of zero.
  ASSERT_NE(step.table.span_bits, 0u);
  struct Probe {
    float k;
    bool raise;
    int value;
  };
  std::vector<Probe> probes;
  // For each value and display boundary n + 1/2, the k nearest to the one
  // that puts the value on the boundary, in both forms.
  for (int value = 1; value <= 254; ++value) {
    const double v = static_cast<float>(value) / 255.0f;
    for (int n = 0; n < 255; ++n) {
      for (bool raise : {false, true}) {
        // Inverts each form for k: 1 - (1 - v)^k or v^k set equal to the boundary. For value 128
        // and n = 63 the plain form gives ln 0.249 / ln 0.502, about 2.017.
        const double tie = raise ? std::log(1.0 - (n + 0.5) / 255.0) / std::log(1.0 - v)
                                 : std::log((n + 0.5) / 255.0) / std::log(v);
        float k = static_cast<float>(tie);
        // Keeps ties within the spread of k that the three masks produce: 10^0 = 1 for the neutral
        // one and 10^2 = 100 for the outer two.
        if (!(k >= 1.0f && k < 100.0f)) continue;
        for (int back = 0; back < 3; ++back) k = std::nextafter(k, 0.0f);
        for (int i = 0; i < 7; ++i, k = std::nextafter(k, INFINITY)) {
          probes.push_back({k, raise, value});
        }
      }
    }
  }
  // Both ends of randomly chosen buckets, with values spread over 0 to 255.
  std::mt19937 gen(29);
  std::uniform_int_distribution<uint32_t> bucket(0, step.table.bucket_count - 1);
  for (int i = 0; i < 3000; ++i) {
    const uint32_t low = step.table.first_bits + (bucket(gen) << PowerCurveTable::kShift);
    // The probes are the bucket's first two patterns, the last one before it and its own last one.
    // For bucket 0, low - 1 falls before the table, where the answer has to come from the curve
    // itself.
    for (uint32_t bits : {low, low + 1, low - 1, low + (1u << PowerCurveTable::kShift) - 1}) {
      // The starting value shifts with i, so eight consecutive buckets together cover all 256
      // values at an eighth of the cost.
      for (int value = i % 8; value <= 255; value += 8) {
        probes.push_back({float_of_bits(bits), i % 2 == 0, value});
      }
    }
  }
  int wrong = 0;
  for (const Probe& p : probes) {
    int d[3] = {p.value, 255 - p.value, p.value / 2};
    const int want[3] = {power_curve_as_written(d[0], p.k, p.raise),
                         power_curve_as_written(d[1], p.k, p.raise),
                         power_curve_as_written(d[2], p.k, p.raise)};
    // A negative parameter selects the mirrored form, the same sign convention that
    // local_curve_parameter uses.
    finish_local_step(step, p.raise ? -p.k : p.k, d);
    for (int i = 0; i < 3; ++i) {
      if (d[i] != want[i] && ++wrong < 5) {
        ADD_FAILURE() << "k " << p.k << " raise " << p.raise << " value " << p.value;
      }
    }
  }
  // The bucket ends alone give 3000 * 4 * 32 = 384000 probes, so passing this limit also requires
  // a large share of tie probes.
  EXPECT_GT(probes.size(), 500000u);
  EXPECT_EQ(wrong, 0);
}

// pivot_curve_bytes on values, each with its pivot k, gives the pivot
// curve's own value for every one (the first few wrong ones reported).
void expect_pivot_curve_bytes(const std::vector<float>& k, const std::vector<unsigned char>& values) {
  std::vector<unsigned char> got = values;
  pivot_curve_bytes(k.data(), got.data(), got.size());
  int wrong = 0;
  for (size_t i = 0; i < k.size(); ++i) {
    const int want = std::min(apply_local_curve(local_curve_of(k[i], false), values[i]), 255);
    if (got[i] != want && ++wrong < 5) ADD_FAILURE() << "k " << k[i] << " value " << int(values[i]);
  }
  EXPECT_EQ(wrong, 0);
}

// The pivot curve over a run of bytes gives the local step's values, bit
// for bit, for pivots over and beyond 0 to 1 (0, 1, not a number, the value
// itself and its neighbours) and every value.
TEST(LocalStep, PivotCurveOverBytesGivesTheCurvesValues) {
  std::mt19937 gen(31);
  std::uniform_real_distribution<float> spread(0.0f, 1.0f);
  std::vector<float> pivots = {0.0f, 1.0f, std::nanf(""), 0.5f, 1e-30f, std::nextafter(1.0f, 0.0f)};
  for (int i = 0; i < 2000; ++i) pivots.push_back(spread(gen));
  for (int value = 0; value < 256; ++value) {
    const float v = static_cast<float>(value) / 255.0f;
    pivots.insert(pivots.end(), {v, std::nextafter(v, 0.0f), std::nextafter(v, 1.0f)});
  }
  std::vector<float> k;
  std::vector<unsigned char> values;
  for (float pivot : pivots) {
    for (int value = 0; value < 256; value += 1 + static_cast<int>(gen() % 3)) {
      k.push_back(pivot);
      values.push_back(static_cast<unsigned char>(value));
    }
  }
  expect_pivot_curve_bytes(k, values);
}

// The pivots and powers of a plane are local_curve_parameter's, bit for
// bit, for strengths that keep the exponential small, large or beyond its
// range.
TEST(LocalStep, PivotParametersOfAPlaneAreThoseOfEachMask) {
  std::mt19937 gen(41);
  std::uniform_real_distribution<float> smoothed(-20.0f, 280.0f);
  std::vector<float> plane = {0.0f, 127.5f, 255.0f, -1e30f, 1e30f, std::nanf(""), INFINITY};
  for (int i = 0; i < 200000; ++i) plane.push_back(smoothed(gen));
  for (float strength : {50.0f, 100.0f, -37.5f, 0.0f, 1e4f, 1e6f, INFINITY, std::nanf("")}) {
    for (bool power : {false, true}) {
      std::vector<float> got = plane;
      (power ? power_parameters : pivot_parameters)(got.data(), got.size(), strength);
      int wrong = 0;
      for (size_t i = 0; i < plane.size(); ++i) {
        const float want = local_curve_parameter(plane[i] / 255.0f, strength, power);
        if (std::memcmp(&got[i], &want, sizeof want) != 0 && ++wrong < 5) {
          ADD_FAILURE() << "strength " << strength << " smoothed " << plane[i] << (power ? " power" : " pivot");
        }
      }
      EXPECT_EQ(wrong, 0) << "strength " << strength << (power ? " power" : " pivot");
    }
  }
}

// The ratios of a run of pixels are those of global_ratio, bit for bit, also
// for black, tiny, huge, infinite and not-a-number channels.
TEST(GlobalOperator, RatiosOfARunAreThoseOfEachPixel) {
  const GlobalOperator op = make_global_operator(0.18f, 0.5f, 50.0f, 2.2f);
  const float specials[] = {0.0f, 1e-9f, 1e-30f, 3e38f, INFINITY, std::nanf(""), 1.0f, 65000.0f, 0.18f};
  std::mt19937 gen(37);
  std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
  std::vector<float> rgb;
  for (int i = 0; i < 30000; ++i) {
    // About one channel in five is a special value, so ordinary and extreme channels mix within a
    // pixel and within a group of four pixels.
    rgb.push_back(gen() % 5 == 0 ? specials[gen() % 9] : std::exp2(exponent(gen)));
  }
  const size_t n = rgb.size() / 3;
  std::vector<float> ratio(n);
  global_ratios(op, rgb.data(), n, ratio.data());
  for (size_t i = 0; i < n; ++i) {
    const float want = global_ratio(op, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    ASSERT_EQ(std::memcmp(&ratio[i], &want, sizeof want), 0) << rgb[3 * i] << " " << rgb[3 * i + 1] << " " << rgb[3 * i + 2];
  }
}

struct PixelCase {
  float r, g, b;
  int er, eg, eb;
};

TEST(GlobalOperator, KeyAverageWhiteGamma) {
  // The scale is 0.18 / 0.5 = 0.36 and the squared white (10 * 0.36)^2 = 12.96. Luminance 0.5
  // becomes 0.18, then (0.18 / 12.96 + 1) * 0.18 / 1.18 = 0.1547, and 0.1547^(1 / 2.2) * 255 is
  // about 109.2, hence 109.
  const GlobalOperator op = make_global_operator(0.18f, 0.5f, 10.0f, 2.2f);
  const PixelCase cases[] = {
      {0.5f, 0.5f, 0.5f, 109, 109, 109},
      {0.0f, 0.0f, 0.0f, 0, 0, 0},
      {100.0f, 100.0f, 100.0f, 255, 255, 255},
      {100.0f, 0.0f, 0.0f, 255, 0, 0},
      {0.0f, 0.0f, 100.0f, 0, 0, 255},
      {1e30f, 1e30f, 1e30f, 255, 255, 255},  // beyond the 32-bit range: still 255
  };
  for (const PixelCase& c : cases) {
    int d[3];
    global_operator(op, c.r, c.g, c.b, d);
    EXPECT_EQ(d[0], c.er) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(d[1], c.eg) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(d[2], c.eb) << c.r << " " << c.g << " " << c.b;
  }
}

TEST(GlobalOperator, BucketsGiveWhatThePowerGives) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<uint32_t> any_bits(0, 0xffffffffu);
  for (float gamma : {2.2f, 1.0f, 1.8f, 0.45f, 4.0f, 0.02f, 100.0f, -2.0f, 0.0f}) {
    const GlobalOperator op = make_global_operator(0.18f, 0.5f, 10.0f, gamma);
    // Gamma -2 gives a negative exponent and gamma 0 an infinite one. build_buckets refuses both,
    // and channel_display must still agree with the power without a table.
    EXPECT_EQ(op.tabled, gamma > 0.0f) << gamma;
    std::vector<float> xs = {0.0f, -0.0f, -1.0f, 1.0f, std::nanf(""), INFINITY, -INFINITY,
                             1e-45f, 3.4e38f, 0.999f};
    // The bound is inclusive so that the end of the last bucket is probed too, where lookup by
    // table stops.
    for (uint32_t edge = 0; edge <= op.buckets.size(); ++edge) {
      const uint32_t bits = op.first_bits + (edge << GlobalOperator::kBucketShift);
      // The last two deltas act as -1 and -2 through unsigned wrap-around. If first_bits is 0 they
      // produce not-a-number patterns, which are valid probes as well.
      for (uint32_t delta : {0u, 1u, 2u, 3u, 0xffffffffu, 0xfffffffeu}) {
        xs.push_back(float_of_bits(bits + delta));
      }
    }
    // Clearing the sign bit leaves random non-negative patterns, from subnormals to infinity and
    // not a number, spread evenly over exponents instead of over magnitudes.
    for (int i = 0; i < 200000; ++i) xs.push_back(float_of_bits(any_bits(gen) & 0x7fffffffu));
    int wrong = 0;
    for (float x : xs) {
      if (channel_display(op, x) != display_value(::powf(x, op.exponent)) && ++wrong < 5) {
        ADD_FAILURE() << "gamma " << gamma << " x " << x;
      }
    }
    EXPECT_EQ(wrong, 0) << "gamma " << gamma;
  }
}

TEST(GlobalOperator, BucketsMatchAtDisplayBoundaries) {
  // The channels x nearest to those that the power puts exactly on a display
  // boundary n / 255, where a bucket must not decide.
  for (float gamma : {2.2f, 1.0f, 1.8f, 0.45f, 4.0f, 0.02f, 100.0f}) {
    const GlobalOperator op = make_global_operator(0.18f, 0.5f, 10.0f, gamma);
    int wrong = 0;
    // Going one past 255 also tests channels above 1, where the display value is capped.
    for (int n = 1; n <= 256; ++n) {
      // Inverts the power using the stored single-precision exponent, not gamma, so the boundary
      // is the one the operator really has. For gamma 2.2 and n = 128 x is about 0.2195. Gamma 100
      // with n = 1 underflows to 0, and the walk then climbs through the smallest subnormals.
      float x = static_cast<float>(std::pow(n / 255.0, 1.0 / op.exponent));
      for (int step = 0; step < 40; ++step) x = std::nextafter(x, 0.0f);
      for (int step = 0; step < 81; ++step, x = std::nextafter(x, INFINITY)) {
        if (channel_display(op, x) != display_value(::powf(x, op.exponent)) && ++wrong < 5) {
          ADD_FAILURE() << "gamma " << gamma << " x " << x;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "gamma " << gamma;
  }
}

// The smoothing as described step by step: one carried value, one line at a
// time, one column at a time.
void reference_blur(std::vector<float>& p, int n, int m, float size) {
  // Comparing in double lets the literal 0.3f through, because its single value is slightly above
  // 0.3.
  if (static_cast<double>(size) < 0.3) return;
  const float q = static_cast<float>(std::exp(std::log(0.25) / size));
  if (q <= 0.0f || q >= 1.0f) return;
  const float a = static_cast<float>(static_cast<double>(q) * q);
  auto step = [a](float& v, float& x) {
    // Both products and the sums stay in double and are narrowed once. The terms must be added in
    // this order to match inplace_blur bit for bit.
    v = static_cast<float>(static_cast<double>(v) * a + static_cast<double>(x) * (1.0 - a) +
                           static_cast<double>(1e-15f));
    x = v;
  };
  for (int repeat = 0; repeat < 2; ++repeat) {
    for (int line = 0; line < m; ++line) {
      float* l = &p[static_cast<size_t>(line) * n];
      float v = l[0];
      for (int i = 1; i < n; ++i) step(v, l[i]);
      // The backward pass starts on the last element again, blending it with its own value, and
      // stops at 1. Element 0 only supplies the starting value and is never written.
      for (int i = n - 1; i >= 1; --i) step(v, l[i]);
    }
    // Columns start only after the lines of the same repetition are finished, so they smooth
    // values that are already smoothed along the lines.
    for (int j = 0; j < n; ++j) {
      float v = p[j];
      for (int i = 1; i < m; ++i) step(v, p[static_cast<size_t>(i) * n + j]);
      for (int i = m - 1; i >= 1; --i) step(v, p[static_cast<size_t>(i) * n + j]);
    }
  }
}

// The same sizes and seed give the same plane again, which lets a test recreate its input after
// the blur has overwritten it.
std::vector<float> random_plane(int n, int m, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(0.0f, 255.0f);
  std::vector<float> p(static_cast<size_t>(n) * m);
  for (float& v : p) v = dist(gen);
  return p;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(InplaceBlur, MatchesStepByStepSmoothing) {
  // The shapes cover single lines and columns, lengths of 2 where the inner backward loop is
  // empty, and line counts such as 19 = 2 * 8 + 3 that use both the groups of eight and the
  // leftover lines.
  const int shapes[][2] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {5, 3}, {13, 19}, {40, 17}, {301, 37}, {9, 130}};
  for (const auto& shape : shapes) {
    for (float size : {0.3f, 1.0f, 7.5f}) {
      std::vector<float> expected = random_plane(shape[0], shape[1], shape[0] * 31 + shape[1]);
      std::vector<float> got = expected;
      reference_blur(expected, shape[0], shape[1], size);
      inplace_blur(got.data(), shape[0], shape[1], size);
      EXPECT_TRUE(same_bits(got, expected)) << shape[0] << "x" << shape[1] << " size " << size;
      // The column-major form takes the same plane with the line count first.
      std::vector<float> columns = random_plane(shape[0], shape[1], shape[0] * 31 + shape[1]);
      column_major::inplace_blur(columns.data(), shape[1], shape[0], size);
      EXPECT_TRUE(same_bits(columns, expected)) << shape[0] << "x" << shape[1];
    }
  }
}

TEST(InplaceBlur, SizeLimits) {
  struct Case {
    float size;
    bool changes;
  };
  const Case cases[] = {{0.29f, false}, {-3.0f, false}, {0.3f, true}, {1.0f, true},
                        {1e9f, false}};  // q rounds to 1
  for (const Case& c : cases) {
    const std::vector<float> before = random_plane(4, 3, 7);
    std::vector<float> after = before;
    inplace_blur(after.data(), 4, 3, c.size);
    EXPECT_EQ(!same_bits(before, after), c.changes) << "size " << c.size;
  }
}

TEST(InplaceBlur, SizeOneWeighsTheCarriedValueBy0_0625) {
  // One line of two: each repetition gives 16 a + v (1 - a), exactly 1 and
  // then 1.9375 for a = 0.0625.
  std::vector<float> line = {16.0f, 0.0f};
  // The first forward step gives 16 * 0.0625 + 0 = 1, the second 1 + 1 * 0.9375 = 1.9375. Each
  // backward pass blends the last element with itself and changes nothing, and the added 1e-15
  // vanishes when narrowed to single.
  inplace_blur(line.data(), 2, 1, 1.0f);
  EXPECT_EQ(line[0], 16.0f);
  EXPECT_EQ(line[1], 1.9375f);
}

TEST(InplaceBlur, FirstLineAndFirstColumnSeeOnlyTheirOwnDirection) {
  const int n = 9;
  const int m = 7;
  std::vector<float> plane = random_plane(n, m, 3);
  std::vector<float> first_line(plane.begin(), plane.begin() + n);
  std::vector<float> first_column(m);
  for (int i = 0; i < m; ++i) first_column[i] = plane[static_cast<size_t>(i) * n];
  const float corner = plane[0];

  inplace_blur(plane.data(), n, m, 2.0f);
  inplace_blur(first_line.data(), n, 1, 2.0f);
  inplace_blur(first_column.data(), 1, m, 2.0f);
  EXPECT_EQ(plane[0], corner);
  for (int j = 0; j < n; ++j) EXPECT_EQ(plane[j], first_line[j]) << j;
  for (int i = 0; i < m; ++i) EXPECT_EQ(plane[static_cast<size_t>(i) * n], first_column[i]) << i;
  // An element off both edges has to change, otherwise a blur that did nothing would meet the
  // expectations above.
  EXPECT_NE(plane[n + 1], random_plane(n, m, 3)[n + 1]);
}

// The staged sweeps give inplace_blur's plane bit for bit, whatever pieces
// the lines come in and go out in: single lines, pieces across the bands of
// the sweeps (16 lines), and shapes of one line or one column.
TEST(StagedBlur, MatchesInplaceBlurForAnyPieces) {
  const int shapes[][2] = {{1, 1}, {1, 40}, {37, 1}, {2, 2}, {5, 15}, {13, 16}, {9, 17}, {31, 33}, {3, 50}};
  const size_t pieces[] = {1, 3, 14, 16, 17, 1000};
  for (const auto& shape : shapes) {
    for (float size : {0.2f, 1.0f, 7.5f}) {
      const std::vector<float> start = random_plane(shape[0], shape[1], shape[0] * 17 + shape[1]);
      std::vector<float> expected = start;
      inplace_blur(expected.data(), shape[0], shape[1], size);
      const size_t m = static_cast<size_t>(shape[1]);
      for (size_t piece : pieces) {
        std::vector<float> got = start;
        StagedBlur blur(got.data(), shape[0], shape[1], size);
        for (size_t to = 0; to < m;) {
          to = std::min(m, to + piece);
          blur.add_lines(to);
        }
        blur.middle();
        for (size_t from = m; from > 0;) {
          from = from > piece ? from - piece : 0;
          blur.finish_lines(from);
        }
        EXPECT_TRUE(same_bits(got, expected)) << shape[0] << "x" << shape[1] << " size " << size << " pieces of " << piece;
      }
    }
  }
}

// The pivot curve decides most values in single precision; values whose
// 255 r lies next to a rounding boundary must come out as the curve's own.
// Pivots are chosen so that the lower piece puts value d exactly on n + 1/2,
// and taken with their neighbours a few units away.
TEST(LocalStep, PivotCurveAtRoundingBoundariesGivesTheCurvesValues) {
  std::vector<float> k;
  std::vector<unsigned char> values;
  for (int d = 1; d < 256; d += 3) {
    const double v = static_cast<float>(d) / 255.0f;
    for (int n = 0; n < 255; n += 7) {
      // (1 - k) v / k = (n + 0.5) / 255 below the pivot: k = v / (v + t).
      const double t = (n + 0.5) / 255.0;
      const float centre = static_cast<float>(v / (v + t));
      float pivot = centre;
      for (int step = 0; step < 4; ++step) pivot = std::nextafter(pivot, 0.0f);
      for (int step = 0; step < 9; ++step, pivot = std::nextafter(pivot, 1.0f)) {
        k.push_back(pivot);
        values.push_back(static_cast<unsigned char>(d));
      }
    }
  }
  expect_pivot_curve_bytes(k, values);
}

}  // namespace

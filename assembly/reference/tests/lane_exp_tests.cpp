#include "assembly/reference/lane_exp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

using ExpBuild = void (*)(const double*, double*, int);

struct Build {
  const char* name;
  ExpBuild run;
};

std::vector<Build> builds() {
  std::vector<Build> b = {{"plain", &exp_lanes_plain}, {"chosen", &exp_lanes}};
  if (have_avx2()) b.push_back({"avx2", &exp_lanes_avx2});
  return b;
}

// Runs every build over x (in place as well) and counts the values whose bits
// differ from std::exp's, reporting the first few.
void expect_std_bits(const std::vector<double>& x, const std::string& what) {
  for (const Build& b : builds()) {
    std::vector<double> y(x.size()), in_place = x;
    b.run(x.data(), y.data(), static_cast<int>(x.size()));
    b.run(in_place.data(), in_place.data(), static_cast<int>(x.size()));
    int wrong = 0;
    for (size_t k = 0; k < x.size(); ++k) {
      const uint64_t want = bits_of(std::exp(x[k]));
      if (bits_of(y[k]) == want && bits_of(in_place[k]) == want) continue;
      if (++wrong <= 5)
        ADD_FAILURE() << b.name << ", " << what << ": exp(" << std::hexfloat << x[k] << ") gave "
                      << y[k] << ", std::exp " << std::exp(x[k]);
    }
    EXPECT_EQ(wrong, 0) << b.name << ", " << what << ": of " << x.size();
  }
}

// The blend's arguments lie in [-5, 5] (a hair beyond where a band's width is
// not the difference of its ends): a dense random sample, a regular grid, and
// the ends with their neighbours.
TEST(LaneExp, SameBitsAsStdExpOverTheBlendRange) {
  std::mt19937_64 rng(20261231);
  std::uniform_real_distribution<double> uniform(-5.0, 5.0);
  std::vector<double> x;
  for (int k = 0; k < 3000000; ++k) x.push_back(uniform(rng));
  for (int k = -500000; k <= 500000; ++k) x.push_back(k * 1e-5);
  for (double end : {-5.0, 5.0, 0.0}) {
    double up = end, down = end;
    for (int k = 0; k < 1000; ++k) {
      x.push_back(up);
      x.push_back(down);
      up = std::nextafter(up, 10.0);
      down = std::nextafter(down, -10.0);
    }
  }
  // Near multiples of ln2 / 256, where the reduced argument is about 0 and a
  // table entry alone makes the result.
  for (int k = -1900; k <= 1900; ++k) {
    const double c = k * 0.0027076061740622863;
    x.push_back(c);
    x.push_back(std::nextafter(c, 10.0));
    x.push_back(std::nextafter(c, -10.0));
  }
  x.push_back(-0.0);
  expect_std_bits(x, "[-5, 5]");
}

// Beyond the blend's range the lanes still give std::exp's bits: the whole
// range the fast path takes, the edge where it stops, and what goes to
// std::exp (overflow, underflow into subnormals, infinities, NaN).
TEST(LaneExp, SameBitsAsStdExpElsewhere) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> wide(-700.0, 700.0), tiny(-1e-10, 1e-10);
  std::vector<double> x;
  for (int k = 0; k < 500000; ++k) x.push_back(wide(rng));
  for (int k = 0; k < 20000; ++k) x.push_back(tiny(rng));
  const double inf = std::numeric_limits<double>::infinity();
  const double special[] = {700.0, -700.0, std::nextafter(700.0, 0.0), std::nextafter(700.0, 800.0),
                            709.78, 709.79, 710.0, -708.0, -740.0, -745.2, -746.0, 1e300, -1e300,
                            inf, -inf, std::nan(""), -std::nan(""), 5e-324, -5e-324, 1e-300};
  for (double v : special) x.push_back(v);
  // An odd count, so that the last lanes run short.
  x.push_back(1.0);
  expect_std_bits(x, "elsewhere");
}

// The table against exp2l of long double (64 bits, good to a few of its last
// units): hi + lo agrees to 2^-60, and lo is below half an ulp of hi.
TEST(LaneExp, TableHoldsPowersOfTwo) {
  const double* table = lane_exp_table();
  for (int i = 0; i < 256; ++i) {
    const long double want = exp2l(i / 256.0L);
    const long double got = static_cast<long double>(table[2 * i]) + table[2 * i + 1];
    EXPECT_LT(fabsl(got - want) / want, 0x1p-60L) << "entry " << i;
    EXPECT_LE(std::fabs(table[2 * i + 1]), 0x1p-53 * table[2 * i]) << "lo of entry " << i;
  }
}

}  // namespace

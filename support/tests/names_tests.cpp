/*
 * Pins the results of the helpers in support/names.h, edge cases included: paths without a name or
 * extension, zero time and zero ISO, missing elements and empty lists. Expected values are
 * compared exactly where the arithmetic allows it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/names.h"

namespace {

TEST(FindFilename, CutsDirectoryAndLastExtension) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/shots/IMG_0001.CR2", "IMG_0001"},
      {"IMG.0001.CR2", "IMG.0001"},
      {"C:\\shots\\a.CR2", "C:\\shots\\a"},  // a backslash is an ordinary character
      {".hdr", ""},
      {"/dir.d/name.hdr", "name"},           // a point in a directory does not count
      {"/dir.d/name", "name"},
      {"noextension", "noextension"},
      {"/ends/with/", ""},
      {"", ""},
  };
  // The path is streamed so that a failure names the case that broke.
  for (const auto& c : cases) EXPECT_EQ(Find_Filename(c.path), c.expected) << c.path;
}

TEST(FindEv, IsoTermInsideTheOuterLogarithm) {
  EXPECT_DOUBLE_EQ(Find_Ev(8, 100, 0.01), std::log2(6400.0));
  EXPECT_NEAR(Find_Ev(8, 100, 0.01), 12.6439, 1e-4);
  // N*N/t is 64 / 0.01 = 6400, and ISO 200 adds log2(2) = 1 before the outer logarithm.
  EXPECT_DOUBLE_EQ(Find_Ev(8, 200, 0.01), std::log2(6401.0));
  EXPECT_NEAR(Find_Ev(8, 200, 0.01), 12.6441, 1e-4);
  // 64 / 0.0 is infinity, and so is its logarithm.
  EXPECT_EQ(Find_Ev(8, 100, 0.0), std::numeric_limits<double>::infinity());
  // ISO 0 makes the inner logarithm minus infinity, and the logarithm of a negative number is NaN.
  EXPECT_TRUE(std::isnan(Find_Ev(1, 0, 1)));
}

TEST(FindIndex, FirstExactlyEqualElementOrZero) {
  const std::vector<double> list{3.5, 7.25, 7.25};
  EXPECT_EQ(FindIndex(list, 7.25), 1);
  EXPECT_EQ(FindIndex(list, 9), 0);
  EXPECT_EQ(FindIndex(list, 3.5), 0);
  EXPECT_EQ(FindIndex({}, 1), 0);
  // NaN is not equal to itself, so the search runs to the end and returns 0.
  EXPECT_EQ(FindIndex({1, std::nan("")}, std::nan("")), 0);
}

TEST(SelectionSort, DescendingWithValuesUnchanged) {
  using V = std::vector<double>;
  const V input{10.3, 12.6, 9.1};
  V sorted = SelectionSort(input);
  ASSERT_EQ(sorted, (V{12.6, 10.3, 9.1}));
  EXPECT_EQ(input, (V{10.3, 12.6, 9.1}));  // the caller's list stays as it was
  EXPECT_EQ(SelectionSort({2, 5, 2, 5, 1}), (V{5, 5, 2, 2, 1}));
  EXPECT_EQ(SelectionSort({4.5}), V{4.5});
  EXPECT_EQ(SelectionSort({}), V{});
  EXPECT_EQ(SelectionSort({-1, -3, -2}), (V{-1, -2, -3}));
}

TEST(FindLuminance, FixedWeights) {
  EXPECT_EQ(Find_Luminance(1, 1, 1), 1.0);
  // Exact: the zero channels add nothing to the red product.
  EXPECT_EQ(Find_Luminance(65535, 0, 0), 0.265 * 65535);
  EXPECT_NEAR(Find_Luminance(65535, 0, 0), 17366.775, 1e-9);
}

}  // namespace

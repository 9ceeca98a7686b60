// Angles of anglemap, and the program end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "measure/common/angles.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Vec3_Angle, Cases) {
  const struct {
    Vec3 a, b;
    double degrees;  // NaN: the angle must be a NaN
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, 90.0},
      {{1, 0, 0}, {-1, 0, 0}, 180.0},
      {{1, 0, 0}, {2, 0, 0}, 0.0},
      {{0, 0, 1}, {1, 0, 1}, 45.00000000000001},
      {{3, 4, 0}, {3, 4, 0}, 0.0},
      // The cosine rounds to just above 1: acos is unclamped.
      {{1, 1, 1}, {1, 1, 1}, kNaN},
      {{0, 0, 0}, {1, 0, 0}, kNaN},
      {{1, 0, 0}, {0, 0, 0}, kNaN},
  };
  for (const auto& c : cases) {
    const double angle = Vec3_Angle(c.a, c.b);
    if (std::isnan(c.degrees)) {
      EXPECT_TRUE(std::isnan(angle)) << angle;
    } else {
      EXPECT_EQ(angle, c.degrees);
    }
  }
}

TEST(Vec3, SumsInTheirOrder) {
  // (y*y' + x*x') + z*z': with x*x' = 1e16, y*y' = 1 and z*z' = -1e16 the
  // order decides whether the 1 survives.
  EXPECT_EQ(Vec3_Dot({1e8, 1, -1e8}, {1e8, 1, 1e8}), 0.0);
  EXPECT_EQ(Vec3_Module({3, 4, 12}), 13.0);
}

TEST(RowMinimum, NaNNeverLowersAndRowsRestart) {
  RowMinimum row;
  for (double a : {50.0, 20.0, kNaN, 70.0}) row.add(a);
  EXPECT_EQ(row.m, 20.0);
  row.start_row();
  for (double a : {kNaN, kNaN}) row.add(a);
  EXPECT_EQ(row.m, 180.0);
  row.add(200.0);
  EXPECT_EQ(row.m, 180.0);
}

}  // namespace

// Angles of anglemap, and the program end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "measure/common/angles.h"
#include "measure/tests/measure_testing.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Vec3_Angle, Cases) {
  // The angles are compared exactly, not within a tolerance, so a change in the order of the
  // arithmetic inside Vec3_Angle can fail this table. That is why the 45 degree case carries its
  // rounding error.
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
    // A NaN compares unequal to everything, itself included, so it needs its own check.
    if (std::isnan(c.degrees)) {
      EXPECT_TRUE(std::isnan(angle)) << angle;
    } else {
      EXPECT_EQ(angle, c.degrees);
    }
  }
}

// Doubles near 1e16 are 2 apart, so 1 + 1e16 rounds back to 1e16 and the sum ends at 0. Adding the
// two large products first would leave 1.
TEST(Vec3, SumsInTheirOrder) {
  // (y*y' + x*x') + z*z': with x*x' = 1e16, y*y' = 1 and z*z' = -1e16 the
  // order decides whether the 1 survives.
  EXPECT_EQ(Vec3_Dot({1e8, 1, -1e8}, {1e8, 1, 1e8}), 0.0);
  // 9 + 16 + 144 = 169, whose root is exact, so equality can be asked for.
  EXPECT_EQ(Vec3_Module({3, 4, 12}), 13.0);
}

TEST(RowMinimum, NaNNeverLowersAndRowsRestart) {
  RowMinimum row;
  // The NaN comes after 20 and before 70, so the row must both ignore it and keep the smaller
  // value found earlier.
  for (double a : {50.0, 20.0, kNaN, 70.0}) row.add(a);
  EXPECT_EQ(row.m, 20.0);
  // Without the restart the 20 of the row before would still stand. A new row begins at 180, which
  // is also what a row of nothing but NaN reports.
  row.start_row();
  for (double a : {kNaN, kNaN}) row.add(a);
  EXPECT_EQ(row.m, 180.0);
  // 180 is the ceiling as well as the start: a larger value does not raise it.
  row.add(200.0);
  EXPECT_EQ(row.m, 180.0);
}

// anglemap end to end. Every ray's first three values are ones that would
// show if they were used.
void write_rays(const std::string& path, const std::vector<Vec3>& directions) {
  std::vector<double> values;
  for (const Vec3& d : directions) {
    // A ray is six doubles, 48 bytes, with the direction in the last three. The fillers are a huge
    // value, a NaN and a negative number, so reading the wrong half would spoil the angle.
    for (double unused : {1e300, kNaN, -7.0}) values.push_back(unused);
    for (double v : {d.x, d.y, d.z}) values.push_back(v);
  }
  write_values_file(path, values);
}

// A unit vector in the xy plane. For 0 to 180 degrees its angle to (1, 0, 0) is the argument up to
// rounding, so tests that need exact values take them from Vec3_Angle instead.
Vec3 at_degrees(double degrees) {
  const double r = degrees * 3.141592653589793 / 180.0;
  return Vec3{std::cos(r), std::sin(r), 0.0};
}

// Runs the program with its full nine arguments. std::to_string keeps six decimals, so a reference
// vector must survive that unchanged if the results are to be compared exactly with Vec3_Angle;
// (1, 0, 0) does.
RunResult anglemap(const TempDir& dir, const std::string& mode, const Vec3& reference, int width,
                   int height, uint64_t file_size_limit = 0) {
  return run_tool("anglemap",
                  {mode, std::to_string(reference.x), std::to_string(reference.y),
                   std::to_string(reference.z), std::to_string(width), std::to_string(height),
                   dir.path(), "rays.bin", "angles.bin"},
                  dir.path(), file_size_limit);
}

// Values equal, NaN where a NaN is expected.
void expect_values(const std::vector<double>& got, const std::vector<double>& want) {
  // The assertion leaves this helper before want is indexed past its end; it does not stop the
  // calling test.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << i << ": " << got[i];
    } else {
      EXPECT_EQ(got[i], want[i]) << i;
    }
  }
}

TEST(Anglemap, MinimumAngleMapsEachPixel) {
  TempDir dir;
  // Six rays for 3 x 2 pixels. The third shows that length does not matter, and the fourth, a zero
  // vector, must come out as a NaN without disturbing its neighbours.
  write_rays(dir.file("rays.bin"), {{0, 1, 0}, {-1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 0, 5}});
  const RunResult r = anglemap(dir, "Minimum_Angle", {1, 0, 0}, 3, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Mission is done\n");
  EXPECT_EQ(r.err, "");
  // The rays are gone: a successful run consumes its input.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"angles.bin"});
  expect_values(read_values_file(dir.file("angles.bin")),
                {90.0, 180.0, 0.0, kNaN, Vec3_Angle({1, 0, 0}, {1, 1, 0}), 90.0});
}

TEST(Anglemap, AltitudeAngleGivesEachRowItsSmallestAngle) {
  TempDir dir;
  const Vec3 zero{0, 0, 0};
  // Rows: 50, 20, 70; all NaN; 30, NaN, 10.
  write_rays(dir.file("rays.bin"), {at_degrees(50), at_degrees(20), at_degrees(70), zero, zero,
                                    zero, at_degrees(30), zero, at_degrees(10)});
  const RunResult r = anglemap(dir, "Altitude_Angle", {1, 0, 0}, 3, 3);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Mission is done\n");
  // The program's output must equal these values bit for bit, so they come from the same function.
  // The separate check within 1e-12 ties that function to the intended 20 degrees.
  const double a20 = Vec3_Angle({1, 0, 0}, at_degrees(20));
  const double a10 = Vec3_Angle({1, 0, 0}, at_degrees(10));
  EXPECT_NEAR(a20, 20.0, 1e-12);
  // Every pixel of a row carries the row's minimum, so each value appears three times. The middle
  // row has no usable angle and keeps the starting 180.
  expect_values(read_values_file(dir.file("angles.bin")),
                {a20, a20, a20, 180.0, 180.0, 180.0, a10, a10, a10});
}

TEST(Anglemap, AltitudeAngleRowsAcrossReadBlocks) {
  // 70 rows of 1000: the rows around pixel 65536 span two read blocks.
  const int width = 1000, height = 70;
  // Row 65 holds pixels 65000 to 65999, so its first 536 rays arrive in one block and the rest in
  // the next. The minimum has to be carried over that break, and the row written only once it is
  // complete.
  std::vector<Vec3> rays;
  std::vector<double> want;
  for (int y = 0; y < height; ++y) {
    double m = 180.0;
    for (int x = 0; x < width; ++x) {
      // Whole degrees from 5 to 174, so no ray gives a NaN and each angle is below the starting
      // 180.
      rays.push_back(at_degrees(5 + (x * 37 + y * 11) % 170));
      m = std::min(m, Vec3_Angle({1, 0, 0}, rays.back()));
    }
    want.insert(want.end(), width, m);
  }
  TempDir dir;
  write_rays(dir.file("rays.bin"), rays);
  const RunResult r = anglemap(dir, "Altitude_Angle", {1, 0, 0}, width, height);
  EXPECT_EQ(r.status, 0);
  expect_values(read_values_file(dir.file("angles.bin")), want);
}

TEST(Anglemap, OtherModeWordsMapNothing) {
  // "Str_Angle" is named by the front end but has no defined map: like any
  // word that is not a mode, it leaves the output empty.
  for (const char* mode : {"minimum_angle", "Str_Angle", ""}) {
    // A fresh folder for each word, because the run deletes rays.bin even when it maps nothing.
    TempDir dir;
    write_rays(dir.file("rays.bin"), {{0, 1, 0}, {1, 0, 0}});
    const RunResult r = anglemap(dir, mode, {1, 0, 0}, 2, 1);
    EXPECT_EQ(r.status, 0) << mode;
    EXPECT_EQ(r.out, "Mission is done\n") << mode;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"angles.bin"}) << mode;
    EXPECT_EQ(read_file(dir.file("angles.bin")), "") << mode;
  }
}

TEST(Anglemap, FailedInputOrOutputKeepsTheInput) {
  // 2 x 2 rays of six values: 192 bytes; 32 bytes of angles.
  std::vector<double> rays;
  // Four rays of 48 bytes make the 192. The direction (0, 1, 0) is valid, so a failure can only
  // come from the files.
  for (int p = 0; p < 4; ++p) rays.insert(rays.end(), {1, 2, 3, 0, 1, 0});
  const std::vector<std::string> input_and_output = {"in.bin", "out.bin", "plain.txt"};
  // In each case the first number is how many doubles in.bin holds, with -1 for no file, and the
  // second is the file size limit. 18 doubles end at byte 144. A limit of 20 leaves 12 of the 32
  // output bytes unwritten and, in the altitude mode, falls inside the second 16-byte row. A
  // missing input leaves no out.bin, while a short one is noticed after the output exists.
  const std::vector<std::pair<std::string, std::vector<KeptInputCase>>> modes = {
      {"Minimum_Angle",
       {{"missing input", -1, "out.bin", 0,
         "cannot open in.bin: No such file or directory (192 bytes expected)", {"plain.txt"}},
        {"output names the input", 24, "in.bin", 0,
         "cannot create in.bin: it is an input of this run", {"in.bin", "plain.txt"}},
        {"output folder is a regular file", 24, "plain.txt/out.bin", 0,
         "cannot create plain.txt/out.bin: Not a directory", {"in.bin", "plain.txt"}},
        {"output fails part-way", 24, "out.bin", 20,
         "cannot write out.bin at offset 20: File too large (12 bytes to write)",
         input_and_output}}},
      {"Altitude_Angle",
       {{"short input", 18, "out.bin", 0,
         "in.bin is too short: 192 bytes expected, the file ends at offset 144", input_and_output},
        {"a row fails part-way", 24, "out.bin", 20,
         "cannot write out.bin at offset 20: File too large (12 bytes to write)",
         input_and_output}}},
  };
  for (const auto& [mode, cases] : modes) {
    // A structured binding cannot be captured by its plain name in C++17, hence the capture with
    // an initializer.
    expect_failures_keep_input("anglemap", rays, cases,
                               [&mode = mode](const std::string& folder, const std::string& output) {
                                 return std::vector<std::string>{
                                     mode, "1", "0", "0", "2", "2", folder, "in.bin", output};
                               });
  }
}

TEST(Anglemap, EightArgumentsIsTheUsageText) {
  TempDir dir;
  write_rays(dir.file("rays.bin"), {{0, 1, 0}});
  // The output name is left out, one short of the nine arguments. The usage text ends with status
  // 0 and leaves the rays alone.
  const RunResult r = run_tool(
      "anglemap", {"Minimum_Angle", "1", "0", "0", "1", "1", dir.path(), "rays.bin"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\nFinding angle program\n");
  EXPECT_EQ(r.out, usage_out());
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"rays.bin"});
}

}  // namespace

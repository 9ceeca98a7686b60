// The temperature routine, the temperature row, and tempcolour end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <limits>
#include <vector>

#include "measure/common/colourtemp.h"
#include "measure/tests/channel_files.h"
#include "measure/tests/measure_testing.h"
#include "measure/tests/undeletable.h"

namespace {

// t printed with as many significant digits as text holds.
std::string to_digits(float t, const std::string& text) {
  // Counts every digit on both sides of the point: "5454.0278" gives 8 and "-1" gives 1. An
  // expected text must not end in a zero after the point, because %g drops such zeros.
  int digits = 0;
  for (char ch : text) digits += std::isdigit(static_cast<unsigned char>(ch)) ? 1 : 0;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(t));
  return buffer;
}

struct TemperatureCase {
  const char* what;
  double x, y, z;
  const char* kelvin;  // single-precision result, to the digits given
  int row;
};

// Each result is also passed to temperature_row, which cuts off the fraction, 5454.0278 giving
// 5454, and turns the failure value -1 into row 36.
TEST(XYZtoCorColorTemp, WhitePointsAndFailures) {
  const TemperatureCase cases[] = {
      {"equal energy", 1.0, 1.0, 1.0, "5454.0278", 5454},
      {"D65", 0.95047, 1.0, 1.08883, "6502.082", 6502},
      {"D50", 0.9642, 1.0, 0.8249, "5000.726", 5000},
      {"A", 1.0985, 1.0, 0.35585, "2855.632", 2855},
      {"all zero", 0.0, 0.0, 0.0, "-1", 36},
      {"below 1e-20", 1e-21, 5e-21, 9e-21, "-1", 36},
      {"no bracketing pair", 1.0, 0.0, 0.0, "-1", 36},
  };
  for (const TemperatureCase& c : cases) {
    const double xyz[3] = {c.x, c.y, c.z};
    const float t = XYZtoCorColorTemp(xyz);
    EXPECT_EQ(to_digits(t, c.kelvin), c.kelvin) << c.what;
    EXPECT_EQ(temperature_row(t), c.row) << c.what;
  }
}

TEST(XYZtoCorColorTemp, ThresholdIsStrict) {
  // Values of exactly 1e-20 are measured: (1, 1, 1) at that scale.
  const double xyz[3] = {1e-20, 1e-20, 1e-20};
  // Were the limit inclusive, these values would count as black and give -1. Only the ratios of X,
  // Y and Z matter, so the result is that of equal energy.
  EXPECT_EQ(to_digits(XYZtoCorColorTemp(xyz), "5454.0278"), "5454.0278");
}

TEST(XYZtoCorColorTemp, TableRowsAsPublished) {
  // The smallest normal double stands in place of 0, so that dividing 1 by the first entry stays
  // finite in double precision.
  EXPECT_EQ(rt[0], std::numeric_limits<double>::min());
  EXPECT_EQ(rt[10], 100.0e-6);
  EXPECT_EQ(rt[11], 125.0e-6);
  EXPECT_EQ(rt[30], 600.0e-6);
  const UVT expected[] = {{0.18006, 0.26352, -0.24341},
                          {0.19032, 0.29326, -0.47888},
                          {0.24792, 0.34655, -2.4681},
                          {0.33724, 0.36051, -116.45}};
  const int index[] = {0, 10, 19, 30};
  // Exact comparison is right here: both sides are the same decimal literals, with no arithmetic
  // in between.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(uvt[index[k]].u, expected[k].u) << index[k];
    EXPECT_EQ(uvt[index[k]].v, expected[k].v) << index[k];
    EXPECT_EQ(uvt[index[k]].t, expected[k].t) << index[k];
  }
  // The lines run monotonically from the bluest to the reddest.
  for (int i = 1; i < 31; ++i) {
    // The search relies on this order: the results are interpolated between neighbouring lines,
    // and 1 / rt falls from line to line.
    EXPECT_GT(rt[i], rt[i - 1]) << i;
    EXPECT_GT(uvt[i].u, uvt[i - 1].u) << i;
    EXPECT_LT(uvt[i].t, uvt[i - 1].t) << i;
  }
}

// X, Y, Z with Y = 1 of the CIE 1960 chromaticity (u, v).
void xyz_of_uv(double u, double v, double xyz[3]) {
  // This solves u = 4X / d and v = 6Y / d, with d = X + 15Y + 3Z, for Y = 1: d is 6 / v, which
  // gives X = u * d / 4 and Z = (d - 15 - X) / 3. v must not be 0.
  xyz[0] = 1.5 * u / v;
  xyz[1] = 1.0;
  xyz[2] = (4.0 - u - 10.0 * v) / (2.0 * v);
}

TEST(XYZtoCorColorTemp, PointsOnTheLocus) {
  // On the locus at a line: that line's temperature.
  for (int i : {5, 10, 19, 25, 29}) {
    double xyz[3];
    xyz_of_uv(uvt[i].u, uvt[i].v, xyz);
    EXPECT_NEAR(XYZtoCorColorTemp(xyz), 1.0 / rt[i], 1e-3 / rt[i]) << i;
  }
  // Between the lines of 0 and 10 mired: 100000 K or more.
  double xyz[3];
  xyz_of_uv((uvt[0].u + uvt[1].u) / 2, (uvt[0].v + uvt[1].v) / 2, xyz);
  EXPECT_GE(XYZtoCorColorTemp(xyz), 100000.0f);
  // Redder than the line of 600 mired (below 1666.7 K): none.
  xyz_of_uv(uvt[30].u + 0.01, uvt[30].v, xyz);
  // At 0.01 to the red side, the distance to the last line is still about 0.01 * 116.45 = 1.16,
  // positive, so no sign change is found there.
  EXPECT_EQ(XYZtoCorColorTemp(xyz), -1.0f);
}

// The search line by line, as Robertson's method states it: the first
// change of sign between neighbouring lines.
float line_by_line(const double xyz[3]) {
  const double x = xyz[0], y = xyz[1], z = xyz[2];
  // All three must be below the limit, so one larger component is enough to go on. Three negative
  // values stop here; a NaN does not, as its comparison is false.
  if (x < 1e-20 && y < 1e-20 && z < 1e-20) return -1.0f;
  const double d = (15.0 * y + x) + 3.0 * z;
  const double us = 4.0 * x / d, vs = 6.0 * y / d;
  double dm = 0.0, di = 0.0;
  int i = 0;
  for (; i < 31; ++i) {
    // Signed distance from line i, not yet scaled to the line's slope; the scaling is positive and
    // cannot change the sign, so it can wait until a pair is found.
    di = (vs - uvt[i].v) - (us - uvt[i].u) * uvt[i].t;
    // Zero counts as positive, so a point exactly on a line brackets with the next line and gets p
    // = 0, the temperature of its own line. i > 0 keeps the starting dm from being taken for a
    // distance. NaN distances never compare true and run through to -1.
    if (i > 0 && ((di < 0.0 && dm >= 0.0) || (di >= 0.0 && dm < 0.0))) break;
    // Comes after the break, so that dm and di are left holding the distances to lines i - 1 and
    // i.
    dm = di;
  }
  if (i == 31) return -1.0f;
  // Makes both distances perpendicular ones; the slopes of the two lines differ, so without this
  // the interpolation would be weighted wrongly.
  dm = dm / std::sqrt(uvt[i - 1].t * uvt[i - 1].t + 1.0);
  di = di / std::sqrt(uvt[i].t * uvt[i].t + 1.0);
  // The signs differ, so for finite distances the divisor is not 0 and p lies between 0 and 1.
  // With dm = 3 and di = -1, p is 0.75, nearer to line i. The interpolation is in reciprocal
  // temperature, not in kelvin.
  const double p = dm / (dm - di);
  return static_cast<float>(1.0 / (p * (rt[i] - rt[i - 1]) + rt[i - 1]));
}

TEST(XYZtoCorColorTemp, BisectionMeetsTheLineByLineSearch) {
  // Chromaticities over and around the locus, many on or beside a line and
  // near the values of u where the distances turn from falling to rising;
  // X, Y, Z with special values besides. Every result must be bit-identical.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> any_u(-0.5, 1.5), any_v(-0.2, 0.8), near(-1e-5, 1e-5);
  const double turns[] = {0.2816865151604708, 0.4017536731107231, 0.3415137328224101,
                          0.30163604637096786, 0.2816855, 0.4017546};
  int mismatches = 0;
  for (int k = 0; k < 2000000; ++k) {
    // A third of the points start near one of the turns and the others anywhere; every fifth is
    // then moved next to a random line, within 1e-5 in u and 1e-8 in v, where rounding decides the
    // sign.
    double u = k % 3 == 0 ? turns[random() % 6] + near(random) : any_u(random);
    double v = any_v(random);
    if (k % 5 == 0) {
      const int line = static_cast<int>(random() % 31);
      u = uvt[line].u + near(random);
      v = uvt[line].v + near(random) * 1e-3;
    }
    const double xyz[3] = {1.5 * u / v, 1.0, (4.0 - u - 10.0 * v) / (2.0 * v)};
    const float fast = XYZtoCorColorTemp(xyz), plain = line_by_line(xyz);
    // Comparing the bytes also tells 0 from -0 and accepts equal NaNs, which == would not. Every
    // mismatch is counted, but only the first five are printed, so a broken search does not flood
    // the log.
    if (std::memcmp(&fast, &plain, sizeof fast) != 0 && ++mismatches <= 5) {
      ADD_FAILURE() << "u " << u << " v " << v << ": " << fast << " against " << plain;
    }
  }
  const double inf = std::numeric_limits<double>::infinity();
  const double special[] = {0.0, -0.0, 1e-21, 1e-20, 0.3, 1.0, -1.0, 1e308, -1e308,
                            std::numeric_limits<double>::quiet_NaN(), inf, -inf, 5e-324};
  // All 13 * 13 * 13 = 2197 combinations, so zero or infinite divisors and NaNs meet in each
  // component.
  for (double a : special) {
    for (double b : special) {
      for (double c : special) {
        const double xyz[3] = {a, b, c};
        const float fast = XYZtoCorColorTemp(xyz), plain = line_by_line(xyz);
        EXPECT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0) << a << " " << b << " " << c;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(TemperatureRows, MeetTheRowsPixelByPixel) {
  // Pixels over and around the locus, many beside a line (where a cell of
  // the plane holds one or more unsettled lines) or on the edge between two
  // cells, with special values scattered among them, so that groups and
  // passes mix pixels of every kind; the length leaves a ragged end.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> any_u(-0.1, 0.9), any_v(-0.1, 0.6), near(-1e-5, 1e-5);
  const double inf = std::numeric_limits<double>::infinity();
  const double special[] = {0.0, -0.0, 1e-21, 1e-20, 1.0, -1.0, 1e308, -1e308,
                            std::numeric_limits<double>::quiet_NaN(), inf, -inf, 5e-324};
  const size_t n = 300007;
  std::vector<double> x(n), y(n), z(n);
  for (size_t k = 0; k < n; ++k) {
    double u = any_u(random), v = any_v(random);
    if (k % 4 == 1) {
      const int line = static_cast<int>(random() % 31);
      u = uvt[line].u + near(random);
      v = uvt[line].v + near(random);
    } else if (k % 4 == 2) {
      u = std::round(u * 512.0) / 512.0 + near(random) * 1e-6;
    }
    x[k] = 1.5 * u / v;
    y[k] = 1.0;
    z[k] = (4.0 - u - 10.0 * v) / (2.0 * v);
    if (k % 97 == 0) x[k] = special[random() % 12];
    if (k % 89 == 0) y[k] = special[random() % 12];
    if (k % 83 == 0) z[k] = special[random() % 12];
    if (k % 1009 == 0) x[k] = y[k] = z[k] = special[random() % 12];
  }
  std::vector<int> rows(n, -1);
  temperature_rows(x.data(), y.data(), z.data(), n, rows.data());
  int mismatches = 0;
  for (size_t k = 0; k < n; ++k) {
    const double xyz[3] = {x[k], y[k], z[k]};
    const int expected = temperature_row(XYZtoCorColorTemp(xyz));
    if (rows[k] != expected && ++mismatches <= 5) {
      ADD_FAILURE() << "pixel " << k << " (" << x[k] << ", " << y[k] << ", " << z[k]
                    << "): row " << rows[k] << " against " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The cases fix the rule: the sign is dropped, the fraction cut off, and the result held between
// 36 and 39999. So -5000.5 gives 5000, -1 gives 1 and then 36, and both infinities give the last
// row; NaN goes to 36.
TEST(TemperatureRow, Bounds) {
  const struct {
    float t;
    int row;
  } cases[] = {
      {40000.0f, 39999},
      {39999.9f, 39999},
      {123456.0f, 39999},
      {std::numeric_limits<float>::infinity(), 39999},
      {-std::numeric_limits<float>::infinity(), 39999},
      {35.9f, 36},
      {-1.0f, 36},
      {0.0f, 36},
      {std::numeric_limits<float>::quiet_NaN(), 36},
      {36.0f, 36},
      {1666.9f, 1666},
      {-5000.5f, 5000},
  };
  for (const auto& c : cases) EXPECT_EQ(temperature_row(c.t), c.row) << c.t;
}

// tempcolour end to end: six pixels whose rows are known, painted from a
// table whose row k is (k, k + 0.25, k + 0.5).

const std::vector<double> kPixels = {
    1.0, 1.0, 1.0,  0.95047, 1.0, 1.08883,  0.9642, 1.0, 0.8249,
    1.0985, 1.0, 0.35585,  0.0, 0.0, 0.0,  1.0, 0.0, 0.0,
};
// The same colours as in WhitePointsAndFailures, the last two being failures that are painted with
// row 36.
const int kRows[] = {5454, 6502, 5000, 2855, 36, 36};

// A value in the output names both its row and its channel: 5454.25 is the second channel of row
// 5454. Quarters and halves are exact in a double, so the output can be compared with ==.
void write_table(const TempDir& dir) {
  std::vector<double> table;
  for (int k = 0; k < kTemperatureRows; ++k) {
    table.push_back(k);
    table.push_back(k + 0.25);
    table.push_back(k + 0.5);
  }
  write_values_file(dir.file("cctlib.bin"), table);
}

// The picture of kPixels (2 x 3), the table and its companion picture.
void write_inputs(const TempDir& dir) {
  write_channels(dir, "pic", kPixels);
  write_table(dir);
  write_file(dir.file("cctlib.hdr"), "#?RADIANCE\n");
}

const std::vector<std::string> kInputs = {"cctlib.bin", "cctlib.hdr", "pic_B.bin", "pic_G.bin",
                                          "pic_R.bin"};

// The folder's files apart from the output.
std::vector<std::string> inputs_left(const TempDir& dir) {
  // The output is left out because a run that fails part-way may leave an incomplete one, which is
  // no loss of an input.
  std::vector<std::string> names = list_dir(dir.path());
  names.erase(std::remove(names.begin(), names.end(), "pic_data.bin"), names.end());
  return names;
}

RunResult tempcolour(const TempDir& dir, uint64_t file_size_limit = 0) {
  return run_tool("tempcolour", {"2", "3", dir.path(), "x", "y", "pic"}, dir.path(),
                  file_size_limit);
}

TEST(Tempcolour, PaintsEachPixelWithItsRowAndConsumesTheInputs) {
  TempDir dir;
  write_inputs(dir);
  const RunResult r = tempcolour(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "CCT FC is done\n");
  EXPECT_EQ(r.err, "");
  // All five inputs are deleted once the output is complete, the table and its companion picture
  // included.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"pic_data.bin"});
  const std::vector<double> out = read_values_file(dir.file("pic_data.bin"));
  ASSERT_EQ(out.size(), 18u);
  for (int p = 0; p < 6; ++p) {
    EXPECT_EQ(out[3 * p], kRows[p]) << p;
    EXPECT_EQ(out[3 * p + 1], kRows[p] + 0.25) << p;
    EXPECT_EQ(out[3 * p + 2], kRows[p] + 0.5) << p;
  }
}

TEST(Tempcolour, DeletionsStopAtTheFirstFailure) {
  {
    // The companion picture is deleted last: its absence is reported after
    // the other four are gone, and there is no closing line.
    TempDir dir;
    write_inputs(dir);
    std::remove(dir.file("cctlib.hdr").c_str());
    const RunResult r = tempcolour(dir);
    // A failed deletion still ends with status 0, as the output is already finished; the message
    // and the missing closing line are the only signs of it.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error deleting file: No such file or directory\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"pic_data.bin"});
  }
  {
    // A green channel that cannot be deleted: red is gone, green, blue and
    // the table stay.
    TempDir dir;
    write_inputs(dir);
    // Deletion stops at this file, so what remains shows the order: red has gone before it, while
    // blue, the table and the companion picture would have followed.
    Undeletable green(dir.file("pic_G.bin"));
    // Skipping leaves the test here, after the first block's checks have already run.
    if (!green.held()) GTEST_SKIP() << "no immutable attribute here";
    const RunResult r = tempcolour(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error deleting file: Operation not permitted\n");
    // The outer parentheses keep the commas between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"cctlib.bin", "cctlib.hdr", "pic_B.bin", "pic_G.bin",
                                        "pic_data.bin"}));
  }
}

TEST(Tempcolour, FailedInputOrOutputKeepsEveryInput) {
  // The table needs 40000 rows * 24 = 960000 bytes, so 119999 doubles end at 959992. Each channel
  // has 6 * 8 = 48 bytes, and five values end at 40. The output is 144 bytes; the limit of 100
  // falls inside a value and leaves 44.
  const struct {
    const char* what;
    void (*spoil)(const TempDir&);
    uint64_t file_size_limit;
    const char* message;
  } cases[] = {
      {"table missing", [](const TempDir& d) { std::remove(d.file("cctlib.bin").c_str()); }, 0,
       "tempcolour: cannot open cctlib.bin: No such file or directory (960000 bytes expected)\n"},
      {"table short",
       [](const TempDir& d) {
         write_values_file(d.file("cctlib.bin"), std::vector<double>(119999, 1.0));
       },
       0, "tempcolour: cctlib.bin is too short: 960000 bytes expected, the file ends at offset 959992\n"},
      {"red missing", [](const TempDir& d) { std::remove(d.file("pic_R.bin").c_str()); }, 0,
       "tempcolour: cannot open pic_R.bin: No such file or directory (48 bytes expected)\n"},
      {"blue short",
       [](const TempDir& d) { write_values_file(d.file("pic_B.bin"), {1.0, 1.0, 1.0, 1.0, 1.0}); },
       0, "tempcolour: pic_B.bin is too short: 48 bytes expected, the file ends at offset 40\n"},
      {"output cannot be made", [](const TempDir& d) { make_dir(d.file("pic_data.bin")); }, 0,
       "tempcolour: cannot create pic_data.bin: Is a directory\n"},
      {"output fails part-way", [](const TempDir&) {}, 100,
       "tempcolour: cannot write pic_data.bin at offset 100: File too large (44 bytes to write)\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_inputs(dir);
    c.spoil(dir);
    // Taken after spoil, which may itself remove an input; the run is measured against the folder
    // as it found it.
    const std::vector<std::string> before = inputs_left(dir);
    const RunResult r = tempcolour(dir, c.file_size_limit);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, std::string(c.message) + "tempcolour: the input files are kept\n") << c.what;
    EXPECT_EQ(inputs_left(dir), before) << c.what;
  }
}

// Too many arguments are refused just like too few, with status 0 and nothing deleted.
TEST(Tempcolour, NotSixArgumentsIsTheUsageText) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"2", "3", "DIR", "x", "y"},
        std::vector<std::string>{"2", "3", "DIR", "x", "y", "pic", "extra"}}) {
    TempDir dir;
    write_inputs(dir);
    std::vector<std::string> with_dir = args;
    with_dir[2] = dir.path();
    const RunResult r = run_tool("tempcolour", with_dir, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\nCorrelated Color Temperature\n");
    EXPECT_EQ(r.out, usage_out());
    EXPECT_EQ(list_dir(dir.path()), kInputs);
  }
}

TEST(Tempcolour, NoPixelsMakesAnEmptyOutput) {
  TempDir dir;
  // The channel files still hold six pixels. With 0 * 3 pixels asked for, the surplus is no error,
  // and the inputs are deleted as after any successful run.
  write_inputs(dir);
  const RunResult r = run_tool("tempcolour", {"0", "3", dir.path(), "", "", "pic"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "CCT FC is done\n");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"pic_data.bin"});
  EXPECT_EQ(read_file(dir.file("pic_data.bin")), "");
}

}  // namespace

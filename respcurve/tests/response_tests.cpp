/*
 * Tests the curve recovery step by step, then the radiance map made from the curves. Weights,
 * system size, sample positions and equation rows are compared with values worked by hand; whole
 * brackets with a known response then pass through load_bracket into recover_curves. The
 * hdr_generate test skips the recovery and supplies an invented curve, so that the expected
 * radiances can be computed directly. It changes the current directory for that, because
 * RadianceMap.txt is written there.
 */
#include "respcurve/response.h"

#include <cmath>
#include <cstring>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "respcurve/tests/bracket_fixture.h"
#include "support/platform.h"
#include "testsupport/testsupport.h"

namespace respcurve {
namespace {

// The weight rises by one for two steps of z, from 128 at the ends to 191 in the middle: 125 gives
// 128 + 125 / 2 = 190, and 130 mirrors it through 255 - 130 = 125. It does not reach 0, so values
// at the ends still count.
TEST(Weight, HatFromTheEndsToTheMiddle) {
  for (int z : {0, 1, 254, 255}) EXPECT_EQ(weight(z), 128.0) << z;
  for (int z : {2, 3, 252, 253}) EXPECT_EQ(weight(z), 129.0) << z;
  for (int z : {126, 127, 128, 129}) EXPECT_EQ(weight(z), 191.0) << z;
  EXPECT_EQ(weight(125), 190.0);
  EXPECT_EQ(weight(130), 190.0);
}

// The three cases fit 1020 / P samples rounded down, P times the samples + 254 equations, and 256
// + samples unknowns. For P = 7 that is 145, 1015 + 254 = 1269 and 401.
TEST(SystemSize, SamplesEquationsUnknowns) {
  struct Case {
    int p, n, m, unknowns;
  };
  for (const Case& c : {Case{2, 510, 1274, 766}, Case{3, 340, 1274, 596}, Case{7, 145, 1269, 401}}) {
    const SystemSize s = system_size(c.p);
    EXPECT_EQ(s.samples, c.n) << c.p;
    EXPECT_EQ(s.equations, c.m) << c.p;
    EXPECT_EQ(s.unknowns, c.unknowns) << c.p;
  }
}

TEST(SamplePositions, GeneratorAndCoordinates) {
  SampleGenerator gen;
  for (int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(gen.next(), expected);
  EXPECT_EQ(sample_coordinate(0, 1000), 0);
  EXPECT_EQ(sample_coordinate(16384, 1000), 400);
  EXPECT_EQ(sample_coordinate(32767, 1000), 800);
  SampleGenerator again;
  // A sample takes two numbers from the generator, the column first and the row second, and its
  // offset counts bytes, three to a pixel. The first pair gives column 1 and row 225, so (1000 *
  // 225 + 1) * 3 = 675003.
  const std::vector<int32_t> offsets = sample_offsets(2, 1000, 500, &again);
  // (41, 18467) and (6334, 26500): columns 1 and 193, rows 225 and 323.
  EXPECT_EQ(sample_coordinate(41, 1000), 1);
  EXPECT_EQ(offsets[0], (1000 * sample_coordinate(18467, 500) + 1) * 3);
  EXPECT_EQ(offsets[1],
            (1000 * sample_coordinate(26500, 500) + sample_coordinate(6334, 1000)) * 3);
}

// The frames as BMP records and their list, through the real readers.
struct LoadedBracket {
  CONFIG conf;
  std::vector<BMP> bmps;
};

LoadedBracket load_bracket(const TempDir& dir, const std::vector<BmpFixture>& frames,
                           const std::vector<double>& times) {
  std::string list = std::to_string(frames.size()) + "\n";
  for (size_t j = 0; j < frames.size(); ++j) {
    const std::string name = dir.file("frame" + std::to_string(j) + ".bmp");
    write_file(name, bmp_bytes(frames[j]));
    char time[64];
    std::snprintf(time, sizeof time, "%.9g", times[j]);
    list += name + " " + time + "\n";
  }
  write_file(dir.file("list.txt"), list);
  LoadedBracket b;
  std::string error;
  EXPECT_EQ(load_config(dir.file("list.txt").c_str(), &b.conf, &error), ListResult::kRead);
  b.bmps.resize(frames.size());
  for (size_t j = 0; j < frames.size(); ++j)
    EXPECT_TRUE(bmp_read(b.conf.names[j].c_str(), &b.bmps[j], &error)) << error;
  return b;
}

TEST(Equations, DataFixingAndSmoothnessRows) {
  BracketScene scene;
  scene.times = {1.0, 2.0};
  TempDir dir;
  const LoadedBracket br = load_bracket(dir, make_bracket(scene), scene.times);
  const SystemSize size = system_size(2);
  SvdMatrix a(size.equations, size.unknowns);
  std::vector<double> b;
  SampleGenerator gen;
  const std::vector<int32_t> offsets = sample_offsets(size.samples, 96, 64, &gen);
  build_equations(br.bmps, br.conf, offsets, 1, &a, &b);
  // Row k = (i - 1) P + j: sample i in exposure j.
  for (int k : {1, 2, 999, 1020}) {
    const int i = (k - 1) / 2 + 1, j = (k - 1) % 2 + 1;
    const int z = br.bmps[j - 1].data[offsets[i - 1] + 1];
    int nonzero = 0;
    for (int col = 1; col <= size.unknowns; ++col) nonzero += a(k, col) != 0.0;
    EXPECT_EQ(nonzero, 2) << k;
    // The row states weight * (g(z) - ln radiance of sample i) = weight * ln time, with g(z) in
    // column z + 1 and the sample's unknown in column 256 + i. The weight is at least 128, so
    // neither entry can vanish from the count above.
    EXPECT_EQ(a(k, z + 1), weight(z)) << k;
    EXPECT_EQ(a(k, 256 + i), -weight(z)) << k;
    EXPECT_EQ(b[k], weight(z) * br.conf.logt[j - 1]) << k;
  }
  // Row 1021 asks for g(128) = 0, which fixes the constant that the data leave open.
  EXPECT_EQ(a(1021, 129), 1.0);
  EXPECT_EQ(b[1021], 0.0);
  EXPECT_EQ(a(1022, 1), 645.0);
  EXPECT_EQ(a(1022, 2), -1290.0);
  EXPECT_EQ(a(1022, 3), 645.0);
  // Smoothness rows hold a scaled 1, -2, 1, the second difference of g. The last one ends at
  // column 255, which is g(254), so g(255) depends on data rows alone.
  EXPECT_EQ(a(1274, 253), 640.0);
  EXPECT_EQ(a(1274, 254), -1280.0);
  EXPECT_EQ(a(1274, 255), 640.0);
  for (int col = 1; col <= size.unknowns; ++col) {
    if (col < 253 || col > 255) {
      EXPECT_EQ(a(1274, col), 0.0) << col;
    }
  }
}

// Largest error of a recovered curve against the true log response, both
// taken relative to their value at 128, over pixel values 10 to 245.
double curve_error(const std::array<double, 256>& g) {
  double worst = 0;
  // Value 0 has to stay outside the range, as its true log response is the logarithm of 0.
  for (int z = 10; z <= 245; ++z) {
    const double truth = true_log_response(z) - true_log_response(128);
    worst = std::max(worst, std::fabs((g[z] - g[128]) - truth));
  }
  return worst;
}

TEST(RecoverCurves, KnownResponseComesBackInEveryChannel) {
  BracketScene scene;
  TempDir dir;
  const LoadedBracket br = load_bracket(dir, make_bracket(scene), scene.times);
  Curves curves{}, plain{};
  recover_curves(br.bmps, br.conf, nullptr, &curves);
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(curve_error(curves[c]), 0.05) << c;
    EXPECT_NEAR(curves[c][128], 0.0, 1e-3) << c;
  }
  // A well-posed system: the floor on the singular values changes nothing.
  recover_curves(br.bmps, br.conf, nullptr, &plain, 0.0);
  // Bit-for-bit equality means that no singular value was small enough for the default floor to
  // cut.
  EXPECT_EQ(std::memcmp(&curves, &plain, sizeof curves), 0);
}

TEST(RecoverCurves, ChannelWithoutSaturatedSamples) {
  // Blue never reaches 255 in any exposure, so no equation holds g(255).
  BracketScene scene;
  // 255 * 0.97 = 247.35, so blue reaches at most 247: below 255 as the test needs, yet above 245,
  // where curve_error stops comparing.
  scene.top[0] = 0.97;
  TempDir dir;
  const std::vector<BmpFixture> frames = make_bracket(scene);
  uint8_t blue_max = 0;
  for (const BmpFixture& f : frames)
    for (size_t q = 0; q < f.bgr.size(); q += 3) blue_max = std::max(blue_max, f.bgr[q]);
  ASSERT_LT(blue_max, 255);
  ASSERT_GT(blue_max, 245);
  const LoadedBracket br = load_bracket(dir, frames, scene.times);
  Curves curves{}, plain{};
  recover_curves(br.bmps, br.conf, nullptr, &curves);
  for (int c = 0; c < 3; ++c) EXPECT_LT(curve_error(curves[c]), 0.05) << c;
  // g(255) is unconstrained: it takes the minimum-norm value 0, where dividing
  // by the rounding-sized singular value that stands in for its zero column
  // would make it huge (and any pixel at 255 infinitely bright).
  EXPECT_NEAR(curves[0][255], 0.0, 1e-9);
  recover_curves(br.bmps, br.conf, nullptr, &plain, 0.0);
  // The huge value without the floor shows that this scene does produce a near-zero singular
  // value, so the check above really exercises the floor.
  EXPECT_GT(std::fabs(plain[0][255]), 1e6);
}

BMP flat_bmp(int width, int height, uint8_t value) {
  BMP b;
  b.width = width;
  b.height = height;
  b.data.assign(static_cast<size_t>(width) * height * 3, value);
  return b;
}

// Runs a block with dir as the current directory (the text map is written
// there), then returns to where the test was.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : back_(current_directory()) {
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDirectory() { EXPECT_EQ(chdir(back_.c_str()), 0); }

 private:
  std::string back_;
};

TEST(HdrGenerate, WeightedMeanOfTheExposures) {
  Curves g{};
  // The channels lie 0.1 apart, so swapped colours would give wrong radiances.
  for (int c = 0; c < 3; ++c)
    for (int z = 0; z < 256; ++z) g[c][z] = 0.01 * z - 1.28 + 0.1 * c;
  CONFIG conf;
  conf.count = 2;
  conf.logt = {0.0, static_cast<double>(std::log(2.0f))};
  TempDir dir;
  // Declared after dir, so it is destroyed first and the process has left the directory before
  // dir's destructor runs.
  InDirectory in(dir.path());
  std::string error;
  HDR h{0, 0, nullptr};
  std::vector<IRRADIANCE> pixels;
  {
    // The same value in both: exp(g(z) - (ln 1 + ln 2) / 2).
    const std::vector<BMP> bmps = {flat_bmp(4, 1, 100), flat_bmp(4, 1, 100)};
    ASSERT_TRUE(hdr_generate(bmps, conf, &h, &pixels, g, &error)) << error;
    EXPECT_EQ(h.width, 4);
    EXPECT_EQ(h.height, 1);
    const double half = conf.logt[1] / 2;
    // Equal pixel values have equal weights, which cancel. Blue is exp(-0.28 - 0.3466), about
    // 0.534; red takes curve 2 because the bytes are stored blue, green, red.
    EXPECT_NEAR(h.pixels[3].R, std::exp(g[2][100] - half), 1e-15);
    EXPECT_NEAR(h.pixels[3].G, std::exp(g[1][100] - half), 1e-15);
    EXPECT_NEAR(h.pixels[3].B, std::exp(g[0][100] - half), 1e-15);
  }
  {
    // 0 (weight 128) in the first, 128 (weight 191) in the second.
    const std::vector<BMP> bmps = {flat_bmp(4, 1, 0), flat_bmp(4, 1, 128)};
    ASSERT_TRUE(hdr_generate(bmps, conf, &h, &pixels, g, &error)) << error;
    for (int c = 0; c < 3; ++c) {
      // For blue, (128 * -1.28 + 191 * -0.6931) / 319 is about -0.9286, so the radiance is about
      // 0.395.
      const double expected =
          std::exp((128 * (g[c][0] - conf.logt[0]) + 191 * (g[c][128] - conf.logt[1])) / 319);
      const double got = c == 0 ? h.pixels[0].B : c == 1 ? h.pixels[0].G : h.pixels[0].R;
      EXPECT_NEAR(got, expected, 1e-15) << c;
    }
  }
  {
    // 2 x 2: the text map begins with the second stored row.
    std::vector<BMP> bmps = {flat_bmp(2, 2, 50), flat_bmp(2, 2, 50)};
    // A stored row is 2 * 3 = 6 bytes, so the first row stays 50 and the second becomes 200.
    for (BMP& b : bmps) std::fill(b.data.begin() + 6, b.data.end(), 200);
    ASSERT_TRUE(hdr_generate(bmps, conf, &h, &pixels, g, &error)) << error;
    char line[2][64];
    for (int row = 0; row < 2; ++row) {
      const float v = static_cast<float>(h.pixels[2 * (1 - row)].G);
      std::snprintf(line[row], sizeof line[row], "%4f %4f \n", v, v);
    }
    EXPECT_EQ(read_file(dir.file("RadianceMap.txt")), std::string(line[0]) + line[1]);
    EXPECT_GT(h.pixels[2].G, h.pixels[0].G);
  }
}

TEST(RadianceMap, SinglePrecisionSixDecimalsAndFailures) {
  TempDir dir;
  // 123.456 tells the precisions apart: as a float it prints 123.456001, as a double 123.456000.
  // The zeros in R and B show that green is what gets written.
  std::vector<IRRADIANCE> pixels = {{0, 2.5, 0}, {0, 1.0 / 3, 0}, {0, 123.456, 0}};
  const HDR h{3, 1, pixels.data()};
  std::string error;
  ASSERT_TRUE(write_radiance_map(h, dir.file("map.txt").c_str(), &error)) << error;
  EXPECT_EQ(read_file(dir.file("map.txt")), "2.500000 0.333333 123.456001 \n");
  make_dir(dir.file("taken"));
  EXPECT_FALSE(write_radiance_map(h, dir.file("taken").c_str(), &error));
  EXPECT_EQ(error, "cannot create " + dir.file("taken") + ": Is a directory");
  if (file_exists("/dev/full")) {
    // /dev/full opens normally and refuses the data, so a writer that buffers must check its flush
    // or close to report this.
    EXPECT_FALSE(write_radiance_map(h, "/dev/full", &error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
  }
}

}  // namespace
}  // namespace respcurve

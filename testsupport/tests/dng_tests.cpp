/*
 * Checks synthetic raw files by running the real converters on them. The conversion tests write
 * f.dng into a temporary folder, run dcraw or dcraw_emu there, and compare the parsed listing or
 * the 16-bit picture with the values the file was made from. Other tests check the scene's
 * geometry without running a program, and run synthbracket from the command line. The programs
 * must already stand in the build folder, where bin_path() and program_path() look for them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "support/numtext.h"
#include "testsupport/digest.h"
#include "testsupport/dng.h"
#include "testsupport/testsupport.h"

namespace {

// The listing's lines by their key words (the words before the first value).
std::map<std::string, std::vector<std::string>> listing_of(const std::string& dir, const std::string& file,
                                                           bool half) {
  std::vector<std::string> argv = {bin_path("dcraw"), "-i", "-v"};
  if (half) argv.push_back("-h");
  argv.push_back(file);
  RunResult r = run_captured(argv, dir);
  std::map<std::string, std::vector<std::string>> lines;
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t end = r.out.find('\n', pos);
    if (end == std::string::npos) end = r.out.size();
    std::vector<std::string> words = split_string(r.out.substr(pos, end - pos));
    pos = end + 1;
    // Words join the key until one ends in a colon: "Focal length: 35.0 mm" gives the key "Focal
    // length:" and the values "35.0" and "mm". A line without a colon becomes a key as a whole,
    // with no values; a repeated key keeps its last line.
    std::string key;
    size_t i = 0;
    while (i < words.size() && (key.empty() || key.back() != ':')) key += (key.empty() ? "" : " ") + words[i++];
    if (!key.empty()) lines[key] = std::vector<std::string>(words.begin() + i, words.end());
  }
  return lines;
}

// An empty list gives "". A key absent from the listing yields that through operator[], so its
// comparison fails instead of crashing.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

TEST(SyntheticDng, DcrawListsTheGivenValues) {
  struct Case {
    int width, height;
    bool half;
    SyntheticShot shot;
    SyntheticCamera camera;
    const char *shutter, *aperture, *iso, *focal, *camera_line, *full, *output;
  } cases[] = {
      {128, 96, false, {1.0 / 1024, 8, 100, 35}, {}, "1/1024.0 sec", "f/8.0", "100", "35.0 mm",
       "Kerlo Synthetic S1", "128 x 96", "128 x 96"},
      {128, 96, true, {1.0 / 4, 8, 100, 35}, {}, "1/4.0 sec", "f/8.0", "100", "35.0 mm", "Kerlo Synthetic S1",
       "128 x 96", "64 x 48"},
      {102, 70, true, {2.0, 5.6, 400, 50}, {"Acme", "Test Cam 2", 256, 16383, {1.5, 1.0, 2.25}, {2.0, 1.0, 1.5}},
       "2.0 sec", "f/5.6", "400", "50.0 mm", "Acme Test Cam 2", "102 x 70", "51 x 35"},
      {64, 48, false, {1.0 / 200, 2.8, 1600, 18.5}, {"Kerlo", "Z", 0, 4095, {1.0, 1.0, 1.0}, {1.8, 1.0, 1.3}},
       "1/200.0 sec", "f/2.8", "1600", "18.5 mm", "Kerlo Z", "64 x 48", "64 x 48"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.camera_line) + " " + c.shutter);
    write_dng(dir.file("f.dng"), standard_scene(c.width, c.height), c.camera, c.shot);
    auto lines = listing_of(dir.path(), "f.dng", c.half);
    EXPECT_EQ(joined(lines["Shutter:"]), c.shutter);
    EXPECT_EQ(joined(lines["Aperture:"]), c.aperture);
    EXPECT_EQ(joined(lines["ISO speed:"]), c.iso);
    EXPECT_EQ(joined(lines["Focal length:"]), c.focal);
    EXPECT_EQ(joined(lines["Camera:"]), c.camera_line);
    EXPECT_EQ(joined(lines["Full size:"]), c.full);
    EXPECT_EQ(joined(lines["Output size:"]), c.output);
    const std::vector<std::string>& cam = lines["Camera multipliers:"];
    const std::vector<std::string>& day = lines["Daylight multipliers:"];
    // These stop the test when a line is absent or short, because the loop below indexes both
    // lists without a check of its own.
    ASSERT_EQ(cam.size(), 4u);
    ASSERT_EQ(day.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(string_to_double(cam[i]), c.camera.camera_multipliers[i], 1e-5) << i;
      EXPECT_NEAR(string_to_double(day[i]), c.camera.daylight_multipliers[i], 1e-5) << i;
    }
  }
}

// Converts f.dng in dir and returns the picture it leaves.
Ppm16 convert(const std::string& dir, std::vector<std::string> argv, const std::string& result) {
  argv.push_back("f.dng");
  RunResult r = run_captured(argv, dir);
  // EXPECT rather than ASSERT, which GoogleTest allows only in functions returning void. The
  // picture is removed once read, so a later conversion that writes nothing fails here instead of
  // passing on an old result.
  EXPECT_TRUE(file_exists(dir + "/" + result)) << joined(argv) << "\n" << r.err;
  Ppm16 p = read_ppm16(dir + "/" + result);
  std::remove((dir + "/" + result).c_str());
  return p;
}

TEST(SyntheticDng, ConversionsScaleWithExposureUntilTheyClip) {
  const SyntheticScene scene = standard_scene();
  const SyntheticCamera camera;
  const auto& cam = camera.camera_multipliers;
  const auto& day = camera.daylight_multipliers;
  // The cases that pass these to -r expect the result of the camera's own multipliers, so the
  // numbers must agree with those of a default SyntheticCamera.
  const std::string r_switches[4] = {"2.000000", "1.000000", "1.600000", "0.000000"};
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* result;
    int scale;  // sensor pixels per picture pixel
    std::array<double, 3> multipliers;
    double tolerance;  // of the 16-bit samples, relative
  } cases[] = {
      {"reference", {bin_path("dcraw"), "-g", "1", "1", "-W", "-M", "-6", "-r", r_switches[0], r_switches[1],
                     r_switches[2], r_switches[3]}, "f.ppm", 1, cam, 1e-3},
      {"reference half", {bin_path("dcraw"), "-g", "1", "1", "-W", "-M", "-6", "-h", "-r", r_switches[0],
                          r_switches[1], r_switches[2], r_switches[3]}, "f.ppm", 2, cam, 1e-3},
      {"variant half", {bin_path("dcraw"), "-g", "1", "1", "-W", "-M", "-d", "-6", "-h"}, "f.ppm", 2, day, 1e-3},
      {"dcraw_emu half", {bin_path("dcraw_emu"), "-g", "1", "1", "-W", "-M", "-disinterp", "-6", "-h"},
       "f.dng.ppm", 2, day, 2e-3},
  };
  TempDir dir;
  const std::vector<SyntheticShot> shots = standard_bracket(3);
  for (const Case& c : cases) {
    std::vector<std::array<double, 3>> previous;
    for (size_t k = 0; k < shots.size(); ++k) {
      SCOPED_TRACE(std::string(c.name) + ", shot " + intToString(static_cast<int>(k) + 1));
      write_dng(dir.file("f.dng"), scene, camera, shots[k]);
      Ppm16 p = convert(dir.path(), c.argv, c.result);
      ASSERT_EQ(p.width, scene.width / c.scale);
      ASSERT_EQ(p.height, scene.height / c.scale);
      std::vector<std::array<double, 3>> means;
      for (const ScenePatch& patch : scene.patches) {
        // The interior, one picture pixel in from the edges.
        auto m = region_mean(p, patch.x0 / c.scale + 1, patch.y0 / c.scale + 1, patch.x1 / c.scale - 1,
                             patch.y1 / c.scale - 1);
        for (int ch = 0; ch < 3; ++ch) {
          double want = expected_converted_value(scene, camera, shots[k], patch.relative, ch, c.multipliers);
          // The allowance is relative plus 1.5 for rounding at the dark end: at 20000 it is 21.5
          // for dcraw and 41.5 for dcraw_emu.
          EXPECT_NEAR(m[ch], want, c.tolerance * want + 1.5) << patch.label << " channel " << ch;
          // Two stops more light: four times the value, until it clips.
          if (!previous.empty() && previous.size() == scene.patches.size()) {
            // The current patch's means are pushed only after this channel loop, so means.size()
            // is still the index of this patch in the previous shot.
            double before = previous[means.size()][ch];
            // Only values between 1000 and about 16220 are compared: above that, four times the
            // value comes too near 65535, and below it rounding weighs too much. At 1000, one unit
            // already moves the ratio by about 0.004.
            if (4 * before < 0.99 * 65535 && before > 1000) {
              EXPECT_NEAR(m[ch] / before, 4.0, 0.01) << patch.label << " channel " << ch;
            }
          }
        }
        means.push_back(m);
      }
      // The scene's last patch must be the clipping one. A mean of exactly 65535 leaves no room
      // for a single darker pixel in it.
      EXPECT_EQ(means.back()[0], 65535.0) << "the clipping patch";
      previous = means;
    }
  }
}

// Without -h, dcraw's -d keeps one sample per pixel and so writes a greymap. That is why the
// "variant" conversion above pairs -d with -h, which yields three channels without interpolation.
TEST(SyntheticDng, FullSizeWithDemosaicSwitchLeavesAGreyMosaic) {
  TempDir dir;
  write_dng(dir.file("f.dng"), standard_scene(), SyntheticCamera(), standard_bracket(1)[0]);
  run_captured({bin_path("dcraw"), "-g", "1", "1", "-W", "-M", "-d", "-6", "f.dng"}, dir.path());
  EXPECT_TRUE(file_exists(dir.file("f.pgm")));
  EXPECT_FALSE(file_exists(dir.file("f.ppm")));
}

TEST(SyntheticDng, StandardSceneLayoutFitsEverySize) {
  // 150, 482 and 642 are not multiples of 4, yet the patch corners must be, so that halving them
  // for a -h picture stays exact.
  for (auto [w, h] : {std::pair{64, 48}, {128, 96}, {200, 150}, {642, 482}}) {
    SyntheticScene s = standard_scene(w, h);
    ASSERT_EQ(s.patches.size(), 6u);
    for (size_t i = 0; i < s.patches.size(); ++i) {
      const ScenePatch& p = s.patches[i];
      EXPECT_TRUE(p.x0 % 4 == 0 && p.y0 % 4 == 0 && p.x1 % 4 == 0 && p.y1 % 4 == 0) << w << "x" << h << " " << p.label;
      // A side of 8 is 4 at half size, which still leaves a span of 2 after the conversion test
      // drops one pixel at each edge.
      EXPECT_GE(p.x1 - p.x0, 8) << w << "x" << h << " " << p.label;
      EXPECT_GE(p.y1 - p.y0, 8) << w << "x" << h << " " << p.label;
      EXPECT_LE(p.x1, w);
      EXPECT_LE(p.y1, s.gradient_y0);
      // Each patch is compared with the earlier ones, which covers every pair once. x1 and y1 are
      // exclusive, so patches may touch.
      for (size_t j = 0; j < i; ++j) {
        const ScenePatch& q = s.patches[j];
        EXPECT_TRUE(p.x0 >= q.x1 || q.x0 >= p.x1 || p.y0 >= q.y1 || q.y0 >= p.y1)
            << w << "x" << h << " " << p.label << " overlaps " << q.label;
      }
      EXPECT_EQ(scene_relative(s, (p.x0 + p.x1) / 2, (p.y0 + p.y1) / 2), p.relative);
    }
    EXPECT_LE(s.gradient_y1, h);
    EXPECT_GE(s.gradient_y1 - s.gradient_y0, 4);
    // The gradient must reach its low end in the first column and its high end in the last, w - 1,
    // not one column beyond.
    EXPECT_NEAR(scene_relative(s, 0, s.gradient_y0), s.gradient_low, 1e-9);
    EXPECT_NEAR(scene_relative(s, w - 1, s.gradient_y0), s.gradient_high, 1e-6);
  }
}

TEST(SyntheticDng, SynthbracketWritesTheStandardBracket) {
  TempDir dir;
  RunResult r = run_captured({program_path("synthbracket"), dir.path(), "3"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dir.file("shot1.dng") + "\n" + dir.file("shot2.dng") + "\n" + dir.file("shot3.dng") + "\n");
  EXPECT_EQ(joined(listing_of(dir.path(), "shot3.dng", false)["Shutter:"]), "1/64.0 sec");
  // A COUNT of 0 is outside 1 to 16, so the program prints its usage and ends with 1 before
  // writing a shot.
  EXPECT_EQ(run_captured({program_path("synthbracket"), dir.path(), "0"}, dir.path()).status, 1);
}

}  // namespace

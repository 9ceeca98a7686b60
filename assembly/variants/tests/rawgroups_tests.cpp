// rawgroups as a program: with Debian's dcraw on synthetic brackets and our
// pvalue and pfilt, and with recording fakes where a command line is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "assembly/reference/exposure.h"
#include "assembly/reference/tests/rig.h"
#include "assembly/variants/rawgroups_run.h"
#include "support/names.h"
#include "support/numtext.h"
#include "support/platform.h"
#include "testsupport/digest.h"
#include "testsupport/dng.h"
#include "testsupport/fakes.h"
#include "testsupport/testsupport.h"

namespace {

// rawmerge's command line without its luminance and full-size switches: the
// count at 15; the result named scene.hdr.
struct Settings : ReferenceSettings {
  Settings() { output = "out/scene.hdr"; }
};

std::vector<std::string> command_line(const StartupDir& s, const Settings& st,
                                      const std::vector<std::string>& shots) {
  std::vector<std::string> argv = reference_arguments(s.work(), st, shots);
  argv.erase(argv.begin() + 14, argv.begin() + 16);
  argv.insert(argv.begin(), program_path("rawgroups"));
  return argv;
}

RunResult rawgroups(const StartupDir& s, const Settings& st,
                    const std::vector<std::string>& shots) {
  return run_captured(command_line(s, st, shots), s.path());
}

std::string console(const std::vector<std::string>& shots, const std::string& second_level,
                    int values) {
  std::string text = "Start to create the HDR image\n";
  for (const std::string& shot : shots)
    text += "Start reading the " + shot + " File .......it is done.\n";
  return text + second_level + "start to do the final assembly mission\n" + intToString(values) +
         "\nStart to create the HDR image.\nThe mission is completed.\n";
}

TEST(ExposureTriples, ThreeAtATimeTheLastHoldingWhatIsLeft) {
  using T = std::vector<std::vector<int>>;
  EXPECT_EQ(exposure_triples(1), (T{{0}}));
  EXPECT_EQ(exposure_triples(3), (T{{0, 1, 2}}));
  EXPECT_EQ(exposure_triples(4), (T{{0, 1, 2}, {3}}));
  EXPECT_EQ(exposure_triples(5), (T{{0, 1, 2}, {3, 4}}));
  EXPECT_EQ(exposure_triples(7), (T{{0, 1, 2}, {3, 4, 5}, {6}}));
}

// Brackets of the standard scene, written longest shot first, so that the
// first exposure of a triple is its brightest.
class GroupBracket : public ::testing::Test {
 protected:
  void SetUp() override { make_dir(s_.work()); }

  std::vector<std::string> write(int count) {
    shots_ = standard_bracket(count);
    std::reverse(shots_.begin(), shots_.end());
    std::vector<std::string> names;
    for (size_t j = 0; j < shots_.size(); ++j) {
      names.push_back("shot" + intToString(static_cast<int>(j + 1)) + ".DNG");
      write_dng(s_.work() + names.back(), scene_, camera_, shots_[j]);
    }
    return names;
  }

  double luminance_of(const RadiancePicture& picture, const std::string& label) const {
    const ScenePatch& p = scene_patch(scene_, label);
    const PictureDigest d = digest(picture, p.x0 / 2 + 1, p.y0 / 2 + 1, p.x1 / 2 - 1, p.y1 / 2 - 1);
    return Find_Luminance(d.mean[0], d.mean[1], d.mean[2]);
  }

  // Whether some shot shows the patch between the fallback thresholds, no
  // channel near clipping: the conversion's samples decoded.
  bool well_exposed(const std::string& label) const {
    for (const SyntheticShot& shot : shots_) {
      double v[3];
      for (int c = 0; c < 3; ++c) {
        v[c] = expected_converted_value(scene_, camera_, shot, scene_patch(scene_, label).relative,
                                        c, camera_.daylight_multipliers) /
               65535.0;
      }
      const double y = Find_Luminance(v[0], v[1], v[2]);
      if (y >= 0.02 && y <= 0.8 && std::max({v[0], v[1], v[2]}) < 0.95) return true;
    }
    return false;
  }

  StartupDir s_;
  SyntheticScene scene_ = standard_scene();
  SyntheticCamera camera_;
  std::vector<SyntheticShot> shots_;
};

TEST_F(GroupBracket, TwoLevelsKeepTheSceneRatiosForEveryCount) {
  struct Case {
    int count;
    bool second_level;
  };
  for (const Case& c :
       {Case{1, false}, Case{3, false}, Case{4, true}, Case{5, true}, Case{7, true}}) {
    SCOPED_TRACE("N = " + intToString(c.count));
    const std::vector<std::string> names = write(c.count);
    const RunResult r = rawgroups(s_, Settings(), names);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // 64 x 48 pixels at half size, four values a pixel.
    EXPECT_EQ(r.out, console(names, c.second_level ? percent_lines(0, 100) : "", 4 * 64 * 48));
    std::vector<std::string> left = names;
    left.insert(left.begin(), "scene.hdr");
    EXPECT_EQ(list_dir(s_.work()), left);

    const RadiancePicture result = read_radiance(s_.work() + "scene.hdr");
    ASSERT_EQ(result.width, 64);
    ASSERT_EQ(result.height, 48);
    std::vector<std::string> compared;
    for (const char* label : {"r1", "r10", "r100", "r1000", "r10000"}) {
      if (well_exposed(label)) compared.push_back(label);
    }
    ASSERT_GE(compared.size(), 2u);
    const std::string& reference = compared.back();
    const double ref = luminance_of(result, reference);
    for (const std::string& label : compared) {
      const double ratio = luminance_of(result, label) / ref;
      const double scene =
          scene_patch(scene_, label).relative / scene_patch(scene_, reference).relative;
      EXPECT_NEAR(ratio / scene, 1.0, 0.02) << label << " against " << reference;
    }
    // The patch that clips everywhere: the triples and the second level take
    // their first (brightest) exposure; the final pass falls back to the
    // darkest, 1/1024 s, whose factor against 1/64 s is 16.
    const double darkest = 1.0039215087890625 * 16;
    EXPECT_NEAR(luminance_of(result, "clip") / darkest, 1.0, 0.01);
    for (const std::string& name : names) delete_file(s_.work() + name);
    delete_file(s_.work() + "scene.hdr");
  }
}

TEST_F(GroupBracket, BlendModeKeepsTheRatiosWithoutFallbacks) {
  // The blend mixes an exposure's dark pixels with the bright partner's and
  // its bright pixels with the dark partner's, so its bracket is one whose
  // partners do not clip or vanish where the others are well exposed: the
  // middle three shots of the standard five (1/16, 1/64 and 1/256 s).
  std::vector<std::string> names = write(5);
  names = {names[1], names[2], names[3]};
  shots_ = {shots_[1], shots_[2], shots_[3]};
  Settings st;
  st.mode = "True";
  const RunResult r = rawgroups(s_, st, names);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console(names, "", 4 * 64 * 48));
  const RadiancePicture result = read_radiance(s_.work() + "scene.hdr");
  const double ref = luminance_of(result, "r100");
  int compared = 0;
  for (const char* label : {"r10", "r1000"}) {
    ASSERT_TRUE(well_exposed(label)) << label;
    EXPECT_NEAR(luminance_of(result, label) / ref / (scene_patch(scene_, label).relative / 100),
                1.0, 0.02)
        << label;
    ++compared;
  }
  EXPECT_EQ(compared, 2);

  // Four shots: the second level blends the two group results.
  const std::vector<std::string> four = write(4);
  const RunResult r4 = rawgroups(s_, st, four);
  ASSERT_EQ(r4.status, 0) << r4.err;
  EXPECT_EQ(r4.out, console(four, "", 4 * 64 * 48));
  const RadiancePicture blended = read_radiance(s_.work() + "scene.hdr");
  for (const char* label : {"r10", "r1000", "r10000"}) {
    EXPECT_NEAR(luminance_of(blended, label) / luminance_of(blended, "r100") /
                    (scene_patch(scene_, label).relative / 100),
                1.0, 0.02)
        << label << " of four shots";
  }
}

TEST_F(GroupBracket, OtherModeWordsMergeNothingAndNoPictureIsReported) {
  const std::vector<std::string> names = write(2);
  Settings st;
  st.mode = "false";
  const RunResult r = rawgroups(s_, st, names);
  EXPECT_EQ(r.out.substr(r.out.find("start to do")),
            "start to do the final assembly mission\n0\nStart to create the HDR image.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("rawgroups: the result picture " + s_.work() + "scene.hdr is missing or empty"),
      std::string::npos)
      << r.err;
}

TEST_F(GroupBracket, OutsideToolsGetTheirArgumentVectors) {
  const std::vector<std::string> names = write(2);
  s_.fake("pvalue", {{"", "#?RADIANCE\n", false, "", "", 0}});
  s_.fake("pfilt", {{"", "#?RADIANCE\n", false, "", "", 0}});
  Settings st;
  st.X = "0";
  st.Y = "480";
  const RunResult r = rawgroups(s_, st, names);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto pvalue = s_.calls("pvalue");
  ASSERT_EQ(pvalue.size(), 1u);
  EXPECT_EQ(join_words(pvalue[0]), s_.bin() + "/pvalue -r -dd -h -y 48 +x 64 scene.bin");
  const auto pfilt = s_.calls("pfilt");
  ASSERT_EQ(pfilt.size(), 1u);
  EXPECT_EQ(join_words(pfilt[0]), s_.bin() + "/pfilt -1 -x 0 -y 480 scene_.hdr");
  EXPECT_EQ(read_recorded_dirs(s_.record_of("pvalue"))[0] + "/", s_.work());
  std::vector<std::string> left = names;
  left.insert(left.begin(), "scene.hdr");
  EXPECT_EQ(list_dir(s_.work()), left);  // the stream and scene_.hdr are gone
}

TEST_F(GroupBracket, ConvertsEveryExposureTwiceAndListsAtFullSize) {
  const std::vector<std::string> names = write(2);
  // A recording converter that leaves the pictures the real one made.
  TempDir made;
  for (const std::string& name : names) {
    run_captured({bin_path("dcraw"), "-g", "1", "1", "-W", "-M", "-d", "-6", "-h", name},
                 s_.work());
    const std::string ppm = Find_Filename(name) + ".ppm";
    write_file(made.file(ppm), read_file(s_.work() + ppm));
    delete_file(s_.work() + ppm);
  }
  s_.fake("dcraw",
          {{"-i", "Shutter: 1/4.0 sec\nAperture: f/8.0\nISO speed: 100\nOutput size: 128 x 96\n",
            false, "", "", 0},
           {"shot1.DNG", "", false, made.file("shot1.ppm"), "shot1.ppm", 0},
           {"shot2.DNG", "", false, made.file("shot2.ppm"), "shot2.ppm", 0}});
  const RunResult r = rawgroups(s_, Settings(), names);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> calls;
  for (const auto& call : s_.calls("dcraw")) calls.push_back(join_words(call));
  const std::string d = s_.bin() + "/dcraw ";
  EXPECT_EQ(calls,
            (std::vector<std::string>{d + "-g 1 1 -W -M -d -6 -h shot1.DNG", d + "-i -v shot1.DNG",
                                      d + "-g 1 1 -W -M -d -6 -h shot2.DNG", d + "-i -v shot2.DNG",
                                      d + "-g 1 1 -W -M -d -6 -h shot1.DNG",
                                      d + "-g 1 1 -W -M -d -6 -h shot2.DNG"}));
}

TEST_F(GroupBracket, PicturesOfAnotherSizeStopTheRun) {
  struct Case {
    int count;
    size_t smaller;  // the exposure of another size
    std::string message;
  };
  const std::vector<Case> cases = {
      // Alone in the second triple: stopped before its merge.
      {4, 3,
       "rawgroups: shot4.ppm is 48x32 pixels, the exposures before it 64x48: the exposures of a "
       "run must have one size\n"},
      // Within a triple: the intake's own check.
      {3, 2,
       "rawgroups: shot3.ppm is 48x32 pixels, shot1.ppm 64x48: the exposures of a run must have "
       "one size\n"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> names = write(c.count);
    write_dng(s_.work() + names[c.smaller], standard_scene(96, 64), camera_, shots_[c.smaller]);
    const RunResult r = rawgroups(s_, Settings(), names);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    // No second level, no final pass.
    EXPECT_EQ(r.out.find("%"), std::string::npos);
    EXPECT_EQ(r.out.find("start to do"), std::string::npos);
  }
}

TEST_F(GroupBracket, AnExposureTheConverterCannotReadEndsTheRunWithTheReadersMessage) {
  const std::vector<std::string> names = write(2);
  write_file(s_.work() + names[1], "not a raw file");
  const RunResult r = rawgroups(s_, Settings(), names);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(r.out.rfind('\n') + 1), "Start reading the shot2.DNG File");
  EXPECT_NE(r.err.find("Unable to open file '" + s_.work() + "shot2.ppm'\n"), std::string::npos)
      << r.err;
}

TEST(RawgroupsUsage, TooFewArgumentsGiveTheUsageText) {
  StartupDir s;
  make_dir(s.work());
  std::vector<std::string> two = command_line(s, Settings(), {"a.DNG", "b.DNG"});
  std::vector<std::string> zero = command_line(s, Settings(), {});
  zero.push_back("a.DNG");  // 17 entries, but the count is 0
  std::vector<std::string> short_list = two;
  short_list[15] = "3";  // three announced, two given
  for (const auto& argv :
       {std::vector<std::string>(two.begin(), two.begin() + 16), zero, short_list}) {
    const RunResult r = run_captured(argv, s.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ".....\nKerlo HDR assembly program.\n.....\n....................\n");
    EXPECT_EQ(
        r.out.rfind("To use this program, it is recommended to use the Kerlo interface.\n\n", 0),
        0u);
  }
  EXPECT_EQ(list_dir(s.work()), std::vector<std::string>{});
}

}  // namespace

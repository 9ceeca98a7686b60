// rawblend and rawblend8 as programs (BLEND_PROGRAM names the one under
// test): with Debian's dcraw on synthetic brackets and our picture tools, and
// with recording fakes where a command line is checked.
#include <gtest/gtest.h>

#include "assembly/reference/tests/rig.h"
#include "support/names.h"
#include "support/numtext.h"
#include "support/platform.h"

#ifndef BLEND_PROGRAM
#error "BLEND_PROGRAM names the program under test"
#endif

namespace {

// What the two programs differ by, as the tests see it.
struct Program {
  std::string name;
  int sample_bytes;
  bool eight_bit() const { return sample_bytes == 1; }
};
const Program kProgram{BLEND_PROGRAM, std::string(BLEND_PROGRAM) == "rawblend8" ? 1 : 2};

RunResult blend_run(const StartupDir& s, const GroupSettings& st,
                    const std::vector<ExposureGroup>& groups) {
  return run_assembly(s, kProgram.name, group_arguments(s.work(), st, groups));
}

// The standard scene with patches 30 to 100 times the unit: in two shots at
// 1/12 and 1/10 s every channel of every patch lies in the blends' middle
// band, where the per-channel blend takes each exposure's own scaled value.
SyntheticScene middle_band_scene() {
  SyntheticScene scene = standard_scene();
  const double relative[] = {30, 40, 50, 70, 100};
  for (size_t k = 0; k < 5; ++k) scene.patches[k].relative = relative[k];
  return scene;
}

std::vector<SyntheticShot> shots_at(const std::vector<double>& times) {
  std::vector<SyntheticShot> shots;
  for (double t : times) {
    SyntheticShot shot;
    shot.exposure_time = t;
    shots.push_back(shot);
  }
  return shots;
}

TEST(BlendReal, BothModesAtBothSizesKeepTheSceneRatios) {
  struct Case {
    std::string mode;
    bool middle_band;           // the scene of middle_band_scene(), else the standard one
    std::vector<size_t> shots;  // used, into the bracket
    size_t reference;           // the shot whose factors are 1
  };
  // The logistic blend on the standard bracket's three middle shots (as for
  // rawmerge); the per-channel blend mixes a channel outside the middle band
  // with the partner's factor on the exposure's own sample, so it keeps the
  // ratios where every exposure lies in that band.
  const std::vector<Case> cases = {
      {"False", false, {1, 2, 3}, 2}, {"True", true, {0, 1}, 0}, {"False", true, {0, 1}, 0}};
  // 16-bit: the reference conversion (camera multipliers); 8-bit: the
  // variant conversion (daylight multipliers), compared where 8-bit samples
  // carry 20 steps or more.
  const double tolerance = kProgram.eight_bit() ? 0.03 : 0.02;
  const double low = kProgram.eight_bit() ? 0.078 : 0.01;
  const double high = kProgram.eight_bit() ? 0.78 : 0.82;
  for (const Case& c : cases) {
    SyntheticBracket b = c.middle_band
                             ? SyntheticBracket(middle_band_scene(), shots_at({1.0 / 12, 1.0 / 10}))
                             : SyntheticBracket();
    const auto& multipliers =
        kProgram.eight_bit() ? b.camera.daylight_multipliers : b.camera.camera_multipliers;
    for (const std::string full : {"False", "True"}) {
      SCOPED_TRACE(c.mode + (c.middle_band ? " middle band" : "") + " full size " + full);
      GroupSettings st;
      st.mode = c.mode;
      st.full = full;
      const RunResult r = blend_run(b.s, st, reference_groups(b, c.shots, c.reference));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, console_text(b.names_of(c.shots), percent_lines(0, 100)));
      std::vector<std::string> left = {"r.hdr", "r_raw.hdr"};
      left.insert(left.end(), b.names.begin(), b.names.end());
      EXPECT_EQ(list_dir(b.s.work()), left);

      const RadiancePicture result = read_radiance(b.s.work() + "r.hdr");
      EXPECT_EQ(result.width, full == "True" ? 128 : 64);
      EXPECT_GE(b.expect_scene_ratios(result, c.shots, multipliers, kProgram.sample_bytes, "r100",
                                      tolerance, low, high),
                c.middle_band          ? 5
                : kProgram.eight_bit() ? 2
                                       : 3);
      // The luminance picture: the blended luminance of the decoded samples.
      const RadiancePicture grey = read_radiance(b.s.work() + "r_raw.hdr");
      const auto v = b.converted("r100", c.shots[0], multipliers, kProgram.sample_bytes);
      if (c.middle_band) {
        const auto w = b.converted("r100", c.shots[1], multipliers, kProgram.sample_bytes);
        const double expected =
            (Find_Luminance(v[0], v[1], v[2]) + Find_Luminance(w[0], w[1], w[2])) / 2;
        EXPECT_NEAR(b.patch(grey, "r100").mean[0] / expected, 1.0, 0.01);
      }
      delete_file(b.s.work() + "r.hdr");
      delete_file(b.s.work() + "r_raw.hdr");
    }
  }
}

TEST(BlendFaked, ArgumentVectorsOfEveryOutsideProgram) {
  FakeDcrawRig rig(kProgram.sample_bytes);
  const std::string S = rig.s.bin() + "/";
  const std::vector<ExposureGroup> groups = {{"/elsewhere/shot1.DNG", "2", "1", "1", "1", "1"},
                                             {"shot2.DNG", "1", "1", "1", "1", "1"}};
  const std::string m = "2.000000 1.000000 1.600000 0.000000 ";
  const std::string f = "1.08416";  // the fake listing's white balance
  const std::string expr = "ro=ri(1)*" + f + ";go=gi(1)*" + f + ";bo=bi(1)*" + f;
  for (const std::string full : {"True", "true"}) {
    for (const std::string X : {"0", "800"}) {
      SCOPED_TRACE(full + " " + X);
      const bool half = full != "True";
      rig.fake_picture_tools();
      GroupSettings st;
      st.full = full;
      st.X = X;
      const RunResult r = blend_run(rig.s, st, groups);
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<std::string> dcraw;
      for (const std::string shot : {"shot1.DNG", "shot2.DNG"}) {
        const std::string listing = S + "dcraw -i -v " + (half ? "-h " : "") + shot;
        if (kProgram.eight_bit()) {
          // The variant conversion, 8-bit, before the short probe.
          dcraw.push_back(S + "dcraw -g 1 1 -W -M " + (half ? "-d -h " : "") + shot);
          dcraw.push_back(listing);
        } else {
          dcraw.push_back(listing);
          dcraw.push_back(S + "dcraw -g 1 1 -W -M -6 " + (half ? "-h " : "") + "-r " + m + shot);
        }
      }
      // rawblend8 has pfilt write its results directly; rawblend scales
      // them with pcomb.
      std::vector<std::string> pfilt, pcomb;
      if (X != "0") {
        pfilt = {S + "pfilt -1 -x 800 -y 0 r_.hdr", S + "pfilt -1 -x 800 -y 0 r_raw_.hdr"};
        if (!kProgram.eight_bit())
          pcomb = {S + "pcomb -e " + expr + " r_tmp.hdr",
                   S + "pcomb -e " + expr + " r_raw_tmp.hdr"};
      }
      rig.expect_run({dcraw, pfilt, pcomb, {rig.pvalue_call()}});
    }
  }
}

TEST(BlendFaked, OneGroupNeedsFourMoreArguments) {
  FakeDcrawRig rig(kProgram.sample_bytes);
  GroupSettings st;
  st.luminance = "False";
  std::vector<std::string> args =
      group_arguments(rig.s.work(), st, {{"shot1.DNG", "1", "1", "1", "1", "1"}});
  const RunResult short_line = run_assembly(rig.s, kProgram.name, args);  // 20 arguments
  EXPECT_EQ(short_line.status, 0);
  EXPECT_EQ(short_line.err, ".....\nKerlo HDR assembly program.\n.....\n....................\n");
  EXPECT_TRUE(rig.take_calls("dcraw").empty());
  args.insert(args.end(), {"x", "x", "x", "x"});  // 24: merged, the four ignored
  const RunResult merged = run_assembly(rig.s, kProgram.name, args);
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, console_text({"shot1.DNG"}, percent_lines(0, 5)));
}

TEST(BlendFaked, ModeWordsOfNoBlendMergeNothing) {
  FakeDcrawRig rig(kProgram.sample_bytes);
  for (const std::string mode : {"old_True", "false"}) {
    SCOPED_TRACE(mode);
    GroupSettings st;
    st.mode = mode;
    st.luminance = "False";
    const RunResult r =
        blend_run(rig.s, st,
                  {{"shot1.DNG", "2", "1", "1", "1", "1"}, {"shot2.DNG", "1", "1", "1", "1", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, console_text(rig.shots, ""));
    const PictureDigest d = digest_file(rig.s.work() + "r.hdr");
    EXPECT_EQ(d.width, 3);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(d.max[c], 0.0);
  }
}

}  // namespace

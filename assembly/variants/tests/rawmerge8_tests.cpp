// rawmerge8 as a program: with Debian's dcraw on synthetic brackets and our
// picture tools, and with recording fakes where a command line is checked.
#include <gtest/gtest.h>

#include "assembly/reference/tests/rig.h"
#include "support/numtext.h"
#include "support/platform.h"

namespace {

using Settings = ReferenceSettings;

RunResult rawmerge8(const StartupDir& s, const Settings& st,
                    const std::vector<std::string>& shots) {
  return run_assembly(s, "rawmerge8", reference_arguments(s.work(), st, shots));
}

TEST(Rawmerge8Real, EveryModeAtBothSizesKeepsTheSceneRatios) {
  SyntheticBracket b;
  struct Case {
    std::string mode;
    std::vector<size_t> shots;
  };
  // The blend's bracket leaves out the shots whose dark pixels band B would
  // mix with a clipped brightest shot (as for rawmerge).
  const std::vector<Case> cases = {
      {"False", {0, 1, 2, 3, 4}}, {"old_True", {0, 1, 2, 3, 4}}, {"True", {1, 2, 3}}};
  for (const std::string full : {"False", "True"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.mode + " full size " + full);
      Settings st;
      st.mode = c.mode;
      st.full = full;
      st.luminance = c.mode == "old_True" ? "False" : "True";  // the walk has no side stream
      const std::vector<std::string> shots = b.names_of(c.shots);
      const RunResult r = rawmerge8(b.s, st, shots);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, console_text(shots, percent_lines(0, 100)));
      std::vector<std::string> left = {"r.hdr", "r_raw.hdr"};
      if (st.luminance != "True") left.pop_back();
      left.insert(left.end(), b.names.begin(), b.names.end());
      EXPECT_EQ(list_dir(b.s.work()), left);

      const RadiancePicture result = read_radiance(b.s.work() + "r.hdr");
      EXPECT_EQ(result.width, full == "True" ? 128 : 64);
      EXPECT_EQ(result.height, full == "True" ? 96 : 48);
      // The variant conversion applies the daylight multipliers. Patches
      // compared: those some shot has in the blend's middle band, where 8-bit
      // samples carry 20 steps or more.
      EXPECT_GE(0u + b.expect_scene_ratios(result, c.shots, b.camera.daylight_multipliers, 1,
                                           "r100", 0.03, 0.078, 0.78),
                c.shots.size() == 5 ? 3u : 2u);
      if (st.luminance == "True") {
        const PictureDigest grey = digest_file(b.s.work() + "r_raw.hdr");
        EXPECT_EQ(grey.width, result.width);
        EXPECT_EQ(grey.mean[0], grey.mean[2]);
        delete_file(b.s.work() + "r_raw.hdr");
      }
      delete_file(b.s.work() + "r.hdr");
    }
  }
}

TEST(Rawmerge8Faked, ArgumentVectorsConvertBeforeTheProbeAndNeverScale) {
  FakeDcrawRig rig(1);
  const std::string S = rig.s.bin() + "/";
  struct Case {
    std::string full, X, Y;
    std::vector<std::string> dcraw, pfilt;
  };
  const std::vector<Case> cases = {
      {"True",
       "0",
       "0",
       {S + "dcraw -g 1 1 -W -M shot1.DNG", S + "dcraw -i -v shot1.DNG",
        S + "dcraw -g 1 1 -W -M shot2.DNG", S + "dcraw -i -v shot2.DNG"},
       {}},
      {"true",
       "0",
       "480",
       {S + "dcraw -g 1 1 -W -M -d -h shot1.DNG", S + "dcraw -i -v -h shot1.DNG",
        S + "dcraw -g 1 1 -W -M -d -h shot2.DNG", S + "dcraw -i -v -h shot2.DNG"},
       {S + "pfilt -1 -x 0 -y 480 r_.hdr", S + "pfilt -1 -x 0 -y 480 r_raw_.hdr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full + " " + c.Y);
    rig.fake_picture_tools();
    Settings st;
    st.full = c.full;
    st.X = c.X;
    st.Y = c.Y;
    const RunResult r = rawmerge8(rig.s, st, {"/elsewhere/shot1.DNG", "shot2.DNG"});
    ASSERT_EQ(r.status, 0) << r.err;
    rig.expect_run({c.dcraw, c.pfilt, {}, {rig.pvalue_call()}});  // no pcomb
  }
}

TEST(Rawmerge8Faked, ProgressLinesOfEveryMode) {
  FakeDcrawRig rig(1);
  const std::vector<ProgressCase> cases = {
      {1, 1, "old_True", "100%\n0%\n"},
      {5, 2, "old_True", "0%\n100%\n"},  // the walk's last line is always 100%
      {5, 2, "False", "0%\n5%\n"},
      {4, 5, "old_True", percent_lines(0, 90) + "100%\n95%\n"},
      {10, 10, "old_True", percent_lines(0, 100)},
      {10, 10, "True", percent_lines(0, 100)},
      {3, 2, "true", ""},  // no mode: no merge, no lines
  };
  expect_progress_lines(rig, "rawmerge8", cases);
}

TEST(Rawmerge8Faked, SixteenBitPicturesAndShortCommandLinesAreRefused) {
  FakeDcrawRig rig(2);  // the converter leaves a 16-bit picture
  const RunResult wide = rawmerge8(rig.s, Settings{}, rig.shots);
  EXPECT_EQ(wide.status, 1);
  EXPECT_EQ(wide.err, "'" + rig.s.work() + "shot1.ppm' does not have 8-bits components\n");

  rig.take_calls("dcraw");
  for (const std::vector<std::string>& tail :
       {std::vector<std::string>{}, {"0", "shot1.DNG"}, {"3", "shot1.DNG", "shot2.DNG"}}) {
    std::vector<std::string> args = reference_arguments_before_count(rig.s.work());
    args.insert(args.end(), tail.begin(), tail.end());
    const RunResult r = run_assembly(rig.s, "rawmerge8", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ".....\nKerlo HDR assembly program.\n.....\n....................\n");
    EXPECT_TRUE(rig.take_calls("dcraw").empty());
  }
}

}  // namespace

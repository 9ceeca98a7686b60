// rawselect and rawselect8 as programs: with Debian's dcraw on a synthetic
// bracket and with recording fakes where a command line is checked.
#include "assembly/variants/rawselect_run.h"

#include <gtest/gtest.h>

#include "assembly/reference/tests/rig.h"

namespace {

// The program name is a parameter because rawselect and rawselect8 take the same command line, so
// each test can loop over both.
RunResult select_run(const StartupDir& s, const std::string& program, const GroupSettings& st,
                     const std::vector<ExposureGroup>& groups) {
  return run_assembly(s, program, group_arguments(s.work(), st, groups));
}

// Groups of factor 1 and rank j for each shot.
std::vector<ExposureGroup> plain_groups(const std::vector<std::string>& shots) {
  std::vector<ExposureGroup> groups;
  // The rank is the position in the list, so no two groups tie; with two shots the ranks are "0"
  // and "1".
  for (size_t j = 0; j < shots.size(); ++j)
    groups.push_back({shots[j], std::to_string(j), "1", "1", "1", "1"});
  return groups;
}

// One row per program; the tests loop over the rows so that both programs meet the same
// expectations, apart from these fields.
struct Program {
  std::string name;
  // 2 expects dcraw's -6 option and the probe with multipliers, 1 neither; it also sets the sample
  // width of the pictures the fake converter leaves.
  int sample_bytes;
  double tolerance;  // of the scene ratios
  double low;        // luminance from which a patch counts as well exposed
};
// 8-bit: a patch from 5% on lies on at least 12 levels.
const Program kPrograms[] = {{"rawselect", 2, 0.02, 0.01}, {"rawselect8", 1, 0.03, 0.05}};

// ---------------------------------------------------------------------------

TEST(RawselectIntake, MapsByModeAndProbeBySampleWidth) {
  using B = BrightnessOf;
  struct Case {
    std::string mode;
    std::vector<BrightnessOf> maps;
  };
  // Mode words are matched exactly, case included: "true" and "old_True" ask for no maps at all,
  // and this is not an error.
  const Case cases[] = {{"True", {B::Luminance, B::Red, B::Green, B::Blue}},
                        {"False", {B::Luminance}},
                        {"true", {}},
                        {"old_True", {}}};
  for (const Case& c : cases) {
    for (int bytes : {2, 1}) {
      const IntakeSpec spec = rawselect_intake(c.mode, bytes);
      EXPECT_EQ(spec.maps, c.maps) << c.mode;
      EXPECT_EQ(spec.sample_bytes, bytes);
      EXPECT_TRUE(spec.conversion_first);
      EXPECT_EQ(spec.conversion, &variant_conversion);
      // Only the probe depends on the sample width; the conversion routine and its place before
      // the probe are the same for both.
      EXPECT_EQ(spec.probe, bytes == 2 ? &probe_with_multipliers : &probe_short);
    }
  }
}

TEST(RawselectReal, BothModesKeepTheSceneRatiosWithTheReferenceFactors) {
  // The reference exposure's factors (shot 3) in every channel and as the
  // scale; the exposure value as the rank.
  SyntheticBracket b;
  // Indices count from 0, so the 2 passed to reference_groups below is shot 3.
  const std::vector<size_t> used = {0, 1, 2, 3, 4};
  for (const Program& p : kPrograms) {
    for (const std::string mode : {"True", "False"}) {
      SCOPED_TRACE(p.name + " " + mode);
      GroupSettings st;
      st.mode = mode;
      const RadiancePicture result = b.take_completed(
          select_run(b.s, p.name, st, reference_groups(b, used, 2)), used, {"r.hdr", "r_raw.hdr"});
      EXPECT_EQ(result.width, 64);
      EXPECT_EQ(result.height, 48);
      // At least three patches must qualify, so the ratio check cannot pass by comparing nothing.
      EXPECT_GE(b.expect_scene_ratios(result, used, b.camera.daylight_multipliers, p.sample_bytes,
                                      "r100", p.tolerance, p.low),
                3);
    }
  }
}

// ---------------------------------------------------------------------------
// With recording fakes.

TEST(RawselectFaked, ArgumentVectorsConvertBeforeTheProbeAndNeverScale) {
  for (const Program& p : kPrograms) {
    FakeDcrawRig rig(p.sample_bytes);
    const std::string S = rig.s.bin() + "/";
    // The trailing space belongs to the option, so an empty string leaves no double space in the
    // expected line.
    const std::string six = p.sample_bytes == 2 ? "-6 " : "";
    for_each_size(rig, [&](const std::string& full, const std::string& X, bool half) {
      GroupSettings st;
      st.full = full;
      st.X = X;
      // Y is set only together with X, so the pfilt lines must carry both numbers, 800 and 600.
      st.Y = X == "0" ? "0" : "600";
      // The first shot comes with a foreign folder; the expected commands hold its bare name.
      const RunResult r =
          select_run(rig.s, p.name, st, plain_groups({"/elsewhere/shot1.DNG", "shot2.DNG"}));
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<std::string> dcraw;
      for (const std::string shot : {"shot1.DNG", "shot2.DNG"}) {
        // At half size this gives "-d -6 -h shot1.DNG" for 16-bit samples and "-d -h shot1.DNG"
        // for 8-bit; at full size "-6 shot1.DNG" and "shot1.DNG".
        dcraw.push_back(S + "dcraw -g 1 1 -W -M " + (half ? "-d " + six + "-h " : six) + shot);
        dcraw.push_back(S + "dcraw -i -v " + (half ? "-h " : "") + shot);
      }
      std::vector<std::string> pfilt;
      if (X != "0")
        pfilt = {S + "pfilt -1 -x 800 -y 600 r_.hdr", S + "pfilt -1 -x 800 -y 600 r_raw_.hdr"};
      rig.expect_run({dcraw, pfilt, {}, {rig.pvalue_call()}});  // no pcomb
    });
  }
}

TEST(RawselectFaked, ModeWordsWithoutTheLuminancePicture) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    FakeDcrawRig rig(p.sample_bytes);
    // The fake records its calls, which is what lets the empty list below show that pvalue was not
    // run.
    rig.s.fake("pvalue");
    expect_progress_lines(
        rig, p.name,
        {{3, 2, "True", "0%\n5%\n"}, {10, 10, "False", percent_lines(0, 100)}, {3, 2, "false", ""}},
        [&](const std::string& work, const std::string& mode) {
          // These programs take groups rather than a plain list of shots, so the helper needs its
          // own argument builder.
          GroupSettings st;
          st.mode = mode;
          st.luminance = "False";
          return group_arguments(work, st, plain_groups(rig.shots));
        });
    // No pvalue, and the side stream is gone all the same.
    EXPECT_TRUE(rig.take_calls("pvalue").empty());
    EXPECT_EQ(list_dir(rig.s.work()), (std::vector<std::string>{"r.hdr", "shot1.DNG", "shot2.DNG"}));
  }
}

TEST(RawselectFaked, ShortCommandLinesShowTheUsageAndTouchNothing) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    FakeDcrawRig rig(p.sample_bytes);
    const GroupSettings st;
    const std::vector<std::string> one = group_arguments(rig.s.work(), st, plain_groups({"shot1.DNG"}));
    const std::vector<std::string> two = group_arguments(rig.s.work(), st, plain_groups(rig.shots));
    std::vector<std::string> zero = two;
    // Entry 12 is the group count, the last word before the groups.
    zero[12] = "0";
    // The count still says 2, but the second group lacks its last word. With the program name that
    // makes 25 entries, so the minimum of 24 is met and the count itself must be checked.
    const std::vector<std::string> short_group(two.begin(), two.end() - 1);
    // 13 leading words, 6 for the group and 1 for the program name make 20.
    ASSERT_EQ(one.size() + 1, 20u);  // one group alone: fewer than 24 entries
    for (const auto& w : {one, zero, short_group}) expect_usage(rig, run_assembly(rig.s, p.name, w));
  }
}

}  // namespace

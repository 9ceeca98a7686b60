// rawselect and rawselect8 as programs: with Debian's dcraw on a synthetic
// bracket and with recording fakes where a command line is checked.
#include "assembly/variants/rawselect_run.h"

#include "assembly/reference/tests/program_fixture.h"

namespace {

struct Settings {
  std::string X = "0", Y = "0";
  std::string output = "out/r.hdr";
  std::string mode = "True", luminance = "True", full = "False";
};

// Exposure groups: path, rank, red, green, blue and scale factor.
using Group = std::vector<std::string>;

std::vector<std::string> words(const std::string& work, const Settings& st,
                               const std::vector<Group>& groups) {
  return with_exposures({"-", work, st.X, st.Y, "-", "-", "-", st.output, st.mode, "-",
                         st.luminance, st.full},
                        groups);
}

// Groups of factor 1 and rank j for each shot.
std::vector<Group> plain_groups(const std::vector<std::string>& shots) {
  std::vector<Group> groups;
  for (size_t j = 0; j < shots.size(); ++j)
    groups.push_back({shots[j], intToString(static_cast<int>(j)), "1", "1", "1", "1"});
  return groups;
}

struct Program {
  std::string name;
  int bits;
  double tolerance;  // of the scene ratios
  double lowest;     // luminance from which a patch counts as well exposed
};
// 8-bit: a patch from 5% on lies on at least 12 levels.
const Program kPrograms[] = {{"rawselect", 16, 0.02, 0.01}, {"rawselect8", 8, 0.03, 0.05}};

// ---------------------------------------------------------------------------

TEST(RawselectIntake, MapsByModeAndProbeBySampleWidth) {
  using B = BrightnessOf;
  struct Case {
    std::string mode;
    std::vector<BrightnessOf> maps;
  };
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
      EXPECT_EQ(spec.probe, bytes == 2 ? &probe_with_multipliers : &probe_short);
    }
  }
}

class SelectBracket : public RealBracket {};

TEST_F(SelectBracket, BothModesKeepTheSceneRatiosWithTheReferenceFactors) {
  // The reference exposure's factors in every channel and as the scale; the
  // exposure value as the rank.
  std::vector<Group> groups;
  for (size_t j = 0; j < names_.size(); ++j) {
    const std::string s = doubleToString(reference_scale(j));
    groups.push_back({names_[j], doubleToString(Find_Ev(8, 100, shots_[j].exposure_time)), s, s,
                      s, s});
  }
  for (const Program& p : kPrograms) {
    for (const std::string mode : {"True", "False"}) {
      SCOPED_TRACE(p.name + " " + mode);
      Settings st;
      st.mode = mode;
      expect_completed(run_variant(s_, p.name, words(s_.work(), st, groups)), names_,
                       {"r.hdr", "r_raw.hdr"});
      expect_scene_ratios(take_result({"r.hdr", "r_raw.hdr"}), {0, 1, 2, 3, 4}, p.tolerance,
                          p.lowest);
    }
  }
}

// ---------------------------------------------------------------------------
// With recording fakes.

TEST(SelectFakes, ArgumentVectorsConversionFirstAndNoWhiteBalance) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    FakeRig rig(p.bits);
    const std::string S = rig.s.bin() + "/";
    const std::string six = p.bits == 16 ? "-6 " : "";
    const std::vector<std::string> pvalue = {S + "pvalue -r -dd -h -b -y 2 +x 3 r_raw.bin"};
    const std::vector<CommandCase> cases = {
        {"True", "0", "0",
         {S + "dcraw -g 1 1 -W -M " + six + "shot1.DNG", S + "dcraw -i -v shot1.DNG",
          S + "dcraw -g 1 1 -W -M " + six + "shot2.DNG", S + "dcraw -i -v shot2.DNG"},
         {}, {}, pvalue},
        {"TRUE", "800", "600",
         {S + "dcraw -g 1 1 -W -M -d " + six + "-h shot1.DNG", S + "dcraw -i -v -h shot1.DNG",
          S + "dcraw -g 1 1 -W -M -d " + six + "-h shot2.DNG", S + "dcraw -i -v -h shot2.DNG"},
         {S + "pfilt -1 -x 800 -y 600 r_.hdr", S + "pfilt -1 -x 800 -y 600 r_raw_.hdr"}, {},
         pvalue},
    };
    expect_commands(rig, cases, {"r.hdr", "r_raw.hdr"}, [&](const CommandCase& c) {
      const Settings st = c.applied_to(Settings());
      return run_variant(rig.s, p.name,
                         words(rig.s.work(), st, plain_groups({"/elsewhere/shot1.DNG", "shot2.DNG"})));
    });
  }
}

TEST(SelectFakes, ModeWordsWithoutTheLuminancePicture) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    Settings st;
    st.luminance = "False";
    expect_modes<Settings>(
        {{"True", "0%\n5%\n", true}, {"False", "0%\n5%\n", true}, {"false", "", false}}, 3, 2,
        p.bits, st, [&](FakeRig& rig, const Settings& s) {
          rig.s.fake("pvalue");
          const RunResult r = run_variant(rig.s, p.name, words(rig.s.work(), s, plain_groups(rig.shots)));
          // No pvalue, and the side stream is gone all the same.
          EXPECT_TRUE(rig.s.calls("pvalue").empty());
          EXPECT_EQ(list_dir(rig.s.work()),
                    (std::vector<std::string>{"r.hdr", "shot1.DNG", "shot2.DNG"}));
          return r;
        });
  }
}

TEST(SelectFakes, ShortCommandLinesShowTheUsageAndTouchNothing) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    FakeRig rig(p.bits);
    const std::vector<std::string> one = words(rig.s.work(), Settings(), plain_groups({"shot1.DNG"}));
    const std::vector<std::string> two = words(rig.s.work(), Settings(), plain_groups(rig.shots));
    std::vector<std::string> zero = two;
    zero[12] = "0";
    std::vector<std::string> short_group(two.begin(), two.end() - 1);
    ASSERT_EQ(one.size() + 1, 20u);  // one group alone: fewer than 24 entries
    for (const auto& w : {one, zero, short_group}) expect_usage(rig, run_variant(rig.s, p.name, w));
  }
}

}  // namespace

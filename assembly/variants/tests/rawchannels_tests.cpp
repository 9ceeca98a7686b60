// rawchannels: its channel factors and command line, and the program with
// Debian's dcraw on a synthetic bracket and with recording fakes.
#include "assembly/variants/rawchannels_run.h"

#include "assembly/reference/tests/program_fixture.h"

namespace {

using Reference = std::array<std::string, 4>;  // f-number, ISO, time, K

struct Settings {
  std::string X = "0", Y = "0";
  std::array<Reference, 3> refs = {Reference{"8", "100", "0.015625", "1"},
                                   Reference{"8", "100", "0.015625", "1"},
                                   Reference{"8", "100", "0.015625", "1"}};
  std::string output = "out/r.hdr";
  std::string mode = "False", full = "False";
};

std::vector<std::string> words(const std::string& work, const Settings& st,
                               const std::vector<std::string>& shots) {
  std::vector<std::string> w = {"-", work, st.X, st.Y};
  for (const Reference& ref : st.refs) w.insert(w.end(), ref.begin(), ref.end());
  for (const char* word : {"-", "-", "-"}) w.push_back(word);
  for (const std::string& word : {st.output, st.mode, std::string("-"), st.full}) w.push_back(word);
  return with_paths(w, shots);
}

RunResult rawchannels(const StartupDir& s, const Settings& st,
                      const std::vector<std::string>& shots) {
  return run_variant(s, "rawchannels", words(s.work(), st, shots));
}

bool parse(const std::vector<std::string>& w, RawchannelsArgs& args) {
  std::vector<const char*> argv = {"rawchannels"};
  for (const std::string& word : w) argv.push_back(word.c_str());
  return parse_rawchannels_args(static_cast<int>(argv.size()), argv.data(), args);
}

// ---------------------------------------------------------------------------

TEST(ChannelFactors, EachChannelAgainstItsOwnReference) {
  const std::array<ChannelReference, 3> refs = {ChannelReference{8, 100, 1.0 / 64, 1.5},
                                                ChannelReference{8, 100, 1.0 / 16, 2},
                                                ChannelReference{8, 200, 1.0 / 64, 1}};
  // Shot at the red reference: red's calibration factor unchanged; green's
  // reference is two stops longer (4 times K); blue's has twice the ISO.
  const ChannelFactors f = channel_factors(refs, 8, 100, 1.0 / 64);
  EXPECT_EQ(f.ev, Find_Ev(8, 100, 1.0 / 64));
  EXPECT_EQ(f.factor[0], 1.5);
  EXPECT_DOUBLE_EQ(f.factor[1], 8.0);
  EXPECT_DOUBLE_EQ(f.factor[2], std::pow(2.0, f.ev - Find_Ev(8, 200, 1.0 / 64)) * 2.0);
  // Three identical references give three identical factors.
  const std::array<ChannelReference, 3> same = {refs[1], refs[1], refs[1]};
  const ChannelFactors g = channel_factors(same, 5.6, 400, 1.0 / 250);
  EXPECT_EQ(g.factor[0], g.factor[1]);
  EXPECT_EQ(g.factor[1], g.factor[2]);
}

TEST(RawchannelsArgs, PositionsOfTheThreeReferencesAndTheExposures) {
  Settings st;
  st.refs = {Reference{"2.8", "100", "1/200", "1.5"}, Reference{"4 x", "200", "0.5", "2"},
             Reference{"5.6", "400", "0.25", "3"}};
  st.mode = "True";
  RawchannelsArgs args;
  ASSERT_TRUE(parse(words("/w", st, {"a/b.CR2", "c.NEF"}), args));
  EXPECT_EQ(args.working_dir, "/w/");
  EXPECT_EQ(args.refs[0].fnumber, 2.8);
  EXPECT_EQ(args.refs[0].time, 1.0);  // a fraction reads as its numerator
  EXPECT_EQ(args.refs[1].fnumber, 4.0);
  EXPECT_EQ(args.refs[1].iso, 200.0);
  EXPECT_EQ(args.refs[2].K, 3.0);
  EXPECT_EQ(args.output_name, "out/r.hdr");
  EXPECT_EQ(args.mode, "True");
  EXPECT_EQ(args.full_size, "False");
  EXPECT_EQ(args.exposures, (std::vector<std::string>{"a/b.CR2", "c.NEF"}));

  // Too short: no count at position 24, a count of 0, fewer paths than it.
  std::vector<std::string> w = words("/w", st, {"a.CR2"});
  EXPECT_FALSE(parse(std::vector<std::string>(w.begin(), w.begin() + 23), args));
  w[23] = "0";
  EXPECT_FALSE(parse(w, args));
  w[23] = "2";
  EXPECT_FALSE(parse(w, args));
}

TEST(RawchannelsIntake, AllFourMapsOfSixteenBitPicturesAfterTheConversion) {
  const IntakeSpec spec = rawchannels_intake();
  EXPECT_EQ(spec.maps, (std::vector<BrightnessOf>{BrightnessOf::Luminance, BrightnessOf::Red,
                                                  BrightnessOf::Green, BrightnessOf::Blue}));
  EXPECT_EQ(spec.sample_bytes, 2);
  EXPECT_EQ(spec.map_decode, &sample_decode_trunc);
  EXPECT_TRUE(spec.conversion_first);
  EXPECT_EQ(spec.conversion, &variant_conversion);
  EXPECT_EQ(spec.probe, &probe_short);
}

class ChannelsBracket : public RealBracket {};

TEST_F(ChannelsBracket, MergeKeepsTheSceneRatiosAndLeavesOnlyTheResult) {
  expect_completed(rawchannels(s_, Settings(), names_), names_, {"r.hdr"});
  expect_scene_ratios(take_result({"r.hdr"}), {0, 1, 2, 3, 4}, 0.02);
}

// ---------------------------------------------------------------------------
// With recording fakes.

TEST(ChannelsFakes, ArgumentVectorsConversionFirstAndOnlyPfilt) {
  FakeRig rig;
  const std::string S = rig.s.bin() + "/";
  const std::vector<CommandCase> cases = {
      {"True", "0", "0",
       {S + "dcraw -g 1 1 -W -M -6 shot1.DNG", S + "dcraw -i -v shot1.DNG",
        S + "dcraw -g 1 1 -W -M -6 shot2.DNG", S + "dcraw -i -v shot2.DNG"},
       {}, {}, {}},
      {"true", "0", "20",
       {S + "dcraw -g 1 1 -W -M -d -6 -h shot1.DNG", S + "dcraw -i -v -h shot1.DNG",
        S + "dcraw -g 1 1 -W -M -d -6 -h shot2.DNG", S + "dcraw -i -v -h shot2.DNG"},
       {S + "pfilt -1 -x 0 -y 20 r_.hdr"}, {}, {}},
  };
  expect_commands(rig, cases, {"r.hdr"}, [&](const CommandCase& c) {
    const Settings st = c.applied_to(Settings());
    return rawchannels(rig.s, st, {"/elsewhere/shot1.DNG", "shot2.DNG"});
  });
}

TEST(ChannelsFakes, OnlyFalseMerges) {
  expect_modes<Settings>(
      {{"False", percent_lines(0, 100), true}, {"True", "", false}, {"false", "", false}}, 10, 10,
      16, Settings(),
      [](FakeRig& rig, const Settings& st) { return rawchannels(rig.s, st, rig.shots); });
}

TEST(ChannelsFakes, ShortCommandLinesShowTheUsageAndTouchNothing) {
  FakeRig rig;
  const std::vector<std::string> full = words(rig.s.work(), Settings(), rig.shots);
  const std::vector<std::vector<std::string>> cases = {
      std::vector<std::string>(full.begin(), full.begin() + 23),      // no count
      std::vector<std::string>(full.begin(), full.end() - 1),         // one path short
  };
  for (const auto& w : cases) expect_usage(rig, run_variant(rig.s, "rawchannels", w));
  std::vector<std::string> zero = full;
  zero[23] = "0";
  expect_usage(rig, run_variant(rig.s, "rawchannels", zero));
}

}  // namespace

// rawchannels: its channel factors and command line, and the program with
// Debian's dcraw on a synthetic bracket and with recording fakes.
#include "assembly/variants/rawchannels_run.h"

#include <gtest/gtest.h>

#include <cmath>

#include "assembly/reference/tests/rig.h"
#include "support/names.h"
#include "support/numtext.h"

namespace {

using Reference = std::array<std::string, 4>;  // f-number, ISO, time, K

// Every field is a string because it goes onto the command line as it stands; a test can then pass
// words such as "4 x" or "1/200" and check how they are read.
struct Settings {
  std::string X = "0", Y = "0";
  // 0.015625 is 1/64 s, written as a decimal because "1/64" would be read as 1. All three channels
  // start with the same reference, so a test that needs them to differ must replace refs.
  std::array<Reference, 3> refs = {Reference{"8", "100", "0.015625", "1"},
                                   Reference{"8", "100", "0.015625", "1"},
                                   Reference{"8", "100", "0.015625", "1"}};
  // The parse test expects this whole word back, while the runs expect the result as plain r.hdr,
  // without the folder.
  std::string output = "out/r.hdr";
  std::string mode = "False", full = "False";
};

// Builds the words after the program name: work folder at 1, X and Y at 2 and 3, the references at
// 4 to 15, output at 19, mode at 20, full at 22, the count at 23 and the paths from 24. The "-"
// words only hold positions, so dropping one would shift all that follow.
std::vector<std::string> words(const std::string& work, const Settings& st,
                               const std::vector<std::string>& shots) {
  std::vector<std::string> w = {"-", work, st.X, st.Y};
  for (const Reference& ref : st.refs) w.insert(w.end(), ref.begin(), ref.end());
  for (const char* word : {"-", "-", "-"}) w.push_back(word);
  for (const std::string& word : {st.output, st.mode, std::string("-"), st.full}) w.push_back(word);
  // The count always matches the paths here; tests of a wrong count overwrite w[23] afterwards.
  w.push_back(intToString(static_cast<int>(shots.size())));
  w.insert(w.end(), shots.begin(), shots.end());
  return w;
}

RunResult rawchannels(const StartupDir& s, const Settings& st,
                      const std::vector<std::string>& shots) {
  return run_assembly(s, "rawchannels", words(s.work(), st, shots));
}

// Puts the program name first, so w[n] becomes argv[n + 1] and the count at w[23] is position 24.
// The pointers borrow the text of w, which must stay unchanged until the parse returns. No null
// pointer closes the list, so argc alone marks its end.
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
  // Exact equality holds because the shot and red's reference have the same EV: 2 to the power 0
  // is 1, which leaves K = 1.5.
  EXPECT_EQ(f.factor[0], 1.5);
  // 1/16 s against 1/64 s is two stops, so 2^2 * 2 = 8.
  EXPECT_DOUBLE_EQ(f.factor[1], 8.0);
  // Blue's K is 1, so the closing 2.0 is not calibration: it equals the ISO ratio 200 / 100,
  // expected on top of the EV difference.
  EXPECT_DOUBLE_EQ(f.factor[2], std::pow(2.0, f.ev - Find_Ev(8, 200, 1.0 / 64)) * 2.0);
  // Three identical references give three identical factors.
  const std::array<ChannelReference, 3> same = {refs[1], refs[1], refs[1]};
  // These shot values match no reference, so the equality is also checked where the EV difference
  // is not zero.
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
  // The folder was given as "/w"; the parser adds the closing slash.
  EXPECT_EQ(args.working_dir, "/w/");
  EXPECT_EQ(args.refs[0].fnumber, 2.8);
  EXPECT_EQ(args.refs[0].time, 1.0);  // a fraction reads as its numerator
  // "4 x" reads as 4: text after the number is ignored.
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
  // The path is still there, so the zero count alone must cause the refusal.
  w[23] = "0";
  EXPECT_FALSE(parse(w, args));
  w[23] = "2";
  EXPECT_FALSE(parse(w, args));
}

TEST(RawchannelsIntake, AllFourMapsOfSixteenBitPicturesAfterTheConversion) {
  const IntakeSpec spec = rawchannels_intake();
  // The vectors compare in order, so rearranging the maps fails as surely as leaving one out.
  EXPECT_EQ(spec.maps, (std::vector<BrightnessOf>{BrightnessOf::Luminance, BrightnessOf::Red,
                                                  BrightnessOf::Green, BrightnessOf::Blue}));
  EXPECT_EQ(spec.sample_bytes, 2);
  EXPECT_EQ(spec.map_decode, &sample_decode_trunc);
  EXPECT_TRUE(spec.conversion_first);
  EXPECT_EQ(spec.conversion, &variant_conversion);
  EXPECT_EQ(spec.probe, &probe_short);
}

TEST(RawchannelsReal, MergeKeepsTheSceneRatiosAndLeavesOnlyTheResult) {
  // Every channel reference the reference exposure (shot 3): the factors of
  // rawmerge's.
  SyntheticBracket b;
  const std::vector<size_t> used = {0, 1, 2, 3, 4};
  const RadiancePicture result = b.take_completed(rawchannels(b.s, Settings(), b.names), used, {"r.hdr"});
  EXPECT_EQ(result.width, 64);
  EXPECT_EQ(result.height, 48);
  EXPECT_GE(b.expect_scene_ratios(result, used, b.camera.daylight_multipliers, 2, "r100", 0.02), 3);
}

// ---------------------------------------------------------------------------
// With recording fakes.

TEST(RawchannelsFaked, ArgumentVectorsConvertBeforeTheProbeAndOnlyResize) {
  FakeDcrawRig rig;
  const std::string S = rig.s.bin() + "/";
  for_each_size(rig, [&](const std::string& full, const std::string& X, bool half) {
    Settings st;
    st.full = full;
    st.Y = X;  // a height alone resizes as well
    // The first shot has a folder, yet the dcraw calls below expect the bare shot1.DNG.
    const RunResult r = rawchannels(rig.s, st, {"/elsewhere/shot1.DNG", "shot2.DNG"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> dcraw;
    for (const std::string shot : {"shot1.DNG", "shot2.DNG"}) {
      // The variant conversion: "-d" at half size only.
      dcraw.push_back(S + "dcraw -g 1 1 -W -M " + (half ? "-d -6 -h " : "-6 ") + shot);
      dcraw.push_back(S + "dcraw -i -v " + (half ? "-h " : "") + shot);
    }
    std::vector<std::string> pfilt;
    // st.X keeps its "0", so the size appears only after -y. When the height is "0" too, no pfilt
    // call is expected.
    if (X != "0") pfilt = {S + "pfilt -1 -x 0 -y 800 r_.hdr"};
    // No side stream, no luminance picture, no white balance.
    rig.expect_run({dcraw, pfilt, {}, {}, {"r.hdr"}});
  });
}

TEST(RawchannelsFaked, OnlyFalseMerges) {
  FakeDcrawRig rig;
  // The mode word must match exactly: "false" is expected to print no percentages, just like
  // "True".
  const std::vector<ProgressCase> cases = {
      {10, 10, "False", percent_lines(0, 100)}, {10, 10, "True", ""}, {3, 2, "false", ""}};
  expect_progress_lines(rig, "rawchannels", cases, [&](const std::string& work, const std::string& mode) {
    Settings st;
    st.mode = mode;
    return words(work, st, rig.shots);
  });
}

TEST(RawchannelsFaked, ShortCommandLinesShowTheUsageAndTouchNothing) {
  FakeDcrawRig rig;
  // Each bad command line below is derived from this complete one.
  const std::vector<std::string> full = words(rig.s.work(), Settings(), rig.shots);
  std::vector<std::string> zero = full;
  zero[23] = "0";
  // The first 23 words end with the full-size switch, which cuts off the count and all paths. The
  // second list keeps the full count but loses its last path.
  for (const auto& w : {std::vector<std::string>(full.begin(), full.begin() + 23),  // no count
                        std::vector<std::string>(full.begin(), full.end() - 1),     // a path short
                        zero})
    expect_usage(rig, run_assembly(rig.s, "rawchannels", w));
}

}  // namespace

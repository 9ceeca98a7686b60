// rawmerge-emu as a program: with LibRaw's dcraw_emu and Debian's dcraw on
// synthetic brackets, and with recording fakes where a command line is
// checked.
#include "assembly/variants/rawmerge_emu_run.h"

#include <gtest/gtest.h>

#include "assembly/reference/tests/rig.h"
#include "support/numtext.h"
#include "support/platform.h"

namespace {

RunResult rawmerge_emu(const StartupDir& s, const ReferenceSettings& st,
                       const std::vector<std::string>& shots) {
  return run_assembly(s, "rawmerge-emu", reference_arguments(s.work(), st, shots));
}

TEST(RawmergeEmuArgs, ReferenceFnumberOfZeroOrNoneCountsAsOne) {
  const std::pair<std::string, double> cases[] = {
      {"0", 1.0}, {"abc", 1.0}, {"", 1.0}, {"5.6 x", 5.6}};
  for (const auto& [text, want] : cases) {
    ReferenceSettings st;
    st.fnumber = text;
    std::vector<std::string> words = reference_arguments("/w/", st, {"a.CR2"});
    words.insert(words.begin(), "rawmerge-emu");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    RawmergeArgs args;
    ASSERT_TRUE(parse_rawmerge_emu_args(static_cast<int>(argv.size()), argv.data(), args));
    EXPECT_EQ(args.ref_fnumber, want) << '"' << text << '"';
    EXPECT_EQ(args.exposures, std::vector<std::string>{"a.CR2"});
  }
}

TEST(RawmergeEmuReal, BothModesKeepTheSceneRatiosAndLeaveOnlyTheirResults) {
  SyntheticBracket b;
  const std::vector<size_t> used = {0, 1, 2, 3, 4};
  for (const std::string mode : {"False", "True"}) {
    SCOPED_TRACE(mode);
    ReferenceSettings st;
    st.mode = mode;
    const RadiancePicture result =
        b.take_completed(rawmerge_emu(b.s, st, b.names), used, {"r.hdr", "r_raw.hdr"});
    EXPECT_EQ(result.width, 64);
    EXPECT_EQ(result.height, 48);
    // dcraw_emu balances by the daylight multipliers.
    EXPECT_GE(b.expect_scene_ratios(result, used, b.camera.daylight_multipliers, 2, "r100", 0.02),
              3);
  }
}

TEST(RawmergeEmuReal, OddRawSizeAtHalfSizeFollowsThePictures) {
  // dcraw lists 129 x 97 at half size as 65 x 49; dcraw_emu converts it to
  // 64 x 48.
  SyntheticScene odd = standard_scene();
  odd.width = 129;
  odd.height = 97;
  SyntheticBracket b(odd, standard_bracket(3));
  const RunResult r = rawmerge_emu(b.s, ReferenceSettings(), b.names);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "rawmerge-emu: the listing of shot1.DNG gives 65x49, its picture is 64x48; the "
            "picture's size is used\n");
  EXPECT_EQ(r.out, console_text(b.names, percent_lines(0, 100)));
  for (const char* picture : {"r.hdr", "r_raw.hdr"}) {
    const PictureDigest d = digest_file(b.s.work() + picture);
    EXPECT_EQ(d.width, 64) << picture;
    EXPECT_EQ(d.height, 48) << picture;
  }
}

// ---------------------------------------------------------------------------
// With recording fakes.

TEST(RawmergeEmuFaked, ArgumentVectorsConvertBeforeTheProbeAndNeverScale) {
  FakeDcrawRig rig;
  rig.dcraw_emu();
  const std::string S = rig.s.bin() + "/";
  for_each_size(rig, [&](const std::string& full, const std::string& X, bool half) {
    const std::string h = half ? "-h " : "";
    ReferenceSettings st;
    st.full = full;
    st.X = X;
    const RunResult r = rawmerge_emu(rig.s, st, {"/elsewhere/shot1.DNG", "shot2.DNG"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> converters;
    for (const std::string shot : {"shot1.DNG", "shot2.DNG"}) {
      converters.push_back(S + "dcraw_emu -g 1 1 -W -M -disinterp -6 " + h + shot);
      converters.push_back(S + "dcraw -i -v " + h + shot);
    }
    std::vector<std::string> pfilt;
    if (X != "0") pfilt = {S + "pfilt -1 -x 800 -y 0 r_.hdr", S + "pfilt -1 -x 800 -y 0 r_raw_.hdr"};
    rig.expect_run({converters, pfilt, {}, {rig.pvalue_call()}});  // no pcomb
  });
}

TEST(RawmergeEmuFaked, ReadsAndDeletesNameDotExtensionDotPpmOnly) {
  FakeDcrawRig rig;
  rig.dcraw_emu();
  // A picture under the reference tool's name would fail the reader.
  write_file(rig.s.work() + "IMG_1.ppm", "not a picture");
  write_file(rig.s.work() + "IMG_1.CR2", "raw");
  ReferenceSettings st;
  st.luminance = "False";
  const RunResult r = rawmerge_emu(rig.s, st, {"IMG_1.CR2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_dir(rig.s.work()),
            (std::vector<std::string>{"IMG_1.CR2", "IMG_1.ppm", "r.hdr", "shot1.DNG", "shot2.DNG"}));
  EXPECT_EQ(read_file(rig.s.work() + "IMG_1.ppm"), "not a picture");

  // Without a converted picture the reader names the dcraw_emu form.
  rig.s.fake("dcraw_emu");
  const RunResult missing = rawmerge_emu(rig.s, st, {"IMG_1.CR2"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Unable to open file '" + rig.s.work() + "IMG_1.CR2.ppm'\n");
}

TEST(RawmergeEmuFaked, FnumberOfZeroOrNoneCountsAsOneOnBothSides) {
  // No aperture in the listing and a reference f-number that reads as 0 or
  // no number: both count as f/1, so the scale factor is K alone (equal ISO
  // and time). Read as 0, both exposure values would be infinite and the
  // picture black.
  FakeDcrawRig rig;
  rig.dcraw("ISO speed: 100\nShutter: 1/64.0 sec\nOutput size: 3 x 2\n", 3, 2);
  rig.dcraw_emu();
  const unsigned char red[2] = {30000 >> 8, 30000 & 255}, blue[2] = {34000 >> 8, 34000 & 255};
  for (const std::string fnumber : {"0", "abc"}) {
    ReferenceSettings st;
    st.fnumber = fnumber;
    st.K = "2";
    st.luminance = "False";
    const RunResult r = rawmerge_emu(rig.s, st, rig.shots);
    ASSERT_EQ(r.status, 0) << r.err;
    const PictureDigest d = digest_file(rig.s.work() + "r.hdr");
    EXPECT_NEAR(d.mean[0], 2 * sample_decode(red), 1e-2) << fnumber;
    EXPECT_NEAR(d.mean[2], 2 * sample_decode(blue), 1e-2) << fnumber;
  }
}

TEST(RawmergeEmuFaked, ProgressLinesOfEachModeWord) {
  FakeDcrawRig rig;
  rig.dcraw_emu();
  expect_progress_lines(rig, "rawmerge-emu",
                        {
                            {10, 1, "True", "0%\n100%\n"},  // the average's last line is 100%
                            {10, 1, "False", "0%\n5%\n"},
                            {10, 10, "True", percent_lines(0, 100)},
                            {3, 2, "old_True", ""},  // no walk here: no merge
                        });
}

TEST(RawmergeEmuFaked, ShortCommandLinesShowTheUsageAndTouchNothing) {
  FakeDcrawRig rig;
  rig.dcraw_emu();
  for (const std::vector<std::string>& tail :
       {std::vector<std::string>{}, {"0", "shot1.DNG"}, {"3", "shot1.DNG", "shot2.DNG"}}) {
    std::vector<std::string> args = reference_arguments_before_count(rig.s.work());
    args.insert(args.end(), tail.begin(), tail.end());
    expect_usage(rig, run_assembly(rig.s, "rawmerge-emu", args));
  }
}

}  // namespace

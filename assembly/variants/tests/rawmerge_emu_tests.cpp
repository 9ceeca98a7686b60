// rawmerge-emu as a program: with LibRaw's dcraw_emu and Debian's dcraw on
// synthetic brackets, and with recording fakes where a command line is
// checked.
#include "assembly/variants/rawmerge_emu_run.h"

#include "assembly/reference/tests/program_fixture.h"

namespace {

struct Settings {
  std::string X = "0", Y = "0";
  std::string fnumber = "8", iso = "100", time = "0.015625", K = "1";
  std::string output = "out/r.hdr";
  std::string mode = "False", luminance = "True", full = "False";
};

std::vector<std::string> words(const std::string& work, const Settings& st,
                               const std::vector<std::string>& shots) {
  std::vector<std::string> w = {"-", work, st.X, st.Y, st.fnumber, st.iso, st.time, st.K,
                                "-", "-", "-", st.output, st.mode, "-", st.luminance, st.full};
  return with_paths(w, shots);
}

RunResult rawmerge_emu(const StartupDir& s, const Settings& st,
                       const std::vector<std::string>& shots) {
  return run_variant(s, "rawmerge-emu", words(s.work(), st, shots));
}

// ---------------------------------------------------------------------------

TEST(RawmergeEmuArgs, ReferenceFnumberOfZeroOrNoneCountsAsOne) {
  const std::pair<std::string, double> cases[] = {{"0", 1.0}, {"abc", 1.0}, {"", 1.0}, {"5.6 x", 5.6}};
  for (const auto& [text, want] : cases) {
    Settings st;
    st.fnumber = text;
    std::vector<std::string> w = words("/w/", st, {"a.CR2"});
    w.insert(w.begin(), "rawmerge-emu");
    std::vector<const char*> argv;
    for (const std::string& word : w) argv.push_back(word.c_str());
    RawmergeArgs args;
    ASSERT_TRUE(parse_rawmerge_emu_args(static_cast<int>(argv.size()), argv.data(), args));
    EXPECT_EQ(args.ref_fnumber, want) << '"' << text << '"';
    EXPECT_EQ(args.exposures, std::vector<std::string>{"a.CR2"});
  }
}

class EmuBracket : public RealBracket {};

TEST_F(EmuBracket, BothModesKeepTheSceneRatiosAndLeaveOnlyTheirResults) {
  for (const std::string mode : {"False", "True"}) {
    SCOPED_TRACE(mode);
    Settings st;
    st.mode = mode;
    expect_completed(rawmerge_emu(s_, st, names_), names_, {"r.hdr", "r_raw.hdr"});
    expect_scene_ratios(take_result({"r.hdr", "r_raw.hdr"}), {0, 1, 2, 3, 4}, 0.02);
  }
}

TEST_F(EmuBracket, OddRawSizeAtHalfSizeFollowsThePictures) {
  // dcraw lists 129 x 97 at half size as 65 x 49; dcraw_emu converts it to
  // 64 x 48.
  SyntheticScene odd = scene_;
  odd.width = 129;
  odd.height = 97;
  for (size_t j = 1; j < 4; ++j) write_dng(s_.work() + names_[j], odd, camera_, shots_[j]);
  Settings st;
  const std::vector<std::string> shots = names({1, 2, 3});
  const RunResult r = rawmerge_emu(s_, st, shots);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "rawmerge-emu: the listing of shot2.DNG gives 65x49, its picture is 64x48; the "
            "picture's size is used\n");
  EXPECT_EQ(r.out, console(shots, percent_lines(0, 100)));
  for (const char* picture : {"r.hdr", "r_raw.hdr"}) {
    const PictureDigest d = digest_file(s_.work() + picture);
    EXPECT_EQ(d.width, 64) << picture;
    EXPECT_EQ(d.height, 48) << picture;
  }
}

// ---------------------------------------------------------------------------
// With recording fakes.

TEST(EmuFakes, ArgumentVectorsConversionFirstAndNoWhiteBalance) {
  FakeRig rig;
  const std::string S = rig.s.bin() + "/";
  const std::vector<std::string> pvalue = {S + "pvalue -r -dd -h -b -y 2 +x 3 r_raw.bin"};
  const std::vector<CommandCase> cases = {
      {"True", "0", "0",
       {S + "dcraw_emu -g 1 1 -W -M -disinterp -6 shot1.DNG", S + "dcraw -i -v shot1.DNG",
        S + "dcraw_emu -g 1 1 -W -M -disinterp -6 shot2.DNG", S + "dcraw -i -v shot2.DNG"},
       {}, {}, pvalue},
      {"true", "800", "0",
       {S + "dcraw_emu -g 1 1 -W -M -disinterp -6 -h shot1.DNG", S + "dcraw -i -v -h shot1.DNG",
        S + "dcraw_emu -g 1 1 -W -M -disinterp -6 -h shot2.DNG", S + "dcraw -i -v -h shot2.DNG"},
       {S + "pfilt -1 -x 800 -y 0 r_.hdr", S + "pfilt -1 -x 800 -y 0 r_raw_.hdr"}, {}, pvalue},
  };
  expect_commands(rig, cases, {"r.hdr", "r_raw.hdr"}, [&](const CommandCase& c) {
    const Settings st = c.applied_to(Settings());
    return rawmerge_emu(rig.s, st, {"/elsewhere/shot1.DNG", "shot2.DNG"});
  });
}

TEST(EmuFakes, ReadsAndDeletesNameDotExtensionDotPpmOnly) {
  FakeRig rig;
  // A picture under the reference tool's name would fail the reader.
  write_file(rig.s.work() + "IMG_1.ppm", "not a picture");
  write_file(rig.s.work() + "IMG_1.CR2", "raw");
  Settings st;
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

TEST(EmuFakes, FnumberOfZeroOrNoneCountsAsOneOnBothSides) {
  // No aperture in the listing and a reference f-number that reads as 0 or
  // no number: both count as f/1, so the scale factor is K alone (times 1 for
  // equal ISO and time). Read as 0, both exposure values would be infinite
  // and the picture no number.
  FakeRig rig;
  rig.converters("ISO speed: 100\nShutter: 1/64.0 sec\nOutput size: 3 x 2\n", "pic.ppm");
  const unsigned char red[2] = {30000 >> 8, 30000 & 255}, blue[2] = {34000 >> 8, 34000 & 255};
  for (const std::string fnumber : {"0", "abc"}) {
    Settings st;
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

TEST(EmuFakes, ConsoleLinesOfEachModeWord) {
  Settings st;
  st.luminance = "False";  // an unmerged run has an empty side stream
  expect_modes<Settings>(
      {
          {"True", "0%\n100%\n", true},  // the weighted average's last line is always 100%
          {"False", "0%\n5%\n", true},
          {"old_True", "", false},  // no walk here: no merge
      },
      10, 1, 16, st,
      [](FakeRig& rig, const Settings& s) { return rawmerge_emu(rig.s, s, rig.shots); });
}

TEST(EmuFakes, ShortCommandLinesShowTheUsageAndTouchNothing) {
  FakeRig rig;
  const std::vector<std::string> head = {"-", rig.s.work(), "0", "0", "8", "100", "1", "1",
                                         "-", "-", "-", "r.hdr", "False", "0", "True", "False"};
  for (const std::vector<std::string>& tail :
       std::vector<std::vector<std::string>>{{}, {"0", "shot1.DNG"}, {"3", "shot1.DNG", "shot2.DNG"}}) {
    std::vector<std::string> w = head;
    w.insert(w.end(), tail.begin(), tail.end());
    expect_usage(rig, run_variant(rig.s, "rawmerge-emu", w));
  }
}

}  // namespace

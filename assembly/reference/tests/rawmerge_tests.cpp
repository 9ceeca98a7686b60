// rawmerge as a program: with Debian's dcraw on synthetic brackets and our
// picture tools, and with recording fakes where a command line is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "assembly/reference/exposure.h"
#include "support/names.h"
#include "support/numtext.h"
#include "support/platform.h"
#include "assembly/reference/tests/rig.h"
#include "testsupport/digest.h"
#include "testsupport/dng.h"
#include "testsupport/fakes.h"
#include "testsupport/testsupport.h"

namespace {

using Settings = ReferenceSettings;

RunResult rawmerge(const StartupDir& s, const Settings& st, const std::vector<std::string>& shots,
                   const std::string& work) {
  return run_assembly(s, "rawmerge", reference_arguments(work, st, shots));
}

RunResult rawmerge(const StartupDir& s, const Settings& st, const std::vector<std::string>& shots) {
  return rawmerge(s, st, shots, s.work());
}

// ---------------------------------------------------------------------------
// With the real converter and picture tools.

class RealBracket : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dir(s_.work());
    for (size_t j = 0; j < shots_.size(); ++j) {
      names_.push_back("shot" + intToString(static_cast<int>(j + 1)) + ".DNG");
      write_dng(s_.work() + names_.back(), scene_, camera_, shots_[j]);
    }
  }

  // Mean over the inside of a patch, in the half-size picture's pixels.
  PictureDigest patch(const RadiancePicture& picture, const std::string& label,
                      int shrink = 1) const {
    const ScenePatch& p = scene_patch(scene_, label);
    const int f = picture.width == scene_.width ? 1 : scene_.width / picture.width;
    return digest(picture, p.x0 / f + shrink, p.y0 / f + shrink, p.x1 / f - shrink,
                  p.y1 / f - shrink);
  }

  // The merge's view of a patch in shot j: the converted samples as dcraw
  // stores them, decoded.
  std::array<double, 3> decoded(const std::string& label, size_t j) const {
    std::array<double, 3> v{};
    for (int c = 0; c < 3; ++c) {
      const int m = static_cast<int>(std::lround(
          expected_converted_value(scene_, camera_, shots_[j], scene_patch(scene_, label).relative,
                                   c, camera_.camera_multipliers)));
      const unsigned char stored[2] = {static_cast<unsigned char>(m >> 8),
                                       static_cast<unsigned char>(m & 255)};
      v[c] = sample_decode(stored);
    }
    return v;
  }

  // Which shot the best-exposure selection takes for a flat patch: the one
  // nearest mid-grey (no patch of the standard scene needs a fallback).
  size_t selected(const std::string& label) const {
    size_t k = 0;
    double best = 2;
    for (size_t j = 0; j < shots_.size(); ++j) {
      const auto v = decoded(label, j);
      const double d = std::fabs(0.5 - Find_Luminance(v[0], v[1], v[2]));
      if (d < best) best = d, k = j;
    }
    return k;
  }

  StartupDir s_;
  SyntheticScene scene_ = standard_scene();
  SyntheticCamera camera_;
  std::vector<SyntheticShot> shots_ = standard_bracket(5);
  std::vector<std::string> names_;
  const std::vector<std::string> labels_ = {"r1", "r10", "r100", "r1000", "r10000"};
};

TEST_F(RealBracket, EveryModeKeepsTheSceneRatiosAndLeavesOnlyItsResults) {
  struct Case {
    std::string mode;
    std::vector<size_t> shots;  // indices into the bracket
  };
  // The blend mixes an exposure's dark pixels (band B) with the brightest
  // exposure's, so its bracket is one whose brightest shot does not clip
  // where a darker one is that dark: the three middle shots of the five.
  const std::vector<Case> cases = {
      {"False", {0, 1, 2, 3, 4}}, {"old_True", {0, 1, 2, 3, 4}}, {"True", {1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Settings st;
    st.mode = c.mode;
    st.luminance = c.mode == "old_True" ? "False" : "True";  // the walk has no side stream
    std::vector<std::string> shots;
    for (size_t j : c.shots) shots.push_back(names_[j]);
    const RunResult r = rawmerge(s_, st, shots);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, console_text(shots, percent_lines(0, 100)));
    std::vector<std::string> left = {"r.hdr", "r_raw.hdr"};
    if (st.luminance != "True") left.pop_back();
    left.insert(left.end(), names_.begin(), names_.end());
    EXPECT_EQ(list_dir(s_.work()), left);

    const RadiancePicture result = read_radiance(s_.work() + "r.hdr");
    ASSERT_EQ(result.width, 64);
    ASSERT_EQ(result.height, 48);
    const double reference = mean_luminance(patch(result, "r100"));
    int compared = 0;
    for (const std::string& label : labels_) {
      bool well_exposed = false;
      for (size_t j : c.shots) {
        const auto v = decoded(label, j);
        const double y = Find_Luminance(v[0], v[1], v[2]);
        well_exposed = well_exposed || (y >= 0.01 && y <= 0.82);
      }
      if (!well_exposed) continue;
      ++compared;
      const double ratio = mean_luminance(patch(result, label)) / reference;
      const double scene = scene_patch(scene_, label).relative / 100;
      EXPECT_NEAR(ratio / scene, 1.0, 0.02) << label << ": " << describe(patch(result, label));
    }
    EXPECT_GE(compared, 3);
    delete_file(s_.work() + "r.hdr");
    if (st.luminance == "True") delete_file(s_.work() + "r_raw.hdr");
  }
}

TEST_F(RealBracket, AbsoluteScaleFollowsCalibrationAndReferenceExposure) {
  // Reference exposure = shot 3 (1/64 s) and K = 1, then K = 2 with a
  // reference two stops longer (1/16 s): every value times 2 * 4.
  Settings first;
  Settings second;
  second.K = "2";
  second.time = "0.0625";
  std::vector<RadiancePicture> results, greys;
  for (const Settings& st : {first, second}) {
    const RunResult r = rawmerge(s_, st, names_);
    ASSERT_EQ(r.status, 0) << r.err;
    results.push_back(read_radiance(s_.work() + "r.hdr"));
    greys.push_back(read_radiance(s_.work() + "r_raw.hdr"));
  }
  for (const std::string& label : labels_) {
    SCOPED_TRACE(label);
    const size_t k = selected(label);
    // s_k = K * 2^(EV_k - EV_ref) with EV = log2(N^2 / t): shot k is 4^(2 - k)
    // times as short as the reference.
    const double s = std::pow(4.0, 2.0 - static_cast<double>(k));
    const auto v = decoded(label, k);
    const PictureDigest d = patch(results[0], label);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(d.mean[c] / (v[c] * s), 1.0, 0.01) << "channel " << c;
    EXPECT_NEAR(mean_luminance(patch(results[1], label)) / mean_luminance(d), 8.0, 0.08);
    // The luminance picture holds the side stream: the chosen shot's decoded
    // luminance, grey, whatever K and the reference are.
    for (const RadiancePicture& grey : greys) {
      const PictureDigest g = patch(grey, label);
      EXPECT_NEAR(g.mean[0] / Find_Luminance(v[0], v[1], v[2]), 1.0, 0.01);
      EXPECT_EQ(g.mean[0], g.mean[1]);
      EXPECT_EQ(g.mean[1], g.mean[2]);
    }
  }
}

TEST_F(RealBracket, OutputSizeResizesAndWhiteBalances) {
  Settings plain;
  Settings sized;
  sized.X = "32";
  sized.Y = "24";
  std::vector<PictureDigest> result, grey;
  for (const Settings& st : {plain, sized}) {
    const RunResult r = rawmerge(s_, st, names_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(list_dir(s_.work()).size(), names_.size() + 2);  // no intermediate left
    result.push_back(digest_file(s_.work() + "r.hdr"));
    grey.push_back(digest_file(s_.work() + "r_raw.hdr"));
  }
  EXPECT_EQ(result[1].width, 32);
  EXPECT_EQ(result[1].height, 24);
  EXPECT_EQ(grey[1].width, 32);
  EXPECT_EQ(grey[1].height, 24);
  // White balance: the daylight multipliers' mean luminance over the camera
  // multipliers' (both listed alike for every shot).
  auto lum = [](const std::array<double, 3>& m) { return Find_Luminance(m[0], m[1], m[2]); };
  const double F = lum(camera_.daylight_multipliers) / lum(camera_.camera_multipliers);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(result[1].mean[c] / (result[0].mean[c] * F), 1.0, 0.01) << c;
    EXPECT_NEAR(grey[1].mean[c] / (grey[0].mean[c] * F), 1.0, 0.01) << c;
  }
}

TEST_F(RealBracket, ListingSizeDifferentFromThePicturesFollowsThePictures) {
  // A lower-case extension is no raw extension: the size comes from the
  // full-size line (128 x 96) while the half-size pictures are 64 x 48.
  std::vector<std::string> lower;
  for (const std::string& name : names_) {
    lower.push_back(Find_Filename(name) + ".dng");
    rename_file(s_.work() + name, s_.work() + lower.back());
  }
  Settings st;
  st.luminance = "False";
  const RunResult r = rawmerge(s_, st, {lower[1], lower[2]});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "rawmerge: the listing of shot2.dng gives 128x96, its picture is 64x48; "
            "the picture's size is used\n");
  EXPECT_EQ(r.out, console_text({lower[1], lower[2]}, percent_lines(0, 100)));
  const PictureDigest d = digest_file(s_.work() + "r.hdr");
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
}

// ---------------------------------------------------------------------------
// With recording fakes.

const char* kListing =
    "Filename: shot.DNG\nCamera: Kerlo Fake\nISO speed: 100\nShutter: 1/64.0 sec\n"
    "Aperture: f/8.0\nOutput size:   3 x 2\nDaylight multipliers: 2.500003 1.000000 1.250000\n"
    "Camera multipliers: 2.000000 1.000000 1.600000 0.000000\n";

// A start-up folder whose dcraw is a fake that lists kListing and leaves a
// 3 x 2 picture, with two dummy raw files in the working folder.
struct FakeRig {
  FakeRig() {
    make_dir(s.work());
    for (const std::string& shot : shots) write_file(s.work() + shot, "raw");
    picture(3, 2, "pic.ppm");
    dcraw(kListing, "pic.ppm");
  }
  void picture(int w, int h, const std::string& name) {
    write_ppm16(s.path() + "/" + name, flat_ppm16(w, h, 30000, 32000, 34000));
  }
  // The listing for "-i"; the prepared picture (if any) for "-r", after the
  // extra cases.
  void dcraw(const std::string& listing, const std::string& ppm, std::vector<FakeCase> extra = {}) {
    std::vector<FakeCase> cases = {{"-i", listing, false, "", "", 0}};
    cases.insert(cases.end(), extra.begin(), extra.end());
    if (!ppm.empty())
      cases.push_back({"-r", "", false, s.path() + "/" + ppm, "{last_stem}.ppm", 0});
    s.fake("dcraw", cases);
  }
  // Picture tools that write a token picture to their standard output.
  void fake_picture_tools() {
    for (const char* tool : {"pfilt", "pcomb", "pvalue"})
      s.fake(tool, {{"", "picture", false, "", "", 0}});
  }
  std::vector<std::string> calls(const std::string& tool) const {
    std::vector<std::string> lines;
    for (const auto& call : s.calls(tool)) lines.push_back(join_words(call));
    return lines;
  }

  StartupDir s;
  const std::vector<std::string> shots = {"shot1.DNG", "shot2.DNG"};
};

TEST(FakedTools, ArgumentVectorsOfEveryOutsideProgram) {
  FakeDcrawRig rig;
  struct Case {
    std::string full, X, Y;
    std::vector<std::string> dcraw, pfilt, pcomb;
  };
  const std::string S = rig.s.bin() + "/";
  const std::string f = "1.08416";  // 1.41375... / 1.304
  const std::string expr = "ro=ri(1)*" + f + ";go=gi(1)*" + f + ";bo=bi(1)*" + f;
  const std::string m = "2.000000 1.000000 1.600000 0.000000 ";
  const std::vector<Case> cases = {
      {"True",
       "0",
       "0",
       {S + "dcraw -i -v shot1.DNG", S + "dcraw -g 1 1 -W -M -6 -r " + m + "shot1.DNG",
        S + "dcraw -i -v shot2.DNG", S + "dcraw -g 1 1 -W -M -6 -r " + m + "shot2.DNG"},
       {},
       {}},
      {"true",
       "800",
       "0",
       {S + "dcraw -i -v -h shot1.DNG", S + "dcraw -g 1 1 -W -M -6 -h -r " + m + "shot1.DNG",
        S + "dcraw -i -v -h shot2.DNG", S + "dcraw -g 1 1 -W -M -6 -h -r " + m + "shot2.DNG"},
       {S + "pfilt -1 -x 800 -y 0 r_.hdr", S + "pfilt -1 -x 800 -y 0 r_raw_.hdr"},
       {S + "pcomb -e " + expr + " r_tmp.hdr", S + "pcomb -e " + expr + " r_raw_tmp.hdr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full + " " + c.X);
    rig.fake_picture_tools();
    Settings st;
    st.full = c.full;
    st.X = c.X;
    st.Y = c.Y;
    const RunResult r = rawmerge(rig.s, st, {"/elsewhere/shot1.DNG", "shot2.DNG"});
    ASSERT_EQ(r.status, 0) << r.err;
    rig.expect_run({c.dcraw, c.pfilt, c.pcomb, {rig.pvalue_call()}});
  }
}

TEST(FakedTools, ConsoleLinesForSmallPictures) {
  FakeDcrawRig rig;
  const std::vector<ProgressCase> cases = {
      {1, 1, "False", "0%\n0%\n"},
      {1, 1, "old_True", "100%\n0%\n"},
      {10, 1, "True", "0%\n5%\n"},
      {5, 2, "old_True", "0%\n100%\n"},
      {20, 1, "False", percent_lines(0, 90) + "95%\n95%\n"},
      {4, 5, "old_True", percent_lines(0, 90) + "100%\n95%\n"},
      {10, 10, "True", percent_lines(0, 100)},
      {10, 10, "old_True", percent_lines(0, 100)},
  };
  expect_progress_lines(rig, "rawmerge", cases);
}

TEST(FakedTools, ShortCommandLinesShowTheUsageAndTouchNothing) {
  FakeRig rig;
  const std::string usage =
      "To use this program, it is recommended to use the Kerlo interface.\n\nFor more information "
      "please check ";
  const std::vector<std::vector<std::string>> tails = {
      {}, {"0", "shot1.DNG"}, {"3", "shot1.DNG", "shot2.DNG"}};
  for (const auto& tail : tails) {
    std::vector<std::string> argv = reference_arguments_before_count(rig.s.work());
    argv.insert(argv.begin(), program_path("rawmerge"));
    argv.insert(argv.end(), tail.begin(), tail.end());
    const RunResult r = run_captured(argv, rig.s.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ".....\nKerlo HDR assembly program.\n.....\n....................\n");
    EXPECT_EQ(r.out.substr(0, usage.size()), usage);
    EXPECT_TRUE(rig.s.calls("dcraw").empty());
    EXPECT_EQ(list_dir(rig.s.work()), rig.shots);
  }
}

TEST(FakedTools, FailuresSayWhatHappenedAndGiveTheirStatus) {
  struct Case {
    std::string what;
    std::function<void(FakeRig&)> prepare;
    Settings st;
    int status;
    std::string err;  // "{work}" stands for the working directory
    bool merged;      // progress lines were printed
  };
  Settings plain;
  plain.luminance = "False";
  Settings walk = plain;
  walk.mode = "old_True";
  walk.luminance = "True";
  Settings sized = plain;
  sized.X = "2";
  const std::vector<Case> cases = {
      {"a picture of another size stops the run before the merge",
       [](FakeRig& rig) {
         rig.picture(4, 2, "wide.ppm");
         rig.dcraw(kListing, "pic.ppm",
                   {{"shot2.DNG", "", false, rig.s.path() + "/wide.ppm", "{last_stem}.ppm", 0}});
       },
       plain, 1,
       "rawmerge: shot2.ppm is 4x2 pixels, shot1.ppm 3x2: the exposures of a run must have one "
       "size\n",
       false},
      {"a listing size that differs from the pictures is reported once",
       [](FakeRig& rig) { rig.dcraw("Output size: 4 x 4\n", "pic.ppm"); }, plain, 0,
       "rawmerge: the listing of shot1.DNG gives 4x4, its picture is 3x2; the picture's size is "
       "used\n",
       true},
      {"a picture the reader refuses",
       [](FakeRig& rig) {
         write_file(rig.s.path() + "/bad.ppm", "P6\n3 2\n255\n" + std::string(18, 'x'));
         rig.dcraw(kListing, "bad.ppm");
       },
       plain, 1, "'{work}shot1.ppm' does not have 16-bits components\n", false},
      {"no converted picture at all", [](FakeRig& rig) { rig.dcraw(kListing, ""); }, plain, 1,
       "Unable to open file '{work}shot1.ppm'\n", false},
      {"a result picture that pcomb did not make",
       [](FakeRig& rig) {
         rig.s.fake("pfilt");
         rig.s.fake("pcomb");
       },
       sized, 1, "rawmerge: the result picture {work}r.hdr is missing or empty\n", true},
      {"a luminance picture from the walk's empty side stream", [](FakeRig&) {}, walk, 1,
       "rawmerge: the result picture {work}r_raw.hdr is missing or empty\n", true},
      {"a merged picture that cannot be created",
       [](FakeRig& rig) { make_dir(rig.s.work() + "r_.hdr"); }, plain, 1,
       "rawmerge: cannot create {work}r_.hdr: Is a directory\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRig rig;
    c.prepare(rig);
    const RunResult r = rawmerge(rig.s, c.st, rig.shots);
    std::string err = c.err;
    for (size_t at; (at = err.find("{work}")) != std::string::npos;)
      err.replace(at, 6, rig.s.work());
    EXPECT_EQ(r.status, c.status);
    // The picture tools may add their own lines before ours.
    ASSERT_GE(r.err.size(), err.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - err.size()), err) << r.err;
    EXPECT_EQ(r.out.find('%') != std::string::npos, c.merged) << r.out;
    EXPECT_EQ(r.out.find("The mission is completed.") != std::string::npos, c.status == 0) << r.out;
  }
}

TEST(FakedTools, UnknownModeWordWritesABlackPicture) {
  FakeRig rig;
  Settings st;
  st.mode = "false";
  st.luminance = "False";
  const RunResult r = rawmerge(rig.s, st, rig.shots);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console_text(rig.shots, ""));
  const PictureDigest d = digest_file(rig.s.work() + "r.hdr");
  EXPECT_EQ(d.width, 3);
  EXPECT_EQ(d.height, 2);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(d.max[c], 0.0);
}

TEST(FakedTools, RelativeWorkingDirectoryIsEnteredOnceAndNamesItsFiles) {
  // Started in the start-up folder with "work/": every file is the working
  // directory's, and reports name it as given.
  FakeRig rig;
  const RunResult ok = rawmerge(rig.s, Settings{}, rig.shots, "work/");
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(list_dir(rig.s.work()),
            (std::vector<std::string>{"r.hdr", "r_raw.hdr", "shot1.DNG", "shot2.DNG"}));
  rig.dcraw(kListing, "");
  const RunResult missing = rawmerge(rig.s, Settings{}, rig.shots, "work/");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Unable to open file 'work/shot1.ppm'\n");
}

TEST(FakedTools, WorkingDirectoryThatCannotBeEntered) {
  FakeRig rig;
  // An empty text is no directory either (not the root).
  for (const std::string& work : {rig.s.path() + "/missing/", std::string()}) {
    const RunResult r = rawmerge(rig.s, Settings{}, rig.shots, work);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("rawmerge: cannot enter directory '" + work + "'", 0), 0u) << r.err;
    EXPECT_TRUE(rig.s.calls("dcraw").empty());
  }
}

}  // namespace

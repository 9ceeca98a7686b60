// jpegmerge as a program, with Debian's dcraw listing synthetic JPEG brackets,
// real OpenCV and our pfilt; and its exposure times from real listings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "assembly/jpeg/jpegmerge_run.h"
#include "support/names.h"
#include "support/numtext.h"
#include "support/platform.h"
#include "testsupport/digest.h"
#include "testsupport/fakes.h"
#include "testsupport/jpeg.h"
#include "testsupport/testsupport.h"

namespace {

// Builds a command line in the positions parse_jpegmerge_args reads: working directory at 2, size
// at 3 and 4, output at 12, count at 13, shots from 14 on. Positions the program does not read
// hold "-".
RunResult jpegmerge(const StartupDir& s, const std::vector<std::string>& shots,
                    const std::string& X = "0", const std::string& Y = "0",
                    const std::string& output = "out/scene.hdr") {
  std::vector<std::string> argv = {program_path("jpegmerge"), "-", s.work(), X, Y};
  for (int i = 5; i <= 11; ++i) argv.push_back("-");
  argv.push_back(output);
  argv.push_back(intToString(static_cast<int>(shots.size())));
  // One or two shots give only 15 or 16 entries, which exposure_count refuses, so the line is
  // filled up to 17. The filling is not taken for exposures, because only as many names as the
  // count says are read.
  argv.insert(argv.end(), shots.begin(), shots.end());
  while (argv.size() < 17) argv.push_back("-");
  return run_captured(argv, s.path());
}

// Standard output of a run that succeeds. Each reading line is printed in two halves, before and
// after the probe, so an exposure that fails leaves only the first half.
std::string console(const std::vector<std::string>& shots) {
  std::string text = "Start to create the HDR image\n";
  for (const std::string& shot : shots)
    text += "Start reading the " + shot + " File .......it is done.\n";
  return text + "The mission is completed.\n";
}

// Gives each test its own folder holding a full bracket. names_ keeps the shots in merge order,
// relative to the working directory, as the command line wants them.
class JpegBracket : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dir(s_.work());
    names_ = write_jpeg_bracket(s_.work(), scene_, SyntheticCamera(), jpeg_bracket());
  }
  // Mean luminance of a patch's interior in the result.
  double patch(const RadiancePicture& p, const std::string& label) const {
    // Two pixels are left out on each side, because JPEG's block coding lets neighbouring patches
    // bleed into each other at the edge.
    const ScenePatch& q = scene_patch(scene_, label);
    const PictureDigest d = digest(p, q.x0 + 2, q.y0 + 2, q.x1 - 2, q.y1 - 2);
    // The weights add up to 1, so a grey patch gives its own value.
    return (0.265 * d.mean[0] + 0.67 * d.mean[1]) + 0.065 * d.mean[2];
  }
  StartupDir s_;
  SyntheticScene scene_ = standard_scene(192, 144);
  std::vector<std::string> names_;
};

TEST_F(JpegBracket, MergesTheBracketIntoTheSceneRatios) {
  const RunResult r = jpegmerge(s_, names_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console(names_));
  EXPECT_EQ(r.err, "");
  std::vector<std::string> left = names_;
  // "scene.hdr" goes in front because it sorts before "shot1.jpg".
  left.insert(left.begin(), "scene.hdr");
  EXPECT_EQ(list_dir(s_.work()), left);  // listings and scene_.hdr gone
  const RadiancePicture p = read_radiance(s_.work() + "scene.hdr");
  ASSERT_EQ(p.width, 192);
  ASSERT_EQ(p.height, 144);
  // Every patch but the clipping one, against r100: within 10% of the
  // scene's ratios (r1 to r10000 lie between the darkest shot's bright end
  // and the brightest shot's dark end).
  const double reference = patch(p, "r100");
  // The checks below divide by this value. Debevec's method finds radiance only up to a common
  // factor, so ratios to one patch are compared and not the values themselves.
  ASSERT_GT(reference, 0);
  for (const char* label : {"r1", "r10", "r1000", "r10000"}) {
    const double want = scene_patch(scene_, label).relative / 100.0;
    EXPECT_NEAR(patch(p, label) / reference / want, 1.0, 0.10) << label;
  }
}

TEST_F(JpegBracket, ResizesWithPfiltWhenASizeIsGiven) {
  // Only the width is given. The height has to follow from the picture's shape: 192 x 144 at width
  // 96 gives 72.
  const RunResult r = jpegmerge(s_, names_, "96", "0");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console(names_));
  const RadiancePicture p = read_radiance(s_.work() + "scene.hdr");
  EXPECT_EQ(p.width, 96);
  EXPECT_EQ(p.height, 72);
  EXPECT_FALSE(file_exists(s_.work() + "scene_.hdr"));
}

// read_exposure_times works in the current directory, which belongs to the whole process. start_
// is taken before the test body moves away, and TearDown goes back there so that later tests start
// from the same place.
class TimesTest : public ::testing::Test {
 protected:
  void TearDown() override { enter_directory(start_, "jpegmerge_tests"); }
  std::string start_ = current_directory();
};

TEST_F(TimesTest, TimesComeFromTheListings) {
  StartupDir s;
  make_dir(s.work());
  const std::vector<std::string> names =
      write_jpeg_bracket(s.work(), standard_scene(96, 64), {}, jpeg_bracket());
  ExifTexts texts;
  std::string failure;
  // Has to come before the read: the names are relative, and the listings are written to and
  // deleted from the current directory.
  enter_directory(s.work(), "jpegmerge_tests");
  testing::internal::CaptureStdout();
  const std::vector<float> times = read_exposure_times(names, s.path(), texts, failure);
  std::string want_out;
  for (const std::string& name : names)
    want_out += "Start reading the " + name + " File .......it is done.\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), want_out);
  EXPECT_EQ(failure, "");
  // 1/60.0 sec lists as 0.0166667 (six digits), then single precision.
  const std::vector<float> want = {0.001f, 0.004f, static_cast<float>(0.0166667),
                                   static_cast<float>(0.0666667), 0.25f};
  // Exact comparison works because both sides make the float from the same short decimal: 1/15
  // becomes the text 0.0666667 first and a float only then.
  EXPECT_EQ(times, want);
  EXPECT_EQ(texts.W_Check, "96");  // "Full size:" of a JPEG
  EXPECT_EQ(texts.H_Check, "64");
  EXPECT_EQ(list_dir(s.work()), names);  // the listings are gone
}

// dcraw always prints a "Shutter:" line; these listings come from a fake.
TEST_F(TimesTest, AListingWithoutShutterKeepsThePreviousTime) {
  StartupDir s;
  make_dir(s.work());
  // The listing of b.jpg has an aperture but no shutter line, so texts still holds the "2.0" of
  // a.jpg when its time is converted.
  s.fake("dcraw", {{"a.jpg", "Shutter: 2.0 sec\n", false, "", "", 1},
                   {"b.jpg", "Aperture: f/8.0\n", false, "", "", 1},
                   {"", "Full size: 96 x 64\n", false, "", "", 1}});
  ExifTexts texts;
  std::string failure;
  enter_directory(s.work(), "jpegmerge_tests");
  testing::internal::CaptureStdout();
  const std::vector<float> times =
      read_exposure_times({"a.jpg", "b.jpg", "sub/b.jpg"}, s.path(), texts, failure);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(times, (std::vector<float>{2.0f, 2.0f, 2.0f}));
  // The probe lists the file by its name in the working directory.
  const auto calls = s.calls("dcraw");
  // One dcraw call per exposure; the size must be right before calls[2] is used.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(join_words(calls[2]), s.bin() + "/dcraw -i -v b.jpg");

  // The first exposure without a time: 0, which stops the list.
  ExifTexts fresh;
  testing::internal::CaptureStdout();
  // The list stops at c.jpg: a.jpg is not probed although it has a time, and the reading line
  // stays without its ending.
  const std::vector<float> none = read_exposure_times({"c.jpg", "a.jpg"}, s.path(), fresh, failure);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Start reading the c.jpg File");
  EXPECT_EQ(none, std::vector<float>{});
  EXPECT_EQ(failure,
            "the exposure time of c.jpg is 0 (from the shutter text \"\"); it must be above 0");
}

// Every failure stops the run before the next step, with a message naming the
// exposure or the step, and status 1; nothing is merged or written.
TEST_F(JpegBracket, FailuresStopTheRunWithAMessage) {
  // One way to spoil a good bracket, with the output expected. console shows how far the run came
  // before it stopped.
  struct Case {
    const char* name;
    std::function<void(const StartupDir&)> prepare;
    std::string console;  // standard output
    std::string message;
  };
  const SyntheticScene small = standard_scene(96, 64);
  const std::string start = "Start to create the HDR image\n";
  // The cases follow the order of the run: all pictures are read first, then the times, then the
  // result is written. For the last one a folder takes the name scene_.hdr, so the file cannot be
  // created after every time was read.
  const std::vector<Case> cases = {
      {"unreadable",
       [](const StartupDir& s) { write_file(s.work() + "shot2.jpg", "not a picture"); }, start,
       "jpegmerge: cannot read the exposure shot2.jpg as a picture\n"},
      {"missing", [](const StartupDir& s) { std::remove((s.work() + "shot3.jpg").c_str()); }, start,
       "jpegmerge: cannot read the exposure shot3.jpg as a picture\n"},
      {"sizes",
       [&](const StartupDir& s) {
         // Only the size differs from the shot it replaces; the exposure stays that of the fourth
         // shot.
         write_jpeg(s.work() + "shot4.jpg", small, {}, jpeg_bracket()[3]);
       },
       start,
       "jpegmerge: the exposure shot4.jpg is 96x64 pixels, shot1.jpg 192x144: the exposures of a "
       "run must have one size\n"},
      {"time 0",
       [&](const StartupDir& s) {
         // The pictures are decoded before any time is probed, so this file must still be a valid
         // JPEG of the common size to reach the time check.
         SyntheticShot shot = jpeg_bracket()[0];
         shot.exposure_time = 0;
         write_jpeg(s.work() + "shot1.jpg", scene_, {}, shot, kJpegUnit, 1.0 / 1000);
       },
       start + "Start reading the shot1.jpg File",
       "jpegmerge: the exposure time of shot1.jpg is 0 (from the shutter text \"0.0\"); it must "
       "be above 0\n"},
      {"write", [](const StartupDir& s) { make_dir(s.work() + "scene_.hdr"); },
       console(names_).substr(0, console(names_).rfind("The mission")),
       "jpegmerge: cannot write the merged picture " + s_.work() + "scene_.hdr\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that one case's damage does not reach the next. It is filled
    // with the same bracket, which is why names_ fits here too.
    StartupDir s;
    make_dir(s.work());
    write_jpeg_bracket(s.work(), scene_, SyntheticCamera(), jpeg_bracket());
    c.prepare(s);
    // Taken after the damage, so the comparison at the end shows that the run itself neither left
    // nor removed a file.
    const std::vector<std::string> before = list_dir(s.work());
    const RunResult r = jpegmerge(s, names_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.console);
    std::string message = c.message;
    // The messages were built before this case's folder existed and name the fixture's folder, so
    // that path is swapped for the one the run used.
    const std::string own = s_.work();
    if (message.find(own) != std::string::npos)
      message.replace(message.find(own), own.size(), s.work());
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(list_dir(s.work()), before);
  }
}

TEST(JpegmergeUsage, TooFewArgumentsOrExposuresGiveTheUsageText) {
  StartupDir s;
  make_dir(s.work());
  auto line = [&](const std::string& count, std::vector<std::string> names, size_t entries) {
    std::vector<std::string> argv = {program_path("jpegmerge"), "-", s.work(), "0", "0"};
    for (int i = 5; i <= 11; ++i) argv.push_back("-");
    argv.push_back("o.hdr");
    argv.push_back(count);
    argv.insert(argv.end(), names.begin(), names.end());
    // Cuts or pads to exactly the wanted length, so each line breaks one rule: the first has both
    // its names but 16 entries, the second has 17 but a count of 0.
    argv.resize(entries, "-");
    return argv;
  };
  const std::vector<std::vector<std::string>> lines = {
      line("2", {"a.jpg", "b.jpg"}, 16),           // 16 entries
      line("0", {}, 17),                           // no exposure
      line("4", {"a.jpg", "b.jpg", "c.jpg"}, 17),  // four announced, three given
  };
  for (const std::vector<std::string>& argv : lines) {
    const RunResult r = run_captured(argv, s.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ".....\nKerlo HDR assembly program.\n.....\n....................\n");
    // rfind from position 0 can match only at the start, so this checks how the text begins and
    // leaves the rest open.
    EXPECT_EQ(
        r.out.rfind("To use this program, it is recommended to use the Kerlo interface.\n\n", 0),
        0u)
        << r.out;
  }
  // The arguments are refused before the run starts, so the working directory stays empty.
  EXPECT_EQ(list_dir(s.work()), std::vector<std::string>{});
}

}  // namespace

// respcurve run as a program on BMP brackets made from a known scene.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "respcurve/tests/bracket_fixture.h"
#include "testsupport/digest.h"
#include "testsupport/testsupport.h"

namespace respcurve {
namespace {

// Passes dir as the place to run in, so tests use bare names such as list.txt and the expected
// messages hold no temporary path.
RunResult run_respcurve_program(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program_path("respcurve")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_captured(argv, dir.path());
}

// frame0.bmp .. and list.txt naming them, relative to dir.
void write_bracket(const TempDir& dir, const BracketScene& scene) {
  const std::vector<BmpFixture> frames = make_bracket(scene);
  std::string list = std::to_string(frames.size()) + "\n";
  for (size_t j = 0; j < frames.size(); ++j) {
    const std::string name = "frame" + std::to_string(j) + ".bmp";
    write_file(dir.file(name), bmp_bytes(frames[j]));
    std::ostringstream time;
    // Stream output keeps the times short, so the default list reads 3, then frame0.bmp 0.2,
    // frame1.bmp 0.5 and frame2.bmp 1.
    time << scene.times[j];
    list += name + " " + time.str() + "\n";
  }
  write_file(dir.file("list.txt"), list);
}

// Three read lines, two lines for each of three channels and two for the outputs make eleven; a
// scene with another number of exposures needs another text.
const char kElevenLines[] =
    "Read frame 0\nRead frame 1\nRead frame 2\n"
    "Generate data fitting equation of channel 0\nSolve the problem of channel 0\n"
    "Generate data fitting equation of channel 1\nSolve the problem of channel 1\n"
    "Generate data fitting equation of channel 2\nSolve the problem of channel 2\n"
    "Generate the radiance map\nWrite the radiance map\n";

TEST(RespcurveProgram, UsageWithoutTwoArguments) {
  TempDir dir;
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               std::vector<std::string>{"list.txt"}}) {
    const RunResult r = run_respcurve_program(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Please specify a config and an output files\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(RespcurveProgram, KnownBracketComesBack) {
  TempDir dir;
  const BracketScene scene;
  write_bracket(dir, scene);
  const RunResult r = run_respcurve_program(dir, {"list.txt", "out.hdr"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kElevenLines);
  EXPECT_EQ(r.err, "");

  // The picture's first row is the last stored BMP row: the patches, which
  // were stored in rows 52 to 63, are its rows 0 to 11.
  const RadiancePicture picture = read_radiance(dir.file("out.hdr"));
  ASSERT_EQ(picture.width, scene.width);
  ASSERT_EQ(picture.height, scene.height);
  const int rows = scene.height - scene.patch_row;
  std::vector<PictureDigest> patches;
  // The right edge is 16k + 12 because patch k fills columns 16k to 16k + 11. One more column
  // would mix textured pixels into the digest and break the equality of min and max below.
  for (int k = 0; k < 4; ++k) patches.push_back(digest(picture, 16 * k, 0, 16 * k + 12, rows));
  for (int k = 1; k < 4; ++k) {
    for (int c = 0; c < 3; ++c) {
      // A curve is recovered up to an added constant, which becomes a free factor on the radiances
      // of its channel. Dividing by patch 0 removes it: patch 3 must come out at 0.8 / 0.05 = 16
      // times patch 0, within 3 percent.
      const double ratio = patches[k].mean[c] / patches[0].mean[c];
      const double truth = scene.patch[k] / scene.patch[0];
      EXPECT_NEAR(ratio / truth, 1.0, 0.03) << "patch " << k << " channel " << c;
      // Flat in, flat out.
      EXPECT_EQ(patches[k].min[c], patches[k].max[c]) << describe(patches[k]);
    }
  }

  // The text map: one line a row, top row first, "%f " for each green value.
  const std::string map = read_file(dir.file("RadianceMap.txt"));
  std::istringstream lines(map);
  std::string line;
  int y = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(y, scene.height);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), ' ') << y;
    std::istringstream numbers(line);
    std::string word;
    int x = 0;
    while (numbers >> word) {
      ASSERT_LT(x, scene.width);
      const size_t point = word.find('.');
      ASSERT_NE(point, std::string::npos) << word;
      EXPECT_EQ(word.size() - point - 1, 6u) << word;
      // The picture holds the same value to its 8-bit mantissas, which
      // share the exponent of the brightest channel.
      const double step =
          std::max({picture.at(x, y, 0), picture.at(x, y, 1), picture.at(x, y, 2)}) / 128;
      // The brightest channel has a mantissa of at least 128, so one mantissa unit is at most its
      // value / 128. Green may lose that much even when it is far darker.
      EXPECT_NEAR(std::stod(word), picture.at(x, y, 1), step) << x << "," << y;
      ++x;
    }
    EXPECT_EQ(x, scene.width) << y;
    ++y;
  }
  EXPECT_EQ(y, scene.height);
  // getline accepts a last line without its newline, so the final character is checked separately.
  EXPECT_EQ(map.back(), '\n');
}

TEST(RespcurveProgram, FaultyInputsStopBeforeSolving) {
  struct Case {
    const char* what;
    std::string list;                           // replaces list.txt when not empty
    std::string frame1;                         // replaces frame1.bmp's bytes when not empty
    bool remove_frame1;
    std::string out, err;
  };
  BmpFixture small;
  small.width = 4;
  small.height = 2;
  small.bgr.assign(24, 100);
  BmpFixture grey = small;
  grey.bit_count = 8;
  const std::string two_frames = "Read frame 0\nRead frame 1\n";
  // The expected output shows where a run stops. An unopenable list gives a fixed line on standard
  // output, a malformed one a message on standard error. A frame is announced before it is read,
  // so a fault in frame 1 leaves two lines and no third. The grey frame also has the wrong size,
  // yet its bit count is reported, since reading comes before the size comparison.
  const Case cases[] = {
      {"no list", "-", "", false, "Input config error\n", ""},
      {"one exposure", "1 frame0.bmp 0.2\n", "", false, "",
       "respcurve: list.txt: the exposure count 1 is outside 2 to 1020\n"},
      {"missing frame", "", "", true, two_frames,
       "respcurve: cannot open frame1.bmp: No such file or directory\n"},
      {"other size", "", bmp_bytes(small), false, two_frames,
       "respcurve: frame1.bmp: 4 x 2 pixels, but frame0.bmp has 96 x 64\n"},
      {"8-bit frame", "", bmp_bytes(grey), false, two_frames,
       "respcurve: frame1.bmp: 8 bits a pixel, not 24\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for the case, since the steps below delete or replace files and the last
    // checks need outputs of earlier runs to be absent.
    TempDir dir;
    write_bracket(dir, BracketScene());
    if (c.list == "-") {
      std::remove(dir.file("list.txt").c_str());
    } else if (!c.list.empty()) {
      write_file(dir.file("list.txt"), c.list);
    }
    if (!c.frame1.empty()) write_file(dir.file("frame1.bmp"), c.frame1);
    if (c.remove_frame1) std::remove(dir.file("frame1.bmp").c_str());
    const RunResult r = run_respcurve_program(dir, {"list.txt", "out.hdr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(file_exists(dir.file("out.hdr")));
    EXPECT_FALSE(file_exists(dir.file("RadianceMap.txt")));
  }
}

TEST(RespcurveProgram, OutputsThatCannotBeWritten) {
  TempDir dir;
  write_bracket(dir, BracketScene());
  {
    // The text map cannot be made: reported, and the picture is still written.
    make_dir(dir.file("RadianceMap.txt"));
    // A directory holding the name makes creation fail even for a user whom file permissions do
    // not stop. The status is 1, but the eleven progress lines still appear.
    const RunResult r = run_respcurve_program(dir, {"list.txt", "out.hdr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kElevenLines);
    EXPECT_EQ(r.err, "respcurve: cannot create RadianceMap.txt: Is a directory\n");
    EXPECT_EQ(read_radiance(dir.file("out.hdr")).width, 96);
  }
  {
    // The directory from the first block is still there, so both outputs fail. The order of the
    // messages shows that the text map is tried first and that its failure does not keep the
    // program from trying the picture.
    const RunResult r = run_respcurve_program(dir, {"list.txt", "missing/out.hdr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "respcurve: cannot create RadianceMap.txt: Is a directory\n"
              "hdr_write: cannot create missing/out.hdr: No such file or directory\n");
  }
}

}  // namespace
}  // namespace respcurve

// The programs end to end, and the statistics of picfit in process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "picture/rgbe.h"
#include "support/names.h"
#include "support/numtext.h"
#include "testsupport/digest.h"
#include "testsupport/dng.h"
#include "testsupport/fakes.h"
#include "testsupport/testsupport.h"
#include "tonemap/picfit_run.h"
#include "tonemap/picturefile.h"
#include "tonemap/rangefit_run.h"
#include "tonemap/tonecurve.h"

namespace {

// Compared with the whole of standard error, so any extra output there fails the test.
const char kBanner[] = ".....\nKerlo hdr tonemapping program.\n.....\n....................\n";

// 9 x 4 grey 0.5, with red 100 at the top left, blue 100 at the bottom right
// and black at the bottom left. With key 0.18, average 0.5, white 10 and
// gamma 2.2 these give 109 grey, pure 255 red, pure 255 blue and black.
std::vector<float> scene() {
  std::vector<float> p(9 * 4 * 3, 0.5f);
  auto put = [&p](int x, int y, float r, float g, float b) {
    // Rows are 9 pixels of three floats, top row first: (8, 3) starts at (3 * 9 + 8) * 3 = 105,
    // the last triple of the 108 floats.
    float* q = &p[(y * 9 + x) * 3];
    q[0] = r;
    q[1] = g;
    q[2] = b;
  };
  put(0, 0, 100, 0, 0);
  put(8, 3, 0, 0, 100);
  put(0, 3, 0, 0, 0);
  return p;
}

// With header false the file begins directly with the scanlines, so a reader must be told the
// size. The assertions leave only this helper when they fail; the calling test goes on.
void write_radiance(const std::string& path, int width, int height,
                    const std::vector<float>& pixels, bool header) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (header) {
    ASSERT_EQ(RGBE_WriteHeader(f, width, height), 0);
  }
  ASSERT_EQ(RGBE_WritePixels_RLE(f, pixels.data(), width, height), 0);
  std::fclose(f);
}

// Builds the 15 arguments rangefit needs: gamma 2.2, average 0.5, white 10, key 0.18 and smoothing
// size 1 are fixed, and the rest vary by test. RangefitArgs has no field for the first three. The
// default width "None" makes the program take the size from the header and leave the height
// unused.
std::vector<std::string> rangefit_command(const std::string& out, const std::string& in,
                                          const std::string& mode, const std::string& curve,
                                          const std::string& strength,
                                          const std::string& width = "None",
                                          const std::string& height = "0") {
  return {program_path("rangefit"), "a", "b", "c", out, in, "2.2", "0.5", "10", "0.18",
          mode, curve, "1", strength, width, height};
}

// picfit takes 12 arguments. Neither average nor white is among them, since it derives both from
// the picture.
std::vector<std::string> picfit_command(const std::string& out, const std::string& in,
                                        const std::string& mode) {
  return {program_path("picfit"), "a", "b", "c", out, in, "2.2", "0.18", mode, "True", "2",
          "40", "1"};
}

// Pixel (x, y) of a BGR matrix as red, green, blue.
cv::Vec3i rgb_at(const cv::Mat& m, int x, int y) {
  const cv::Vec3b p = m.at<cv::Vec3b>(y, x);
  return cv::Vec3i(p[2], p[1], p[0]);
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
  // Size and type are compared first because cv::norm needs matrices of the same shape. NORM_INF
  // is the largest absolute difference, so 0 means that every channel of every pixel agrees.
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Gives each test a fresh folder holding the same scene twice, with a header and without. Programs
// run in that folder, so tests can use bare file names for input and output.
class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    write_radiance(dir.file("scene.hdr"), 9, 4, scene(), true);
    write_radiance(dir.file("bare.bin"), 9, 4, scene(), false);
  }
  RunResult run(const std::vector<std::string>& argv) { return run_captured(argv, dir.path()); }
  // Asks for three 8-bit channels whatever the file holds. A missing or unreadable file gives an
  // empty matrix, not an error.
  cv::Mat read(const std::string& name) { return cv::imread(dir.file(name), cv::IMREAD_COLOR); }
  TempDir dir;
};

TEST_F(Programs, TooFewArgumentsGiveTheUsageText) {
  std::vector<std::string> ranged = rangefit_command("o.png", "scene.hdr", "False", "True", "0");
  // missing.png does not exist, yet no complaint about it is expected: the number of arguments is
  // checked before any file is touched.
  std::vector<std::string> picked = picfit_command("p.png", "missing.png", "False");
  ranged.pop_back();  // 14 arguments
  picked.pop_back();  // 11 arguments
  for (const auto& argv : {ranged, picked}) {
    const RunResult r = run(argv);
    // Too few arguments count as a request for help, not as a failure, hence status 0.
    EXPECT_EQ(r.status, 0) << argv[0];
    EXPECT_EQ(r.err, kBanner) << argv[0];
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the text free.
    EXPECT_EQ(r.out.rfind("To use this program, it is recommended to use the Kerlo interface.\n"
                          "\nFor more information please check ",
                          0),
              0u)
        << r.out;
  }
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"bare.bin", "scene.hdr"}));
}

TEST_F(Programs, RangefitMapsTheSceneTopRowFirst) {
  const RunResult r = run(rangefit_command("out.png", "scene.hdr", "False", "True", "0"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const cv::Mat m = read("out.png");
  ASSERT_EQ(m.cols, 9);
  ASSERT_EQ(m.rows, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 9; ++x) {
      // The three coloured or black corners and the grey one all differ, so a flip in either
      // direction or exchanged red and blue would fail here.
      cv::Vec3i expected(109, 109, 109);
      if (x == 0 && y == 0) expected = cv::Vec3i(255, 0, 0);
      if (x == 8 && y == 3) expected = cv::Vec3i(0, 0, 255);
      if (x == 0 && y == 3) expected = cv::Vec3i(0, 0, 0);
      EXPECT_EQ(rgb_at(m, x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(Programs, RangefitModeAndCurveWords) {
  struct Case {
    const char* out;
    const char* mode;
    const char* curve;
    const char* strength;
  };
  // The mode must be exactly "True" or "False": "true" and "None" still end with status 0 and save
  // a picture, but a black one. The curve word is looser, so "anything" must give the same picture
  // as "True". In global.png the strength of 50 has no effect, as mode "False" runs no local step.
  const Case cases[] = {
      {"global.png", "False", "True", "50"}, {"flat.png", "True", "False", "0"},
      {"power.png", "True", "False", "50"},  {"pivot.png", "True", "True", "50"},
      {"other.png", "True", "anything", "50"}, {"lower.png", "true", "True", "50"},
      {"none.png", "None", "True", "50"},
  };
  for (const Case& c : cases) {
    const RunResult r = run(rangefit_command(c.out, "scene.hdr", c.mode, c.curve, c.strength));
    ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
  }
  const cv::Mat global = read("global.png");
  EXPECT_TRUE(same_pixels(read("flat.png"), global));  // no strength: the global result
  EXPECT_FALSE(same_pixels(read("power.png"), global));
  EXPECT_FALSE(same_pixels(read("pivot.png"), global));
  // Both local results differ from the global one, but only this line shows that the curve word
  // selects between two different curves.
  EXPECT_FALSE(same_pixels(read("power.png"), read("pivot.png")));
  EXPECT_TRUE(same_pixels(read("other.png"), read("pivot.png")));
  const cv::Mat black = cv::Mat::zeros(4, 9, CV_8UC3);
  EXPECT_TRUE(same_pixels(read("lower.png"), black));
  EXPECT_TRUE(same_pixels(read("none.png"), black));
}

TEST_F(Programs, RangefitSizeFromTheCommandLine) {
  ASSERT_EQ(run(rangefit_command("header.png", "scene.hdr", "True", "True", "30")).status, 0);
  // bare.bin has the same scanlines as scene.hdr and nothing before them, so giving 9 and 4 by
  // hand must lead to the same picture.
  RunResult r = run(rangefit_command("bare.png", "bare.bin", "True", "True", "30", "9", "4"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(same_pixels(read("bare.png"), read("header.png")));

  // A file with a header, read from its first byte as flat pixels.
  std::vector<float> small(4 * 3 * 3, 2.0f);
  write_radiance(dir.file("small.hdr"), 4, 3, small, true);
  // A size on the command line means that no header is parsed, so the header's text is taken as
  // pixel data. Flat pixels take 4 bytes each, 48 for 4 x 3, and the file holds more than that.
  // The colours therefore mean nothing, and only the size is compared.
  r = run(rangefit_command("small.png", "small.hdr", "False", "True", "0", "4", "3"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("small.png").size(), cv::Size(4, 3));
}

TEST_F(Programs, RangefitOutputNameCutInputPathWhole) {
  write_radiance(dir.file("my scene.hdr"), 9, 4, scene(), true);
  // The output argument ends at its first blank, giving cut.bmp, while the input keeps the blank
  // in "my scene.hdr". Were the input cut too, the program would look for a file called my and
  // fail.
  RunResult r = run(rangefit_command("cut.bmp  and more", "my scene.hdr", "False", "x", "0"));
  ASSERT_EQ(r.status, 0) << r.err;
  r = run(rangefit_command("whole.png", "scene.hdr", "False", "x", "0"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(same_pixels(read("cut.bmp"), read("whole.png")));
}

// Other tools put header lines after the format line too: a picture maps as
// it does with those lines before the format line, and as the same picture
// written here does, with flat and encoded pixels alike.
TEST_F(Programs, RangefitReadsHeaderLinesAfterTheFormatLine) {
  ASSERT_EQ(run(rangefit_command("ours.png", "scene.hdr", "False", "True", "0")).status, 0);
  const cv::Mat ours = read("ours.png");
  // The same pixels as in scene.hdr, so ours can serve as the reference for every header order.
  const RadiancePicture picture{9, 4, scene()};
  for (const RadianceHeaderOrder& order : radiance_header_orders()) {
    for (const bool flat : {false, true}) {
      SCOPED_TRACE(testing::Message() << order.name << (flat ? ", flat" : ", encoded"));
      // Both files are written anew in each round and the pictures overwritten, so the status
      // check below is what keeps a failed run from being judged by the previous round's picture.
      write_radiance_with_header(dir.file("after.hdr"), order.header(), picture, flat);
      write_radiance_with_header(dir.file("before.hdr"), order.moved_before(), picture, flat);
      for (const char* name : {"after", "before"}) {
        const RunResult r = run(rangefit_command(std::string(name) + ".png", std::string(name) + ".hdr",
                                                 "False", "True", "0"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
      }
      EXPECT_TRUE(same_pixels(read("after.png"), read("before.png")));
      // Comparing after with before alone would pass if both were misread in the same way; ours
      // comes from a file written by the other writer and rules that out.
      EXPECT_TRUE(same_pixels(read("after.png"), ours));
    }
  }
}

TEST_F(Programs, FailuresAreReportedAndWriteNothing) {
  // A header that announces far more pixels than the file holds, and a file
  // cut inside its scanlines.
  write_file(dir.file("huge.hdr"), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 30000 +X 30000\n");
  // The good file serves as raw material: cut.hdr loses its last 10 bytes, which lie in the
  // scanlines, and noblank.hdr is rebuilt from the size line onwards.
  const std::string whole = read_file(dir.file("scene.hdr"));
  write_file(dir.file("cut.hdr"), whole.substr(0, whole.size() - 10));
  // The size line right after the format line, and Radiance's old run-length
  // form without scanline markers.
  write_file(dir.file("noblank.hdr"), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n" + whole.substr(whole.find("-Y")));
  write_file(dir.file("old.hdr"), old_style_radiance_bytes());
  write_file(dir.file("junk.png"), "no picture");
  struct Case {
    std::vector<std::string> argv;
    const char* message;
  };
  // Some rows also pin down the order of checks and the reading of words. The width "none" is not
  // "None", so it is read as a number and refused as not positive. picfit cuts its input at the
  // first blank, so "whole picture.png" is reported as whole. With o.hdr and junk.png both names
  // are unusable, and "no encoder" shows that the output name is checked before the input is read.
  const Case cases[] = {
      {rangefit_command("o.png", "absent.hdr", "False", "x", "0"), "cannot open absent.hdr"},
      {rangefit_command("o.png", "huge.hdr", "False", "x", "0"), "need at least"},
      {rangefit_command("o.png", "cut.hdr", "False", "x", "0"), "RGBE read error"},
      {rangefit_command("o.png", "noblank.hdr", "False", "x", "0"),
       "RGBE bad file format: missing blank line after FORMAT specifier\n"
       "rangefit: cannot read the header of noblank.hdr\n"},
      {rangefit_command("o.png", "old.hdr", "False", "x", "0"),
       "RGBE read error: unexpected end of file\nrangefit: cannot read the pixels of old.hdr\n"},
      {rangefit_command("o.png", "scene.hdr", "False", "x", "0", "none", "4"), "not positive"},
      {rangefit_command("o.hdr", "scene.hdr", "False", "x", "0"), "no encoder"},
      {rangefit_command("o", "scene.hdr", "False", "x", "0"), "no encoder"},
      {rangefit_command("nofolder/o.png", "scene.hdr", "False", "x", "0"), "cannot save"},
      {picfit_command("o.png", "absent.png", "False"), "cannot read picture absent.png"},
      {picfit_command("o.png", "junk.png", "False"), "cannot read picture junk.png"},
      {picfit_command("o.gif", "whole picture.png", "False"), "cannot read picture whole"},
      {picfit_command("o.hdr", "junk.png", "False"), "no encoder"},
  };
  // Taken after the broken inputs are in place, so the comparison at the end sees any output or
  // partial file a failed run left behind.
  const std::vector<std::string> before = list_dir(dir.path());
  for (const Case& c : cases) {
    const RunResult r = run(c.argv);
    EXPECT_EQ(r.status, 1) << c.message;
    // The message may stand anywhere in the error text. Where a row holds two lines, the reader's
    // own line must come directly before the program's.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(list_dir(dir.path()), before);
}

// Runs rawmerge on synthetic shots and feeds its result to rangefit, then checks the picture
// twice: against rangefit_tonemap called in process with equal arguments, and against the known
// layout of the scene.
TEST(RangefitOnRawmerge, MapsTheMergedBracketTopRowFirst) {
  StartupDir s;
  // The folder has to exist before write_bracket puts the shots in it.
  make_dir(s.work());
  const SyntheticScene scene = standard_scene();
  const std::vector<std::string> shots =
      write_bracket(s.work(), scene, SyntheticCamera(), standard_bracket(5));
  // The number of shots closes the fixed arguments, and the shot names are appended after it, so
  // the two must agree.
  std::vector<std::string> merge = {program_path("rawmerge"), "-", s.work(), "0", "0", "8",
                                    "100", "0.015625", "1", "-", "-", "-", "r.hdr", "False",
                                    "0", "False", "False", intToString(int(shots.size()))};
  merge.insert(merge.end(), shots.begin(), shots.end());
  const RunResult merged = run_captured(merge, s.path());
  ASSERT_EQ(merged.status, 0) << merged.err;
  const RadiancePicture hdr = read_radiance(s.work() + "r.hdr");
  const PictureDigest d = digest(hdr);
  const double mean = Find_Luminance(d.mean[0], d.mean[1], d.mean[2]);

  // The program receives these numbers as text, and the text is parsed back for args below. Both
  // sides thus start from the same digits, whatever the conversion to text rounds away.
  const std::string average = doubleToString(mean);
  const std::string white = doubleToString(mean * 50);
  for (const char* mode : {"False", "True"}) {
    const RunResult r = run_captured({program_path("rangefit"), "a", "b", "c", "r.png",
                                      s.work() + "r.hdr", "2.2", average, white, "0.18", mode,
                                      "True", "2", "40", "None", "0"},
                                     s.work());
    ASSERT_EQ(r.status, 0) << r.err;
    RangefitArgs args;
    args.gamma = 2.2f;
    args.average = static_cast<float>(string_to_float(average));
    args.white = static_cast<float>(string_to_float(white));
    args.key = 0.18f;
    args.mode = mode;
    args.curve = "True";
    args.size = 2.0f;
    args.strength = 40.0f;

    const cv::Mat png = cv::imread(s.work() + "r.png", cv::IMREAD_COLOR);
    ASSERT_EQ(png.size(), cv::Size(hdr.width, hdr.height)) << mode;
    // rangefit_tonemap releases the buffer it is given, and hdr is needed again for the second
    // mode, so it works on a copy.
    std::vector<float> pixels = hdr.pixels;
    ColourPicture expected;
    rangefit_tonemap(&pixels, hdr.width, hdr.height, args, &expected);
    const cv::Mat want(hdr.height, hdr.width, CV_8UC3, expected.bgr.data());
    // The program and the function must agree exactly, not within a margin; PNG is lossless, so
    // saving adds no difference of its own.
    EXPECT_TRUE(same_pixels(png, want)) << mode;

    // The scene itself: the brightest patch above the dimmest, and the
    // gradient below them rising to the right.
    const int f = scene.width / hdr.width;
    auto centre = [&](const char* label) {
      const ScenePatch& p = scene_patch(scene, label);
      return rgb_at(png, (p.x0 + p.x1) / 2 / f, (p.y0 + p.y1) / 2 / f)[1];
    };
    EXPECT_GT(centre("r10000"), centre("r1") + 50) << mode;
    const int row = (scene.gradient_y0 + scene.gradient_y1) / 2 / f;
    // The samples lie one pixel in from each side, and a margin of 50 keeps a nearly flat row from
    // passing.
    EXPECT_GT(rgb_at(png, hdr.width - 2, row)[1], rgb_at(png, 1, row)[1] + 50) << mode;
  }
}

// The corner picture of the picture tests: red top left, green top right,
// blue bottom left, white bottom right, black between.
ColourPicture corners() {
  // The blocks are 8 x 8 at x 0 and 16, which leaves columns 8 to 15 black.
  ColourPicture p = make_black_picture(24, 16);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      set_pixel(p, x, y, pack_colour(250, 10, 10));
      set_pixel(p, 16 + x, y, pack_colour(10, 250, 10));
      set_pixel(p, x, 8 + y, pack_colour(10, 10, 250));
      set_pixel(p, 16 + x, 8 + y, pack_colour(250, 250, 250));
    }
  }
  return p;
}

TEST_F(Programs, PicfitKeepsSizeOrientationAndColours) {
  std::string error;
  ASSERT_TRUE(save_picture(corners(), dir.file("in.png"), &error));
  ASSERT_TRUE(save_picture(corners(), dir.file("in.jpg"), &error));
  struct Case {
    const char* out;
    const char* in;
    const char* mode;
  };
  // The second row shows that picfit's input name ends at its first blank, unlike rangefit's.
  // "TRUE" in the last row is not the word "True", so the picture keeps its size but comes out
  // black.
  const Case cases[] = {{"png.png", "in.png", "False"},
                        {"jpg.png", "in.jpg  more words", "False"},
                        {"local.tif", "in.png", "True"},
                        {"black.bmp", "in.png", "TRUE"}};
  for (const Case& c : cases) {
    const RunResult r = run(picfit_command(c.out, c.in, c.mode));
    ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const cv::Mat m = read(c.out);
    ASSERT_EQ(m.size(), cv::Size(24, 16)) << c.out;
    if (std::string(c.mode) == "TRUE") {
      // countNonZero takes one channel only; reshape(1) views the three channels as a matrix three
      // times as wide without copying.
      EXPECT_EQ(cv::countNonZero(m.reshape(1)), 0);
      continue;
    }
    // Each sample lies well inside its block, away from edges that JPEG or smoothing would blur.
    // The margins of 100 test which channel leads, not exact values, because tone mapping changes
    // the colours.
    const cv::Vec3i red = rgb_at(m, 3, 3), green = rgb_at(m, 20, 3), blue = rgb_at(m, 3, 12),
                    white = rgb_at(m, 20, 12);
    EXPECT_GT(red[0], red[1] + 100) << c.out;
    EXPECT_GT(green[1], green[2] + 100) << c.out;
    EXPECT_GT(blue[2], blue[0] + 100) << c.out;
    EXPECT_GT(white[0] + white[1] + white[2], 3 * 200) << c.out;
    EXPECT_LT(rgb_at(m, 12, 8)[0], 10) << c.out;
  }
}

// What rangefit's local step starts from: each pixel's display values by the
// global operator, and the smoothed plane of their display luminance.
void operator_then_smoothing(const RangefitArgs& args, const std::vector<float>& pixels, int w, int h,
                             std::vector<int>* display, std::vector<float>* plane) {
  // The steps are written out plainly, one pixel at a time over whole buffers. They are the
  // reference for both rangefit_tonemap and RangefitPass, which may divide the work differently
  // but must give the same values.
  const GlobalOperator op = make_global_operator(args.key, args.average, args.white, args.gamma);
  display->assign(static_cast<size_t>(w) * h * 3, 0);
  plane->assign(static_cast<size_t>(w) * h, 0.0f);
  for (int i = 0; i < w * h; ++i) {
    // Display values stay in full ints, as they may be negative or otherwise not fit in a byte
    // before the local step.
    int* d = &(*display)[i * 3];
    global_operator(op, pixels[i * 3], pixels[i * 3 + 1], pixels[i * 3 + 2], d);
    (*plane)[i] = display_luminance(d[0], d[1], d[2]);
  }
  // Smoothing replaces the plane in place and draws on neighbouring values, so it can start only
  // when the loop has filled them all.
  inplace_blur(plane->data(), w, h, args.size);
}

TEST(Rangefit, ToneMappingIsOperatorThenSmoothingThenLocalStep) {
  struct Case {
    float key, gamma;
    const char* curve;
  };
  // A negative key with gamma 1 gives negative display values, which the
  // picture's bytes cannot hold until the local step is done.
  const Case cases[] = {{0.18f, 2.2f, "True"}, {0.3f, 1.6f, "False"}, {-0.5f, 1.0f, "True"}};
  const int w = 23, h = 11;
  std::vector<float> pixels(w * h * 3);
  // 7919 shares no factor with 1000, so the 759 values here are all different. They run from 0 to
  // below 2.5; index 1, for example, gives 919 / 400 = 2.2975.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float((i * 7919) % 1000) / 400.0f;
  for (const Case& c : cases) {
    RangefitArgs args;
    args.gamma = c.gamma;
    args.average = 0.7f;
    args.white = 15.0f;
    args.key = c.key;
    args.mode = "True";
    args.curve = c.curve;
    args.size = 2.5f;
    args.strength = 70.0f;

    std::vector<int> display;
    std::vector<float> plane;
    operator_then_smoothing(args, pixels, w, h, &display, &plane);

    // The call empties its input, which is checked below, so pixels is copied to stay intact for
    // the next case.
    std::vector<float> input = pixels;
    ColourPicture picture;
    rangefit_tonemap(&input, w, h, args, &picture);
    EXPECT_TRUE(input.empty());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int* d = &display[(y * w + x) * 3];
        // Rewrites the three display values in place from the smoothed luminance at the same
        // pixel. The flag is true for the power curve, which only the word "False" selects.
        local_step(plane[y * w + x], args.strength, std::string(c.curve) == "False", d);
        EXPECT_EQ(get_pixel(picture, x, y), pack_colour(d[0], d[1], d[2]))
            << "key " << c.key << " at " << x << "," << y;
      }
    }
  }
}

TEST(Picfit, AverageIsTheMeanTimesTheMultiplierAndWhiteTheBrightest) {
  ColourPicture in = make_black_picture(2, 1);
  set_pixel(in, 0, 0, pack_colour(255, 0, 0));
  set_pixel(in, 1, 0, pack_colour(0, 40, 255));
  PicfitArgs args;
  args.gamma = 1.8f;
  args.key = 0.3f;
  args.mode = "False";
  args.multiplier = 2.0f;
  ColourPicture out;
  picfit_tonemap(in, args, &out);

  // White must be the larger of the two luminances. The expected operator uses red's, so the test
  // relies on pure red being brighter than this blue.
  const float red = display_luminance(255, 0, 0);
  const float blue = display_luminance(0, 40, 255);
  const float mean = (red + blue) / 2.0f;
  // The multiplier scales the mean only, giving 2 * (red + blue) / 2 as the average; white is used
  // unscaled.
  const GlobalOperator op = make_global_operator(0.3f, 2.0f * mean, red, 1.8f);
  int d[3];
  // Channels enter the operator as 0..255 values, not scaled down to 0..1.
  global_operator(op, 255, 0, 0, d);
  EXPECT_EQ(get_pixel(out, 0, 0), pack_colour(d[0], d[1], d[2]));
  global_operator(op, 0, 40, 255, d);
  EXPECT_EQ(get_pixel(out, 1, 0), pack_colour(d[0], d[1], d[2]));
}

TEST(Picfit, LocalModeIsOperatorThenColumnSmoothingThenLocalStep) {
  const int w = 9, h = 6;
  ColourPicture in = make_black_picture(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int i = y * w + x;
      // A different multiplier and offset for each channel makes neighbours differ both across and
      // down, so smoothing along the wrong direction changes the result.
      set_pixel(in, x, y, pack_colour((i * 97) % 256, (i * 53 + 7) % 256, (i * 31 + 200) % 256));
    }
  }
  for (const char* curve : {"True", "False"}) {
    PicfitArgs args;
    args.gamma = 2.2f;
    args.key = 0.18f;
    args.mode = "True";
    args.curve = curve;
    args.size = 2.5f;
    args.strength = 70.0f;
    args.multiplier = 1.3f;
    ColourPicture out;
    picfit_tonemap(in, args, &out);

    // The statistics row by row, then every buffer column by column.
    float sum = 0.0f, largest = 0.0f;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t c = get_pixel(in, x, y);
        const float L = display_luminance(c & 255, (c >> 8) & 255, (c >> 16) & 255);
        // The sum is kept in single precision, where the order of additions affects rounding. The
        // rows must therefore be walked in this order to match to the last bit.
        sum = sum + L;
        if (L > largest) largest = L;
      }
    }
    // The product and the division are done in double precision and narrowed once at the end.
    // Regrouping the expression could change the last bit of the average and, through it, a
    // display value.
    const float average = static_cast<float>(static_cast<double>(sum) * 1.3f / float(w * h));
    const GlobalOperator op = make_global_operator(0.18f, average, largest, 2.2f);
    std::vector<int> display(w * h * 3);
    std::vector<float> columns(w * h);
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) {
        const uint32_t c = get_pixel(in, x, y);
        // Column order: pixel (x, y) is at x * h + y, so (2, 1) is entry 2 * 6 + 1 = 13.
        int* d = &display[(x * h + y) * 3];
        global_operator(op, float(c & 255), float((c >> 8) & 255), float((c >> 16) & 255), d);
        columns[x * h + y] = display_luminance(d[0], d[1], d[2]);
      }
    }
    // Height and width change places in this call: the blur sees 9 lines of 6 values. Passing w, h
    // would join the ends of different columns into one line.
    inplace_blur(columns.data(), h, w, args.size);  // each column is a line
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) {
        int* d = &display[(x * h + y) * 3];
        local_step(columns[x * h + y], args.strength, std::string(curve) == "False", d);
        EXPECT_EQ(get_pixel(out, x, y), pack_colour(d[0], d[1], d[2]))
            << curve << " at " << x << "," << y;
      }
    }
  }
}

// The pass takes its pixels in pieces that end anywhere in a row, and over
// several chunks of its work; where display values stop fitting in bytes
// late in the picture (a negative channel with gamma 1), the pixels before
// keep theirs. The picture is the operator, smoothing and local step of each
// pixel all the same.
TEST(Rangefit, PassInPiecesGivesTheToneMapping) {
  struct Case {
    float gamma;
    const char* curve;
    bool late_negative;
  };
  // Gamma 1 goes with the negative channel, as in the cases of the test above. Both curves are run
  // through that switch from bytes to ints, and both also without it.
  const Case cases[] = {{2.2f, "True", false}, {1.0f, "True", true}, {1.0f, "False", true}, {1.6f, "False", false}};
  const int w = 37, h = 29;
  for (const Case& c : cases) {
    std::vector<float> pixels(w * h * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float((i * 7919) % 1000) / 400.0f;
    // Of the 1073 pixels this is number 1033, in row 27 at x 34. It lies in the last of the
    // pieces, so about a thousand pixels are already stored when the negative value arrives.
    if (c.late_negative) pixels[3 * (w * h - 40)] = -0.75f;
    RangefitArgs args;
    args.gamma = c.gamma;
    args.average = 0.7f;
    args.white = 15.0f;
    args.key = 0.18f;
    args.mode = "True";
    args.curve = c.curve;
    args.size = 2.5f;
    args.strength = 70.0f;

    std::vector<int> display;
    std::vector<float> plane;
    operator_then_smoothing(args, pixels, w, h, &display, &plane);

    ColourPicture picture;
    // The pass keeps a reference to args and a pointer to picture, so both must stay alive until
    // finish has returned.
    RangefitPass pass(w, h, args, &picture);
    // 100 pixels are two rows of 37 and 26 more, so most pieces end inside a row. Ten full pieces
    // are followed by one of 73, which the minimum cuts to size.
    for (size_t at = 0; at < pixels.size() / 3; at += 100) {
      pass.map(pixels.data() + 3 * at, std::min<size_t>(100, pixels.size() / 3 - at));
    }
    // Must come after the last piece, since the remaining smoothing and the local step need the
    // complete plane.
    pass.finish();
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int* d = &display[(y * w + x) * 3];
        local_step(plane[y * w + x], args.strength, std::string(c.curve) == "False", d);
        // wrong grows only when the colours differ, as the right side of && is not evaluated
        // otherwise. The first four mismatches are printed; the later ones are just counted.
        if (get_pixel(picture, x, y) != pack_colour(d[0], d[1], d[2]) && ++wrong < 5) {
          ADD_FAILURE() << "gamma " << c.gamma << " curve " << c.curve << " at " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace

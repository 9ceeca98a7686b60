/*
 * Checks the picture tools at two levels: library functions are called directly with tables of
 * cases, and then the built programs are run in a temporary directory. A program test writes its
 * input there, runs the tool with that directory as working directory, and checks status, standard
 * output and standard error. Where a picture comes out, the captured output is stored as a file
 * and read back for its pixels. Several expectations are taken from the input as read back from
 * disk, because storing it as RGBE has already rounded it once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pictools/pictools.h"
#include "testsupport/digest.h"
#include "testsupport/testsupport.h"

namespace {

using namespace pictools;

// A picture of four flat quadrants a decade apart, with a colour tint.
RadiancePicture quadrants(int w, int h) {
  RadiancePicture p = flat_radiance(w, h, 0, 0, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The two comparisons count as 0 or 1, so the exponent runs over 0, 1, 2, 3 and red is 1 and
      // 10 in the top half, 100 and 1000 below. With an odd size the right and lower parts get the
      // extra column or row: 97 wide splits into 48 and 49.
      float v = std::pow(10.0f, static_cast<float>((x >= w / 2) + 2 * (y >= h / 2)));
      float* px = &p.pixels[(static_cast<size_t>(y) * w + x) * 3];
      px[0] = v;
      // Red stays the largest channel in every pixel, which the tolerances based on mean[0]
      // further down rely on.
      px[1] = 0.5f * v;
      px[2] = 0.25f * v;
    }
  }
  return p;
}

// Builds the byte stream that pvalue reads with -dd: eight bytes a value, lowest byte first.
// Shifting the bits makes the order the same on any host; 1.0 (bits 0x3FF0000000000000) becomes
// six zero bytes, then F0 and 3F.
std::string doubles(const std::vector<double>& values) {
  std::string bytes(values.size() * 8, '\0');
  for (size_t i = 0; i < values.size(); ++i) {
    uint64_t bits;
    std::memcpy(&bits, &values[i], 8);
    for (int b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<char>((bits >> (8 * b)) & 0xff);
  }
  return bytes;
}

RunResult run_tool(const std::string& tool, std::vector<std::string> args, const std::string& cwd) {
  // args is a copy, so putting the program's path in front as argv[0] leaves the caller's table
  // row as it was for later messages.
  args.insert(args.begin(), bin_path(tool));
  return run_captured(args, cwd);
}

TEST(PfiltSize, ZeroFollowsFromTheAspectRatio) {
  // A zero side is worked out from the other one and rounded to nearest, but never below 1: 96x64
  // with x = 100 gives 100 * 64 / 96 = 66.7, so 67, and 1000x10 with x = 10 gives 0.1, raised to
  // 1. Two zeros keep the input size, and two given sides are used as they are, even when that
  // distorts the picture (30 by 90).
  struct Case {
    int in_w, in_h, x, y, out_w, out_h;
  } cases[] = {
      {96, 64, 48, 32, 48, 32},    {96, 64, 48, 0, 48, 32},    {96, 64, 0, 32, 48, 32},
      {96, 64, 100, 0, 100, 67},   {96, 64, 0, 0, 96, 64},     {96, 64, 30, 90, 30, 90},
      {1000, 10, 10, 0, 10, 1},    {10, 1000, 0, 500, 5, 500}, {3, 1000, 0, 10, 1, 10},
  };
  for (const Case& c : cases) {
    // Starting from -1, which no case expects, shows up an output that was not set.
    int w = -1, h = -1;
    pfilt_size(c.in_w, c.in_h, c.x, c.y, &w, &h);
    EXPECT_EQ(w, c.out_w) << c.in_w << "x" << c.in_h << " -x " << c.x << " -y " << c.y;
    EXPECT_EQ(h, c.out_h) << c.in_w << "x" << c.in_h << " -x " << c.x << " -y " << c.y;
  }
}

TEST(Resize, KeepsMeanRadianceForAnyFactor) {
  // The sizes cover a whole factor, fractional factors, a shrink to one pixel, and enlargements by
  // equal and by unequal factors.
  struct Case {
    int in_w, in_h, out_w, out_h;
  } cases[] = {{96, 64, 48, 32}, {97, 61, 40, 25}, {30, 20, 7, 3}, {10, 8, 1, 1}, {4, 3, 8, 6}, {5, 5, 7, 13}};
  for (const Case& c : cases) {
    RadiancePicture in = quadrants(c.in_w, c.in_h);
    RadiancePicture out = resize_picture(in, c.out_w, c.out_h);
    ASSERT_EQ(out.width, c.out_w);
    ASSERT_EQ(out.height, c.out_h);
    PictureDigest before = digest(in);
    PictureDigest after = digest(out);
    for (int ch = 0; ch < 3; ++ch) {
      // The tolerance is relative to each channel's own mean, leaving room for single-precision
      // rounding only.
      EXPECT_NEAR(after.mean[ch], before.mean[ch], 1e-5 * before.mean[ch])
          << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h << " channel " << ch;
      // A filter with negative weights could keep the mean and still overshoot where two quadrants
      // meet, so the output must also stay within the input's range.
      EXPECT_GE(after.min[ch], before.min[ch] * (1 - 1e-6));
      EXPECT_LE(after.max[ch], before.max[ch] * (1 + 1e-6));
    }
  }
}

TEST(Resize, HalvingAveragesEachBlockAndEnlargingRepeats) {
  RadiancePicture in = flat_radiance(4, 2, 0, 0, 0);
  const float values[8] = {1, 3, 10, 30, 5, 7, 100, 300};
  // Only red is filled, row by row: 1 3 10 30 on top and 5 7 100 300 below. Each pixel takes three
  // floats, hence the step of 3 here and the index 3 for the second output pixel.
  for (int i = 0; i < 8; ++i) in.pixels[i * 3] = values[i];
  RadiancePicture half = resize_picture(in, 2, 1);
  EXPECT_FLOAT_EQ(half.pixels[0], 4.0f);    // (1 + 3 + 5 + 7) / 4
  EXPECT_FLOAT_EQ(half.pixels[3], 110.0f);  // (10 + 30 + 100 + 300) / 4
  RadiancePicture twice = resize_picture(in, 8, 4);
  for (int y = 0; y < 4; ++y) {
    // Each source pixel covers a 2 by 2 block, so halving both coordinates finds it: x = 5, y = 3
    // maps to index 1 * 4 + 2 = 6, the value 100.
    for (int x = 0; x < 8; ++x) EXPECT_FLOAT_EQ(twice.pixels[(y * 8 + x) * 3], values[(y / 2) * 4 + x / 2]);
  }
}

TEST(Pcomb, ReadsExactlyTheCallersExpression) {
  // The accepted form is rigid around the numbers: fixed channel order, no blanks, quotes or final
  // semicolon. The numbers themselves may have a sign, an exponent, or no digits on one side of
  // the point, but must be finite and use a point, not a comma.
  struct Case {
    const char* expression;
    bool ok;
    double r, g, b;
  } cases[] = {
      {"ro=ri(1)*0.8;go=gi(1)*0.8;bo=bi(1)*0.8", true, 0.8, 0.8, 0.8},
      {"ro=ri(1)*1.23457e+06;go=gi(1)*2;bo=bi(1)*-2", true, 1.23457e6, 2, -2},
      {"ro=ri(1)*1;go=gi(1)*.5;bo=bi(1)*3.", true, 1, 0.5, 3},
      {"ro=ri(1)*inf;go=gi(1)*inf;bo=bi(1)*inf", false, 0, 0, 0},
      {"ro=ri(1)*-nan;go=gi(1)*-nan;bo=bi(1)*-nan", false, 0, 0, 0},
      {"ro=ri(1)*1e400;go=gi(1)*1;bo=bi(1)*1", false, 0, 0, 0},  // beyond the double range
      {"ro=ri(1)*0;go=gi(1)*-0.0e+05;bo=bi(1)*00", true, 0, 0, 0},
      {"'ro=ri(1)*1;go=gi(1)*1;bo=bi(1)*1'", false, 0, 0, 0},
      {"ro=ri(1)*1;go=gi(1)*1;bo=bi(1)*1;", false, 0, 0, 0},
      {"ro=ri(1)*1;bo=bi(1)*1;go=gi(1)*1", false, 0, 0, 0},
      {"ro=ri(1)*1; go=gi(1)*1;bo=bi(1)*1", false, 0, 0, 0},
      {"ro=ri(1)*;go=gi(1)*1;bo=bi(1)*1", false, 0, 0, 0},
      {"ro=ri(1)*1;go=gi(1)*1", false, 0, 0, 0},
      {"ro=ri(1)*1e;go=gi(1)*1;bo=bi(1)*1", false, 0, 0, 0},
      {"ro=ri(1)*0,8;go=gi(1)*0,8;bo=bi(1)*0,8", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::array<double, 3> f{};
    ASSERT_EQ(parse_channel_factors(c.expression, f), c.ok) << c.expression;
    // Factors are compared only for accepted expressions; what a refused one leaves in f is not
    // laid down here.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(f[0], c.r) << c.expression;
      EXPECT_DOUBLE_EQ(f[1], c.g) << c.expression;
      EXPECT_DOUBLE_EQ(f[2], c.b) << c.expression;
    }
  }
}

TEST(Pvalue, SizesAsTheCallersWriteThem) {
  // A side may be written in exponent form as long as it is a positive whole number: 1.2e+04 is
  // 12000. The last row has two sides that are fine alone, but their product of 10^12 pixels is
  // refused. Leaving out -b selects colour.
  struct Case {
    std::vector<std::string> argv;
    bool ok, grey;
    int height, width;
  } cases[] = {
      {{"pvalue", "-r", "-dd", "-h", "-b", "-y", "480", "+x", "640", "s.bin"}, true, true, 480, 640},
      {{"pvalue", "-r", "-dd", "-h", "-y", "4000", "+x", "6000", "s.bin"}, true, false, 4000, 6000},
      {{"pvalue", "-r", "-dd", "-h", "-b", "-y", "1.2e+04", "+x", "1e1", "s.bin"}, true, true, 12000, 10},
      {{"pvalue", "-r", "-dd", "-h", "-b", "-y", "0", "+x", "640", "s.bin"}, false, false, 0, 0},
      {{"pvalue", "-r", "-dd", "-h", "-b", "-y", "480.5", "+x", "640", "s.bin"}, false, false, 0, 0},
      {{"pvalue", "-r", "-dd", "-h", "-b", "-y", "-480", "+x", "640", "s.bin"}, false, false, 0, 0},
      {{"pvalue", "-r", "-dd", "-h", "-b", "-y", "48x", "+x", "640", "s.bin"}, false, false, 0, 0},
      {{"pvalue", "-r", "-dd", "-h", "-b", "-y", "1e6", "+x", "1e6", "s.bin"}, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    PvalueArgs a;
    Outcome o = parse_pvalue_args(c.argv, a);
    // argv[6] is the height in the rows with -b; in the colour row, one switch shorter, it is
    // "+x".
    ASSERT_EQ(o.ok(), c.ok) << c.argv[6] << " " << o.error;
    if (!c.ok) continue;
    EXPECT_EQ(a.grey, c.grey);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.input, "s.bin");
  }
}

TEST(Pvalue, StreamMustHoldExactlyThePixels) {
  // At 3 wide and 2 high, grey needs 6 values and colour 3 * 2 * 3 = 18. One value too many is
  // refused just like one too few, so a stream in the wrong mode or size cannot pass as a picture.
  struct Case {
    size_t values;
    bool grey, ok;
  } cases[] = {{6, true, true}, {18, false, true}, {5, true, false}, {7, true, false},
               {6, false, false}, {0, true, false}, {17, false, false}};
  for (const Case& c : cases) {
    RadiancePicture p;
    std::string stream = doubles(std::vector<double>(c.values, 1.0));
    Outcome o = values_to_picture("s.bin", stream, c.grey, 3, 2, p);
    EXPECT_EQ(o.ok(), c.ok) << c.values << (c.grey ? " grey" : " colour");
  }
  RadiancePicture p;
  // The message gives height before width, the order of -y and +x, although the call takes width
  // first.
  Outcome o = values_to_picture("s.bin", doubles({1, 2, 3, 4, 5}), true, 3, 2, p);
  EXPECT_EQ(o.error, "pvalue: s.bin holds 5 values; a 2 by 3 grey picture needs 6");
}

// --- the programs ---

TEST(PictoolPrograms, WrongSwitchesGiveUsageAndStatusOne) {
  // Each program takes its switches in one fixed order, so swapped switches (-y before -x, -b
  // before -h) are refused like unknown ones, and so are a missing or a second input file.
  struct Case {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"pfilt", {}},
      {"pfilt", {"-x", "10", "-y", "10", "in.hdr"}},
      {"pfilt", {"-1", "-y", "10", "-x", "10", "in.hdr"}},
      {"pfilt", {"-1", "-x", "10", "-y", "10", "", "in.hdr"}},
      {"pfilt", {"-1", "-x", "10", "-y", "10", "in.hdr", "more.hdr"}},
      {"pfilt", {"-1", "-x", "-5", "-y", "10", "in.hdr"}},
      {"pfilt", {"-1", "-x", "10.5", "-y", "10", "in.hdr"}},
      {"pfilt", {"-2", "-x", "10", "-y", "10", "in.hdr"}},
      {"pcomb", {"-e", "ro=ri(1)*2;go=gi(1)*2;bo=bi(1)*2"}},
      {"pcomb", {"-o", "ro=ri(1)*2;go=gi(1)*2;bo=bi(1)*2", "in.hdr"}},
      {"pcomb", {"-e", "ro=ri(1)*2;go=gi(1)*2;bo=bi(1)*2", "in.hdr", "in.hdr"}},
      {"pcomb", {"-e", "ro=ri(1)*x;go=gi(1)*2;bo=bi(1)*2", "in.hdr"}},
      {"pcomb", {"-e", "ro=ri(1)*inf;go=gi(1)*inf;bo=bi(1)*inf", "in.hdr"}},
      {"pvalue", {"-r", "-dd", "-h", "-b", "-y", "2", "+x", "3"}},
      {"pvalue", {"-r", "-df", "-h", "-b", "-y", "2", "+x", "3", "s.bin"}},
      {"pvalue", {"-r", "-dd", "-b", "-h", "-y", "2", "+x", "3", "s.bin"}},
      {"pvalue", {"-r", "-dd", "-h", "-b", "+x", "3", "-y", "2", "s.bin"}},
      {"pvalue", {"-r", "-dd", "-h", "-b", "-y", "2", "-x", "3", "s.bin"}},
      {"pvalue", {"-r", "-dd", "-h", "-b", "-y", "2", "+x", "3", "s.bin", "t.bin"}},
      {"pvalue", {"-r", "-dd", "-h", "-b", "-y", "two", "+x", "3", "s.bin"}},
  };
  TempDir dir;
  // Both inputs are valid, and s.bin holds exactly the 6 values of a 2 by 3 grey picture, so a
  // failure comes from the arguments and not from the data.
  write_radiance(dir.file("in.hdr"), flat_radiance(4, 4, 1, 1, 1));
  write_file(dir.file("s.bin"), doubles(std::vector<double>(6, 1.0)));
  for (const Case& c : cases) {
    RunResult r = run_tool(c.tool, c.args, dir.path());
    std::string line = std::string(c.tool) + " " + testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 1) << line;
    EXPECT_NE(r.err.find(std::string("usage: ") + c.tool + " "), std::string::npos) << line << "\n" << r.err;
    // Standard output is where the picture goes, so usage text must not end up there.
    EXPECT_EQ(r.out, "") << line;
  }
}

TEST(PictoolPrograms, PfiltWritesTheAskedSize) {
  // The input is 96 by 64, so a height of 16 alone gives a width of 16 * 96 / 64 = 24. The last
  // case enlarges one axis while it shrinks the other.
  struct Case {
    const char *x, *y;
    int width, height;
  } cases[] = {{"48", "32", 48, 32}, {"48", "0", 48, 32}, {"0", "16", 24, 16}, {"0", "0", 96, 64},
               {"200", "10", 200, 10}};
  TempDir dir;
  write_radiance(dir.file("in.hdr"), quadrants(96, 64));
  for (const Case& c : cases) {
    RunResult r = run_tool("pfilt", {"-1", "-x", c.x, "-y", c.y, "in.hdr"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(dir.file("out.hdr"), r.out);
    RadiancePicture out = read_radiance(dir.file("out.hdr"));
    EXPECT_EQ(out.width, c.width) << "-x " << c.x << " -y " << c.y;
    EXPECT_EQ(out.height, c.height) << "-x " << c.x << " -y " << c.y;
  }
}

TEST(PictoolPrograms, PfiltShrinkingKeepsEachPatchMean) {
  // 96 x 64 to 40 x 24 (factors 2.4 and 2.67): each quadrant's interior, away
  // from the blended borders, keeps its radiance within RGBE rounding (one
  // part in 256 of the largest channel).
  TempDir dir;
  RadiancePicture in = quadrants(96, 64);
  write_radiance(dir.file("in.hdr"), in);
  // Comparing with the stored picture leaves the rounding of the input file itself out of the
  // tolerance.
  RadiancePicture stored = read_radiance(dir.file("in.hdr"));
  RunResult r = run_tool("pfilt", {"-1", "-x", "40", "-y", "24", "in.hdr"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(dir.file("out.hdr"), r.out);
  RadiancePicture out = read_radiance(dir.file("out.hdr"));
  ASSERT_EQ(out.width, 40);
  ASSERT_EQ(out.height, 24);
  for (int qy = 0; qy < 2; ++qy) {
    for (int qx = 0; qx < 2; ++qx) {
      PictureDigest want = digest(stored, qx * 48, qy * 32, qx * 48 + 48, qy * 32 + 32);
      // A quadrant of 48 by 32 becomes 20 by 12. Two pixels are left out on each side, so columns
      // 2 to 17 and rows 2 to 9 of it are measured.
      PictureDigest got = digest(out, qx * 20 + 2, qy * 12 + 2, qx * 20 + 18, qy * 12 + 10);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(got.mean[c], want.mean[c], want.mean[0] / 256) << "quadrant " << qx << qy << " channel " << c;
      }
    }
  }
  // The mean of the whole picture takes in the borders that the quadrant checks leave out.
  EXPECT_NEAR(digest(out).mean[0], digest(stored).mean[0], digest(stored).mean[0] / 256);
}

TEST(PictoolPrograms, PcombMultipliesEachChannelByItsFactor) {
  TempDir dir;
  write_radiance(dir.file("in.hdr"), quadrants(16, 8));
  RadiancePicture stored = read_radiance(dir.file("in.hdr"));
  RunResult r = run_tool("pcomb", {"-e", "ro=ri(1)*2;go=gi(1)*0.5;bo=bi(1)*1.23457e+03", "in.hdr"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(dir.file("out.hdr"), r.out);
  RadiancePicture out = read_radiance(dir.file("out.hdr"));
  ASSERT_EQ(out.width, 16);
  ASSERT_EQ(out.height, 8);
  // RGBE keeps 8 bits of the largest channel: the tolerance follows it.
  const double factors[3] = {2, 0.5, 1234.57};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      double largest = 0;
      // The largest product sets the exponent that all three channels share. It lies between
      // 2^(e-1) and 2^e while one step is 2^(e-8), so a step is at most 1/128 of it. Here that is
      // blue: 0.25 * 1234.57 = 308.6 times the pixel's red, against 2 for red itself.
      for (int c = 0; c < 3; ++c) largest = std::max(largest, stored.at(x, y, c) * factors[c]);
      for (int c = 0; c < 3; ++c) {
        double want = stored.at(x, y, c) * factors[c];
        EXPECT_NEAR(out.at(x, y, c), want, largest / 128) << x << "," << y << " channel " << c;
      }
    }
  }
}

TEST(PictoolPrograms, PvalueFirstRowOfTheStreamIsTheTopRow) {
  // 3 rows of 4: value 10 * row + column + 1, so that rows and columns tell apart.
  TempDir dir;
  std::vector<double> grey, colour;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      double v = 10 * y + x + 1;
      grey.push_back(v);
      // Different multiples per channel make swapped channels visible, as the row and column
      // values do for a flipped picture: its top left would be 21 instead of 1.
      colour.insert(colour.end(), {v, 2 * v, 4 * v});
    }
  }
  write_file(dir.file("grey.bin"), doubles(grey));
  write_file(dir.file("colour.bin"), doubles(colour));
  struct Case {
    std::vector<std::string> args;
    double factor[3];
  } cases[] = {
      {{"-r", "-dd", "-h", "-b", "-y", "3", "+x", "4", "grey.bin"}, {1, 1, 1}},
      {{"-r", "-dd", "-h", "-y", "3", "+x", "4", "colour.bin"}, {1, 2, 4}},
  };
  for (const Case& c : cases) {
    RunResult r = run_tool("pvalue", c.args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(dir.file("out.hdr"), r.out);
    RadiancePicture out = read_radiance(dir.file("out.hdr"));
    ASSERT_EQ(out.width, 4);
    ASSERT_EQ(out.height, 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          double want = (10 * y + x + 1) * c.factor[ch];
          // The values fit RGBE without loss: the largest, 4 * 24 = 96, has a step of 2^(7 - 8) =
          // 0.5, and all of them are whole numbers.
          EXPECT_NEAR(out.at(x, y, ch), want, want / 128) << c.args.back() << " " << x << "," << y << "," << ch;
        }
      }
    }
  }
}

// Other tools put header lines after the format line too: pfilt gives what it
// gives with those lines before the format line, and for the same picture
// written here, with flat and encoded pixels alike.
TEST(PictoolPrograms, PfiltReadsHeaderLinesAfterTheFormatLine) {
  TempDir dir;
  // The width has to lie in 8..32767 for the encoded variant, since narrower scanlines are stored
  // flat.
  const RadiancePicture picture = quadrants(12, 8);
  write_radiance(dir.file("ours.hdr"), picture);
  const RunResult ours = run_tool("pfilt", {"-1", "-x", "0", "-y", "0", "ours.hdr"}, dir.path());
  ASSERT_EQ(ours.status, 0) << ours.err;
  write_file(dir.file("out.hdr"), ours.out);
  const RadiancePicture out = read_radiance(dir.file("out.hdr"));
  EXPECT_EQ(out.width, 12);
  EXPECT_EQ(out.height, 8);
  // With both sizes 0 the picture keeps its size, and then its pixels must come through unchanged
  // to the last bit.
  EXPECT_EQ(out.pixels, read_radiance(dir.file("ours.hdr")).pixels);
  for (const RadianceHeaderOrder& order : radiance_header_orders()) {
    for (const bool flat : {false, true}) {
      SCOPED_TRACE(testing::Message() << order.name << (flat ? ", flat" : ", encoded"));
      write_radiance_with_header(dir.file("after.hdr"), order.header(), picture, flat);
      write_radiance_with_header(dir.file("before.hdr"), order.moved_before(), picture, flat);
      const RunResult after = run_tool("pfilt", {"-1", "-x", "0", "-y", "0", "after.hdr"}, dir.path());
      const RunResult before = run_tool("pfilt", {"-1", "-x", "0", "-y", "0", "before.hdr"}, dir.path());
      ASSERT_EQ(after.status, 0) << after.err;
      ASSERT_EQ(before.status, 0) << before.err;
      EXPECT_EQ(after.out, before.out);
      // Comparing with the plain file's output too shows that neither the extra header lines nor
      // the input's pixel encoding affects a byte of the result.
      EXPECT_EQ(after.out, ours.out);
    }
  }
}

TEST(PictoolPrograms, BadInputsFailWithStatusOneAndSayWhy) {
  TempDir dir;
  write_radiance(dir.file("in.hdr"), quadrants(96, 64));
  std::string whole = read_file(dir.file("in.hdr"));
  // The size line right after the format line, and Radiance's old run-length
  // form without scanline markers.
  write_file(dir.file("noblank.hdr"), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n" + whole.substr(whole.find("-Y")));
  write_file(dir.file("old.hdr"), old_style_radiance_bytes());
  // Losing ten bytes leaves more than the least size, so this file passes the length check and
  // fails while its pixels are decoded.
  write_file(dir.file("cut.hdr"), whole.substr(0, whole.size() - 10));
  // This one is stopped by the length check: 96 pixels need at least 4 + 4 * 2 = 12 bytes a
  // scanline, and 64 scanlines make 768.
  write_file(dir.file("half.hdr"), whole.substr(0, whole.size() / 2));
  // A header that claims far more pixels than the file could hold.
  write_file(dir.file("huge.hdr"), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 10000 +X 10000\n" + std::string(64, '\x02'));
  // Three values serve several rows: too few for 2 by 2 grey, too many for 1 by 2, exactly one
  // colour pixel, and no Radiance header for pcomb.
  write_file(dir.file("short.bin"), doubles({1, 2, 3}));
  write_file(dir.file("empty.bin"), "");
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"pfilt", {"-1", "-x", "10", "-y", "0", "missing.hdr"}, "pfilt: cannot open missing.hdr"},
      {"pfilt", {"-1", "-x", "10", "-y", "0", "cut.hdr"}, "pfilt: cannot read the pixels of cut.hdr"},
      {"pfilt", {"-1", "-x", "10", "-y", "0", "half.hdr"}, "pfilt: half.hdr: 96 by 64 pixels need at least 768 bytes"},
      {"pfilt", {"-1", "-x", "10", "-y", "0", "huge.hdr"}, "pfilt: huge.hdr: 10000 by 10000 pixels need at least"},
      {"pfilt", {"-1", "-x", "10", "-y", "0", "noblank.hdr"},
       "RGBE bad file format: missing blank line after FORMAT specifier\npfilt: cannot read the header of noblank.hdr\n"},
      {"pfilt", {"-1", "-x", "10", "-y", "0", "old.hdr"},
       "RGBE read error: unexpected end of file\npfilt: cannot read the pixels of old.hdr\n"},
      {"pcomb", {"-e", "ro=ri(1)*1;go=gi(1)*1;bo=bi(1)*1", "short.bin"}, "pcomb: cannot read the header of short.bin"},
      {"pvalue", {"-r", "-dd", "-h", "-b", "-y", "2", "+x", "2", "short.bin"},
       "pvalue: short.bin holds 3 values; a 2 by 2 grey picture needs 4"},
      {"pvalue", {"-r", "-dd", "-h", "-b", "-y", "1", "+x", "2", "short.bin"},
       "pvalue: short.bin holds 3 values; a 1 by 2 grey picture needs 2"},
      {"pvalue", {"-r", "-dd", "-h", "-b", "-y", "1", "+x", "1", "empty.bin"},
       "pvalue: empty.bin holds 0 values; a 1 by 1 grey picture needs 1"},
      {"pvalue", {"-r", "-dd", "-h", "-y", "1", "+x", "1", "short.bin"}, nullptr},  // exactly one colour pixel
  };
  for (const Case& c : cases) {
    RunResult r = run_tool(c.tool, c.args, dir.path());
    // A row without a message is the one that must succeed.
    if (!c.message) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.message;
    // A search allows a message to be only the start of a line; the entries with two lines also
    // fix that the reader's report comes before the tool's own.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace

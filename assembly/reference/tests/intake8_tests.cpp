// The 8-bit intake and the exposure-group command line.
#include <gtest/gtest.h>

#include <cmath>

#include "assembly/reference/exif.h"
#include "assembly/reference/exposure.h"
#include "assembly/reference/groups.h"
#include "testsupport/fakes.h"
#include "testsupport/testsupport.h"

namespace {

// Two bytes a sample add -6, one byte leaves it out. The exact text "True" drops both -d and -h;
// "true" is handled like "False".
TEST(VariantConversion, WordsByPictureWidthAndSize) {
  struct Case {
    const char* full;
    int sample_bytes;
    const char* words;
  };
  const Case cases[] = {
      {"False", 2, "/s/bin/dcraw -g 1 1 -W -M -d -6 -h a.CR2"},
      {"True", 2, "/s/bin/dcraw -g 1 1 -W -M -6 a.CR2"},  // "-d" would leave a mosaic
      {"true", 2, "/s/bin/dcraw -g 1 1 -W -M -d -6 -h a.CR2"},
      {"False", 1, "/s/bin/dcraw -g 1 1 -W -M -d -h a.CR2"},
      {"True", 1, "/s/bin/dcraw -g 1 1 -W -M a.CR2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join_words(variant_conversion_command("/s", c.full, "a", "CR2", c.sample_bytes)),
              c.words)
        << c.full << " " << c.sample_bytes;
  }
}

TEST(EightBitIntake, ReaderTakesOnlyMaximum255) {
  TempDir dir;
  const std::string good = dir.file("g.ppm"), wide = dir.file("w.ppm");
  // The samples begin with a zero byte, so the length 6 must be given; without it the string would
  // end at once and be empty.
  write_file(good, "P6\n2 1\n255\n" + std::string("\x00\x80\xff\x01\x02\x03", 6));
  write_file(wide, "P6\n1 1\n65535\n" + std::string(6, '\x10'));
  PPMImage_eight* img = readPPM_eight(good.c_str(), dir.path().c_str());
  ASSERT_EQ(img->x, 2);
  ASSERT_EQ(img->y, 1);
  EXPECT_EQ(img->data[1], 0x80);
  // Releasing the samples needs the picture object, so it has to come before the delete, which
  // frees the object itself.
  release_picture(img);
  delete img;
  EXPECT_EXIT(readPPM_eight(wide.c_str(), dir.path().c_str()), ::testing::ExitedWithCode(1),
              "^'" + wide + "' does not have 8-bits components\n$");
}

// Black and white lie equally far from mid-grey, so both give 0.5. Pure red has a luminance of
// 0.265, its weight alone, which gives 0.235.
TEST(EightBitIntake, GreyBrightnessMap) {
  unsigned char pixels[] = {0, 0, 0, 255, 255, 255, 128, 128, 128, 255, 0, 0};
  PPMImage_eight img{4, 1, pixels};
  double values[4] = {-1, -1, -1, -1};
  BRTImage map{values};
  CalculateBrightnessHDR_eight(&img, &map);
  EXPECT_EQ(values[0], 0.5);
  EXPECT_EQ(values[1], 0.5);
  EXPECT_DOUBLE_EQ(values[2], std::fabs(0.5 - 128 / 255.0));
  EXPECT_DOUBLE_EQ(values[3], std::fabs(0.5 - 0.265));
  // No picture, or none of its pixels: the map stays as it is.
  PPMImage_eight empty{0, 5, pixels};
  // The first call left 0.5 here, so the marker is set again to show that the next two calls write
  // nothing.
  values[0] = -1;
  CalculateBrightnessHDR_eight(&empty, &map);
  CalculateBrightnessHDR_eight(nullptr, &map);
  EXPECT_EQ(values[0], -1);
}

// Builds fourteen fixed entries with the count last, at index 13, and then the groups. A group is
// six entries: path, rank, red, green, blue and scale.
std::vector<const char*> group_line(const char* count, std::vector<const char*> groups) {
  std::vector<const char*> argv = {"rawblend", "-",         "/w/d", "640", "0",    "-",     "-",
                                   "-",        "out/b.hdr", "True", "-",   "True", "False", count};
  argv.insert(argv.end(), groups.begin(), groups.end());
  return argv;
}

// Two limits apply: at least 24 entries in all, and 14 plus six for each announced group. One
// group fills just 20 entries and so needs four more; two groups need 26, which 24 do not reach.
TEST(GroupArgs, CountsAndPositions) {
  const std::vector<const char*> one = {"a.DNG", "1", "1", "1", "1", "1"};
  struct Case {
    std::vector<const char*> argv;
    bool accepted;
  };
  // The line is taken by value, so the extension does not touch the caller's vector.
  auto with = [](std::vector<const char*> argv, std::vector<const char*> more) {
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  };
  const Case cases[] = {
      {group_line("1", one), false},                             // 20 arguments
      {with(group_line("1", one), {"x", "x", "x"}), false},      // 23
      {with(group_line("1", one), {"x", "x", "x", "x"}), true},  // 24: the four are ignored
      {with(group_line("0", one), {"x", "x", "x", "x"}), false},
      {with(group_line("2", one), {"x", "x", "x", "x"}), false},  // a second group is short
      {with(group_line("4", one), one), false},  // 26 arguments, but 4 groups need 38
  };
  for (const Case& c : cases) {
    GroupArgs a;
    EXPECT_EQ(parse_group_args(static_cast<int>(c.argv.size()), c.argv.data(), a), c.accepted)
        << c.argv.size() << " arguments, count " << c.argv[13];
  }
  // Twelve group entries bring this line to 26, enough without padding. The values are chosen for
  // the edges of number reading: text after a blank in the path, a fraction that is inexact in
  // binary, a text that is no number and one too large for single precision.
  const auto argv = group_line("2", {"dir/a.DNG more", "2", "0.1", "16777217", "abc", "1e39",
                                     "b.DNG", "1", "1", "1", "1", "4"});
  GroupArgs a;
  ASSERT_TRUE(parse_group_args(static_cast<int>(argv.size()), argv.data(), a));
  EXPECT_EQ(a.working_dir, "/w/d/");
  EXPECT_EQ(a.X, 640);
  EXPECT_EQ(a.output_name, "out/b.hdr");
  EXPECT_EQ(a.mode, "True");
  EXPECT_EQ(a.luminance_switch, "True");
  EXPECT_EQ(a.full_size, "False");
  EXPECT_EQ(a.exposures, (std::vector<std::string>{"dir/a.DNG", "b.DNG"}));
  EXPECT_EQ(a.rank, (std::vector<double>{2, 1}));
  EXPECT_EQ(a.red[0], 0.10000000149011612);  // single precision, held as a double
  // 16777217 is 2^24 + 1, which single precision cannot hold, so it rounds to 16777216.
  EXPECT_EQ(a.green[0], 16777216.0);
  EXPECT_EQ(a.blue[0], 0.0);
  // 1e39 is beyond the largest single-precision value, about 3.4e38, and reads as infinity, while
  // "abc" above reads as 0; neither makes the command line fail.
  EXPECT_EQ(a.scale[0], HUGE_VAL);
  EXPECT_EQ(a.scale[1], 4.0);
}

}  // namespace

#include <gtest/gtest.h>

#include "assembly/reference/driver.h"

namespace {

std::vector<const char*> command_line(const std::vector<const char*>& tail) {
  std::vector<const char*> argv = {"rawmerge",  "x",    "/w/d", "640 px", "0",    "8",
                                   "100",       "1/4",  "2",    "x",      "x",    "x",
                                   "out/r.hdr", "True", "10",   "True",   "False"};
  argv.insert(argv.end(), tail.begin(), tail.end());
  return argv;
}

TEST(RawmergeArgs, ReadsEveryPosition) {
  const auto argv = command_line({"2", "a/shot1.DNG extra", "shot2.DNG", "ignored.DNG"});
  RawmergeArgs a;
  ASSERT_TRUE(parse_rawmerge_args(static_cast<int>(argv.size()), argv.data(), a));
  EXPECT_EQ(a.working_dir, "/w/d/");
  EXPECT_EQ(a.X, 640);
  EXPECT_EQ(a.Y, 0);
  EXPECT_EQ(a.ref_fnumber, 8);
  EXPECT_EQ(a.ref_iso, 100);
  EXPECT_EQ(a.ref_time, 1);  // a fraction reads up to its slash
  EXPECT_EQ(a.K, 2);
  EXPECT_EQ(a.output_name, "out/r.hdr");
  EXPECT_EQ(a.mode, "True");
  EXPECT_EQ(a.T, 10);
  EXPECT_EQ(a.luminance_switch, "True");
  EXPECT_EQ(a.full_size, "False");
  EXPECT_EQ(a.exposures, (std::vector<std::string>{"a/shot1.DNG", "shot2.DNG"}));
}

TEST(RawmergeArgs, WorkingDirectoryEndsWithTheSeparator) {
  struct Case {
    const char* given;
    const char* used;
  };
  const Case cases[] = {{"/w/d", "/w/d/"}, {"/w/d/", "/w/d/"}, {"/", "/"}, {"", ""}};
  for (const Case& c : cases) {
    auto argv = command_line({"1", "a.DNG"});
    argv[2] = c.given;
    RawmergeArgs a;
    ASSERT_TRUE(parse_rawmerge_args(static_cast<int>(argv.size()), argv.data(), a));
    EXPECT_EQ(a.working_dir, c.used) << "'" << c.given << "'";
  }
}

TEST(RawmergeArgs, TooShortCommandLinesAskForUsage) {
  struct Case {
    std::vector<const char*> tail;
    bool accepted;
  };
  const Case cases[] = {
      {{}, false},              // 17 entries: no count
      {{"0", "a.DNG"}, false},  // N = 0
      {{"-1", "a.DNG"}, false},
      {{"3", "a.DNG", "b.DNG"}, false},  // fewer paths than announced
      {{"two", "a.DNG"}, false},
      {{" 1", "a.DNG"}, true},  // the count's leading blank is skipped
      {{"1x", "a.DNG"}, true},
  };
  for (const Case& c : cases) {
    const auto argv = command_line(c.tail);
    RawmergeArgs a;
    EXPECT_EQ(parse_rawmerge_args(static_cast<int>(argv.size()), argv.data(), a), c.accepted)
        << (c.tail.empty() ? "(none)" : c.tail[0]);
  }
}

TEST(WhiteBalance, FactorFromTheMultiplierMeans) {
  struct Case {
    double camera, daylight, factor;
  };
  const Case cases[] = {
      {2500, 2.0, 0.8},              // camera in the thousands
      {40, 2, 0.5},                  // camera in the tens
      {5, 60, 1.2},                  // daylight brought down a decade, camera below 10
      {0.01, 1.2, 1.0},              // 120 after the first division, then the hundreds
      {20000, 3, 20000},             // a camera mean of 10000 or more passes through
      {1, 500, 5},                   // daylight in the hundreds is brought into 1..10 too
      {1, 5000, 5},      {0, 0, 1},  // no multipliers in any listing: no balance
      {0, 2.5, 1},
      {2.5, 0, 1},  // no daylight multipliers: a factor of 0 would blacken the picture
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(white_balance_factor(c.camera * 3, c.daylight * 3, 3), c.factor, 1e-12)
        << c.camera << " " << c.daylight;
  }
}

}  // namespace

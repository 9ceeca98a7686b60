// The routines the measuring tools share: region, raw files, arguments and
// deletions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "measure/common/rawio.h"
#include "measure/common/region.h"
#include "measure/common/tool.h"
#include "measure/tests/measure_testing.h"

namespace {

TEST(Pnpoly, EdgesOfSmallestColumnAndRowAreInside) {
  // A square from 0 to 10 selects columns and rows 0 to 9, which is 100 pixels and not 121.
  // Counting only the low edges as inside keeps two polygons that share an edge from both claiming
  // its pixels.
  const std::vector<float> xs{0, 10, 10, 0}, ys{0, 0, 10, 10};
  struct Case {
    int x, y, inside;
  } cases[] = {{0, 0, 1}, {9, 9, 1}, {0, 9, 1}, {9, 0, 1}, {10, 5, 0},
               {5, 10, 0}, {10, 10, 0}, {-1, 5, 0}, {5, -1, 0}, {11, 11, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(pnpoly(4, xs, ys, c.x, c.y), c.inside) << c.x << "," << c.y;
  }
  EXPECT_EQ(pnpoly(0, {}, {}, 0, 0), 0);
  // A count beyond the lists reads only what they hold.
  EXPECT_EQ(pnpoly(9, xs, ys, 5, 5), 1);
}

// The spans of every row hold exactly the pixels that region_selects picks.
void expect_spans_match(const MeasureRegion& region, int w, int h, const std::string& name) {
  // Both buffers are reused from row to row without being cleared here, so region_row_spans has to
  // replace what the row before left in them.
  RowScratch scratch;
  std::vector<ColumnSpan> spans;
  for (int r = 0; r < h; ++r) {
    region_row_spans(region, r, w, &scratch, &spans);
    std::vector<bool> from_spans(w, false);
    // Chosen so that a first span starting at column 0 passes the check below, since 0 > -1.
    int last = -2;
    for (const ColumnSpan& s : spans) {
      // At least one unselected column must lie between two spans: 2-4 followed by 5-7 fails and
      // has to be given as 2-7. Overlapping or unsorted spans fail too.
      EXPECT_GT(s.first, last + 1) << name << ": spans out of order or not joined, row " << r;
      EXPECT_LE(s.first, s.last) << name;
      // The columns index the row directly, so a span must already be cut to 0 .. w-1.
      for (int c = s.first; c <= s.last; ++c) from_spans[c] = true;
      last = s.last;
    }
    for (int c = 0; c < w; ++c) {
      EXPECT_EQ(from_spans[c], region_selects(region, c, r)) << name << " column " << c << ", row " << r;
    }
  }
}

// The selection of every pixel of a 21 x 21 picture against the expected rule.
TEST(Region, ShapesSelectExactlyTheirPixels) {
  using Rule = std::function<bool(int, int)>;
  struct Case {
    const char* name;
    int x_min, y_min, x_max, y_max;
    std::string shape;
    std::vector<float> coords;
    int count;
    Rule rule;
  };
  // Coordinates alternate x and y, so eight values are four vertices.
  const std::vector<float> square{0, 0, 10, 0, 10, 10, 0, 10};
  const Rule none = [](int, int) { return false; };
  const Rule in_square = [](int c, int r) { return c <= 9 && r <= 9; };
  // The box bounds are inclusive: 2-5 by 3-7 is 4 x 5 = 20 pixels. A circle takes its centre from
  // the first pair, cut toward zero, so 10.7, 5.2 becomes (10, 5) and -0.5 becomes 0. The second
  // pair gives the radius as the length of an offset: 3, 4 makes 5. A shape with too few values,
  // or a word whose case differs, selects nothing.
  const std::vector<Case> cases = {
      {"rect box", 2, 3, 5, 7, "Rect", {}, 20,
       [](int c, int r) { return c >= 2 && c <= 5 && r >= 3 && r <= 7; }},
      {"square", 0, 0, 20, 20, "PolyLine", square, 100, in_square},
      {"triangle", 0, 0, 20, 20, "PolyLine", {0, 0, 10, 0, 0, 10}, 55,
       [](int c, int r) { return c + r <= 9; }},
      {"unpaired ninth value", 0, 0, 20, 20, "PolyLine", {0, 0, 10, 0, 10, 10, 0, 10, 5}, 100,
       in_square},
      {"one vertex", 0, 0, 20, 20, "PolyLine", {0, 0}, 0, none},
      {"two vertices", 0, 0, 20, 20, "PolyLine", {0, 0, 10, 10}, 0, none},
      {"square cut by the box", 0, 0, 4, 20, "PolyLine", square, 50,
       [](int c, int r) { return c <= 4 && r <= 9; }},
      {"circle", 0, 0, 20, 20, "Circle", {10.7f, 5.2f, 3, 4}, 81,
       [](int c, int r) { return (c - 10) * (c - 10) + (r - 5) * (r - 5) <= 25; }},
      {"circle centre -0.5", 0, 0, 20, 20, "Circle", {-0.5f, -0.5f, 0, 1}, 3,
       [](int c, int r) { return c * c + r * r <= 1; }},
      {"circle of radius 0", 0, 0, 20, 20, "Circle", {3, 4, 0, 0}, 1,
       [](int c, int r) { return c == 3 && r == 4; }},
      {"circle without radius", 0, 0, 20, 20, "Circle", {10, 5, 3}, 0, none},
      {"lower-case rect", 0, 0, 20, 20, "rect", {}, 0, none},
      {"lower-case circle", 0, 0, 20, 20, "circle", {10, 5, 3, 4}, 0, none},
      {"other word", 0, 0, 20, 20, "Polyline", square, 0, none},
      {"x_min above x_max", 5, 0, 4, 20, "Rect", {}, 0, none},
  };
  for (const Case& k : cases) {
    const MeasureRegion region = make_region(k.x_min, k.y_min, k.x_max, k.y_max, k.shape, k.coords);
    int count = 0;
    for (int r = 0; r <= 20; ++r) {
      for (int c = 0; c <= 20; ++c) {
        const bool selected = region_selects(region, c, r);
        count += selected;
        EXPECT_EQ(selected, k.rule(c, r)) << k.name << " at column " << c << ", row " << r;
      }
    }
    // The count is fixed by hand in the table, so a mistake in a rule cannot quietly agree with
    // the same mistake in the region code.
    EXPECT_EQ(count, k.count) << k.name;
    expect_spans_match(region, 21, 21, k.name);
  }
  // The circle's edge: distance exactly 5 is in, distance 6 is out.
  const MeasureRegion circle = make_region(0, 0, 20, 20, "Circle", {10.7f, 5.2f, 3, 4});
  EXPECT_TRUE(region_selects(circle, 13, 9));
  EXPECT_FALSE(region_selects(circle, 10, 11));
}

// Concave and self-crossing polygons with fractional, repeated and NaN
// vertices, partly outside the picture: the row spans agree with pnpoly.
TEST(Region, RowSpansAgreeWithPnpolyOnIrregularPolygons) {
  // The seed is fixed, so each run tests the same sixty polygons and a failure can be repeated by
  // its number.
  uint32_t state = 12345;
  auto next = [&state]() {  // a small linear congruential generator
    state = state * 1664525u + 1013904223u;
    // Dropping 8 bits leaves 24, which a float holds exactly, so dividing by 2^24 gives a value
    // from 0 to just below 1.
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (int k = 0; k < 60; ++k) {
    const int vertices = 3 + k % 9;
    std::vector<float> coords;
    for (int v = 0; v < vertices; ++v) {
      // x runs from about -5 to 45 and y from about -5 to 35, around a picture of 41 x 31, so some
      // vertices fall outside each side. x is drawn before y, which keeps the sequence the same
      // everywhere.
      float x = next() * 50 - 5, y = next() * 40 - 5;
      // Whole coordinates put pixel centres exactly on vertices and edges, where the two methods
      // would most easily disagree.
      if (k % 4 == 0) x = std::round(x), y = std::round(y);  // vertices on pixel centres
      if (k % 10 == 3 && v == 1) y = std::nanf("");
      coords.push_back(x);
      coords.push_back(y);
    }
    if (k % 7 == 0) coords.insert(coords.end(), coords.begin(), coords.begin() + 2);  // repeated
    // The box varies as well: its low corner may be negative, and its high corner may lie inside
    // the picture or beyond it.
    const MeasureRegion region = make_region(k % 5 - 2, k % 3 - 1, 30 + k % 20, 25 + k % 15,
                                             "PolyLine", coords);
    expect_spans_match(region, 41, 31, "polygon " + std::to_string(k));
  }
}

TEST(ToolArguments, WordsRealsAndWholeNumbers) {
  EXPECT_EQ(tool_word("  in.bin extra"), "in.bin");
  EXPECT_EQ(tool_word(""), "");
  EXPECT_EQ(tool_real("2.5e1 7"), 25.0);
  EXPECT_EQ(tool_real("x1"), 0.0);
  // The text is read as a double and then narrowed, and must still give the nearest float.
  EXPECT_EQ(tool_single("0.1"), 0.1f);
  // Reading stops at the first character that is not a digit, so 3.9 gives 3 without rounding. A
  // number too large for 32 bits gives 0, not the nearest limit.
  struct {
    const char* text;
    int value;
  } wholes[] = {{"  -12x", -12}, {"+7", 7}, {"3.9", 3}, {"abc", 0}, {"", 0}, {"99999999999", 0}};
  for (const auto& w : wholes) EXPECT_EQ(tool_whole(w.text), w.value) << w.text;
  EXPECT_EQ(pixel_count(4, 3), 12u);
  EXPECT_EQ(pixel_count(0, 3), 0u);
  EXPECT_EQ(pixel_count(-4, -3), 0u);
  // The product is larger than 2^32, so it comes out right only if it is formed in 64 bits.
  EXPECT_EQ(pixel_count(100000, 100000), 10000000000u);
}

TEST(ToolArguments, CoordinatesMustAllBeGiven) {
  // argc is 5, which leaves four arguments after the program name; position 2 is "1.5".
  const char* argv[] = {"tool", "a", "1.5", "2", "3"};
  std::vector<float> coords;
  EXPECT_TRUE(read_coordinates(5, argv, 2, 3, &coords));
  EXPECT_EQ(coords, (std::vector<float>{1.5f, 2, 3}));
  // Four values from position 2 would need position 5, one past the end.
  EXPECT_FALSE(read_coordinates(5, argv, 2, 4, &coords));
  // In 32 bits 1 + 2147483647 would overflow, and the comparison could wrongly pass.
  EXPECT_FALSE(read_coordinates(5, argv, 2, 2147483647, &coords));
  // Position 6 lies beyond the arguments, but nothing is read from it: a count of zero succeeds
  // before the length is checked, and the values of the earlier call are cleared.
  EXPECT_TRUE(read_coordinates(5, argv, 6, 0, &coords));
  EXPECT_TRUE(coords.empty());
  EXPECT_TRUE(read_coordinates(5, argv, 2, -3, &coords));
  EXPECT_TRUE(coords.empty());
}

TEST(RawFiles, ValuesRoundTripInBlocks) {
  TempDir dir;
  // More records than one block holds, so the second block's numbering shows.
  const uint64_t records = kBlockRecords + 3;
  std::vector<double> values(records * 3);
  for (size_t i = 0; i < values.size(); ++i) values[i] = 0.5 * i - 7;
  // Negative zero equals zero and a NaN equals nothing, so these two values show whether the bits
  // themselves survive.
  values[1] = -0.0;
  values[2] = std::nan("");
  RawOutput out;
  FileError error;
  ASSERT_TRUE(create_raw_output(dir.file("t.bin"), &out, &error));
  ASSERT_TRUE(write_values(&out, values.data(), values.size(), &error));
  ASSERT_TRUE(close_raw_output(&out, &error));
  const std::vector<double> back = read_values_file(dir.file("t.bin"));
  ASSERT_EQ(back.size(), values.size());
  // Compared as bytes, because comparing the doubles would miss a lost sign of zero and reject a
  // NaN that was kept.
  EXPECT_EQ(std::memcmp(back.data(), values.data(), values.size() * 8), 0);

  RawInput in;
  ASSERT_TRUE(open_raw_input(dir.file("t.bin"), values.size(), &in, &error));
  std::vector<uint64_t> firsts;
  uint64_t seen = 0;
  ASSERT_TRUE(for_each_block(
      &in, records, 3,
      [&](uint64_t first, const double* v, size_t n) {
        // The callback is given record numbers, not value numbers, so the data of record first
        // begins at value 3 * first.
        firsts.push_back(first);
        EXPECT_EQ(v[3 * n - 1], values[3 * (first + n) - 1]);
        seen += n;
        return true;
      },
      &error));
  // The numbering runs on through the file: the second block holds the last three records and
  // starts at kBlockRecords, not at 0.
  EXPECT_EQ(firsts, (std::vector<uint64_t>{0, kBlockRecords}));
  EXPECT_EQ(seen, records);
}

TEST(RawFiles, MissingAndShortInputsSayWhereAndHowMuch) {
  TempDir dir;
  // Five doubles are 40 bytes, one short of the six that are asked for below.
  write_values_file(dir.file("short.bin"), {1, 2, 3, 4, 5});
  FileError error;
  RawInput in;
  EXPECT_FALSE(open_raw_input(dir.file("none.bin"), 6, &in, &error));
  EXPECT_EQ(describe_file_error(error),
            "cannot open " + dir.file("none.bin") + ": No such file or directory (48 bytes expected)");

  // Opening succeeds although the file is too short. The shortfall appears only when a read
  // reaches it: the first three values are there, the next three end at byte 40.
  ASSERT_TRUE(open_raw_input(dir.file("short.bin"), 6, &in, &error));
  double v[3];
  ASSERT_TRUE(read_values(&in, v, 3, &error));
  EXPECT_FALSE(read_values(&in, v, 3, &error));
  EXPECT_EQ(error.kind, FileError::Short);
  EXPECT_EQ(error.offset, 40u);
  EXPECT_EQ(describe_file_error(error),
            dir.file("short.bin") + " is too short: 48 bytes expected, the file ends at offset 40");

  RawOutput out;
  // A regular file stands where the path needs a folder.
  EXPECT_FALSE(create_raw_output(dir.file("short.bin/out.bin"), &out, &error));
  EXPECT_EQ(describe_file_error(error),
            "cannot create " + dir.file("short.bin/out.bin") + ": Not a directory");
}

TEST(Deletions, InOrderWithTheStopRule) {
  struct Case {
    // b.bin is never created, so the second of three deletions fails under both rules. What is
    // left differs: stopping keeps c.bin, trying every file removes it.
    DeletionRule rule;
    std::vector<std::string> left;
  } cases[] = {{DeletionRule::StopAtFirstFailure, {"c.bin"}}, {DeletionRule::TryEvery, {}}};
  for (const Case& k : cases) {
    TempDir dir;
    write_file(dir.file("a.bin"), "a");
    write_file(dir.file("c.bin"), "c");
    testing::internal::CaptureStderr();
    const bool all = delete_inputs({dir.file("a.bin"), dir.file("b.bin"), dir.file("c.bin")}, k.rule);
    // One message under either rule, since c.bin is either not tried or deleted without trouble.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error deleting file: No such file or directory\n");
    EXPECT_FALSE(all);
    EXPECT_EQ(list_dir(dir.path()), k.left);
  }
  TempDir dir;
  write_file(dir.file("a.bin"), "a");
  EXPECT_TRUE(delete_inputs({dir.file("a.bin")}, DeletionRule::StopAtFirstFailure));
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

}  // namespace

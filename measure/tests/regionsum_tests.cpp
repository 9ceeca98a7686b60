// regionsum end to end: the five result lines, usage, and failed reads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measure/tests/measure_testing.h"

namespace {

// Expected on standard error ahead of nothing else; the usage text is checked on standard output.
const char kBanner[] = "A program to find average value of a polygonal surface in an HDR image\n";

std::vector<std::string> command(const std::string& dir, int w, int h,
                                 std::vector<std::string> box, const std::string& shape,
                                 std::vector<std::string> coords) {
  // The box takes positions 1 to 4, width and height 5 and 6, the folder 7, the input 8, the shape
  // 9 and the coordinate count 10; the coordinates follow.
  std::vector<std::string> a = box;
  a.insert(a.end(), {std::to_string(w), std::to_string(h), dir, "in.bin", shape,
                     std::to_string(coords.size())});
  a.insert(a.end(), coords.begin(), coords.end());
  return a;
}

// The lines are a weighted sum of the channels, the three channel sums and the number of selected
// pixels. The polygon case selects columns and rows 0 to 9 of a picture 21 wide: p = 21 * row +
// column adds up to 9450 + 450 = 9900, and the offsets 1000 and 2000 add 100000 and 200000 over
// the 100 pixels.
TEST(Regionsum, FiveLines) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<double> first_pixel;  // empty: numbered_triples
    std::vector<std::string> box;
    std::string shape;
    std::vector<std::string> coords;
    std::string out;
  } cases[] = {
      {"nothing selected", 4, 3, {}, {"0", "0", "3", "2"}, "rect", {}, "0\n0\n0\n0\n0\n"},
      {"first pixel 1 2 3", 4, 3, {1, 2, 3}, {"0", "0", "0", "0"}, "Rect", {}, "1.8\n1\n2\n3\n1\n"},
      {"first pixel 2 4 6", 4, 3, {2, 4, 6}, {"0", "0", "0", "0"}, "Rect", {}, "3.6\n2\n4\n6\n1\n"},
      // Sums of p, 1000 + p and 2000 + p over the 12 pixels.
      {"whole picture", 4, 3, {}, {"0", "0", "3", "2"}, "Rect", {}, "9666\n66\n12066\n24066\n12\n"},
      {"square polygon in a larger box", 21, 21, {}, {"0", "0", "20", "20"}, "PolyLine",
       {"0", "0", "10", "0", "10", "10", "0", "10"}, "89900\n9900\n109900\n209900\n100\n"},
  };
  for (const Case& k : cases) {
    TempDir dir;
    // A working directory with a blank in its name: it is the whole argument.
    const std::string work = dir.file("work dir");
    make_dir(work);
    std::vector<double> input = numbered_triples(k.w, k.h);
    // Overwrites pixel 0 in place, so the length still fits w * h.
    if (!k.first_pixel.empty()) std::copy(k.first_pixel.begin(), k.first_pixel.end(), input.begin());
    write_values_file(work + "/in.bin", input);
    // The process starts in the parent of work, so in.bin is found only if the tool goes by its
    // folder argument.
    const RunResult r =
        run_tool("regionsum", command(work, k.w, k.h, k.box, k.shape, k.coords), dir.path());
    EXPECT_EQ(r.status, 0) << k.name;
    EXPECT_EQ(r.err, "") << k.name;
    EXPECT_EQ(r.out, k.out) << k.name;
    // Unlike regionedit, a successful regionsum leaves its input in place and unchanged.
    EXPECT_EQ(read_values_file(work + "/in.bin"), input) << k.name;
  }
}

TEST(Regionsum, ShortCommandLinesShowTheUsage) {
  TempDir dir;
  write_values_file(dir.file("in.bin"), numbered_triples(2, 2));
  const std::vector<std::string> full =
      command(dir.path(), 2, 2, {"0", "0", "1", "1"}, "PolyLine", {"0", "0", "1", "0", "1", "1"});
  // Nine arguments end with the shape and lack the count; one fewer than all leaves a count of 6
  // with five coordinates.
  for (size_t n : {size_t{9}, full.size() - 1}) {
    const RunResult r = run_tool("regionsum", std::vector<std::string>(full.begin(), full.begin() + n),
                                 dir.path());
    EXPECT_EQ(r.status, 0) << n;
    EXPECT_EQ(r.err, kBanner) << n;
    EXPECT_EQ(r.out, usage_out()) << n;
  }
}

TEST(Regionsum, MissingOrShortInputPrintsNoSums) {
  struct Case {
    const char* name;
    int pixels;  // -1: no input file
    std::string message;
  } cases[] = {
      {"missing", -1, "cannot open in.bin: No such file or directory (288 bytes expected)"},
      {"empty", 0, "in.bin is too short: 288 bytes expected, the file ends at offset 0"},
      {"one pixel short", 11, "in.bin is too short: 288 bytes expected, the file ends at offset 264"},
  };
  for (const Case& k : cases) {
    TempDir dir;
    std::vector<double> input = numbered_triples(4, 3);
    // The -1 must not reach the product, since -3 converted to an unsigned size would be enormous.
    input.resize(k.pixels < 0 ? 0 : 3 * k.pixels);
    if (k.pixels >= 0) write_values_file(dir.file("in.bin"), input);
    // The box selects pixel 0 alone, which the file of 11 pixels does hold. The run must fail all
    // the same, as the whole picture of 4 * 3 * 24 = 288 bytes is required and the file ends at
    // 264.
    const RunResult r =
        run_tool("regionsum", command(dir.path(), 4, 3, {"0", "0", "0", "0"}, "Rect", {}), dir.path());
    EXPECT_EQ(r.status, 1) << k.name;
    EXPECT_EQ(r.out, "") << k.name;
    EXPECT_EQ(r.err, failure_report("regionsum", k.message)) << k.name;
    if (k.pixels >= 0) {
      EXPECT_EQ(read_values_file(dir.file("in.bin")), input) << k.name;
    }
  }
}

}  // namespace

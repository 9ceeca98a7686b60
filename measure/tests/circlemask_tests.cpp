// circlemask end to end: the exclusive box, the circle's edge, radius 0,
// empty boxes, usage, and the failures that must keep the input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measure/tests/measure_testing.h"

namespace {

const char kBanner[] = "\nCropping a Fish-eye HDR image program\n";

// The four bounds are exclusive, so -1 is needed to take in column or row 0, and the width to take
// in the last column.
struct Mask {
  int cx, cy, x_lo, x_hi, y_lo, y_hi, r;
};

// Builds the full fourteen arguments, with the radius last, so dropping the final element gives a
// list that is one short.
std::vector<std::string> command(const std::string& dir, int w, int h, const Mask& m,
                                 const std::string& output = "out.bin") {
  return {"", std::to_string(w), std::to_string(h), dir, "any text", "in.bin", output,
          std::to_string(m.cx), std::to_string(m.cy), std::to_string(m.x_lo),
          std::to_string(m.x_hi), std::to_string(m.y_lo), std::to_string(m.y_hi),
          std::to_string(m.r)};
}

// The pixels with x_lo < column < x_hi and y_lo < row < y_hi in input order,
// zero where outside the circle.
std::vector<double> expected(const std::vector<double>& in, int w, int h, const Mask& m) {
  std::vector<double> out;
  for (int p = 0; p < w * h; ++p) {
    const int c = p % w, r = p / w;
    // Pixels outside the box are left out of the output altogether, while those outside the circle
    // are written as zero. The output size therefore depends on the box alone.
    if (c <= m.x_lo || c >= m.x_hi || r <= m.y_lo || r >= m.y_hi) continue;
    // Whole-number squares are compared without a root, so a pixel at exactly the radius is inside
    // with no rounding in question. The local r is the row; m.r is the radius.
    const bool inside = (r - m.cy) * (r - m.cy) + (c - m.cx) * (c - m.cx) <= m.r * m.r;
    for (int ch = 0; ch < 3; ++ch) out.push_back(inside ? in[3 * p + ch] : 0.0);
  }
  return out;
}

TEST(Circlemask, ExclusiveBoxAndCircle) {
  const int w = 10, h = 10;
  const std::vector<double> input = numbered_triples(w, h);
  // Bounds 0 and 9 leave columns and rows 1 to 8, 64 pixels. A circle of radius 3 covers 29 of
  // them and one of radius 0 only its centre. Bounds beyond the picture are cut to it: -1 to 10
  // and -5 to 20 both give 0 to 9, all 100 pixels.
  struct Case {
    const char* name;
    Mask m;
    size_t pixels;  // written
    size_t kept;    // not zeroed
  } cases[] = {
      {"plain crop: circle reaches the whole box", {5, 5, 0, 9, 0, 9, 100}, 64, 64},
      {"radius 3", {5, 5, 0, 9, 0, 9, 3}, 64, 29},
      {"radius 0", {5, 5, 0, 9, 0, 9, 0}, 64, 1},
      {"radius 0, centre outside the box", {0, 0, 0, 9, 0, 9, 0}, 64, 0},
      {"box beyond the picture", {5, 5, -1, 10, -5, 20, 100}, 100, 100},
      {"x_hi = x_lo + 1", {5, 5, 3, 4, 0, 9, 100}, 0, 0},
      {"y_hi below y_lo", {5, 5, 0, 9, 6, 2, 100}, 0, 0},
  };
  for (const Case& k : cases) {
    TempDir dir;
    write_values_file(dir.file("in.bin"), input);
    const RunResult r = run_tool("circlemask", command(dir.path(), w, h, k.m), dir.path());
    EXPECT_EQ(r.status, 0) << k.name;
    EXPECT_EQ(r.out, "Crop is done\n") << k.name;
    EXPECT_EQ(r.err, "") << k.name;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.bin"}) << k.name;
    const std::vector<double> out = read_values_file(dir.file("out.bin"));
    EXPECT_EQ(out, expected(input, w, h, k.m)) << k.name;
    EXPECT_EQ(out.size(), 3 * k.pixels) << k.name;
    size_t kept = 0;
    // Green is counted because it is at least 1000 in every input pixel, so a zero there can only
    // come from the mask.
    for (size_t i = 0; i < out.size(); i += 3) kept += out[i + 1] != 0.0;  // green is 1000 + p
    EXPECT_EQ(kept, k.kept) << k.name;
  }
  // The circle's edge at radius 3 around (5, 5): column 8, row 5 (distance
  // exactly 3) is kept, column 8, row 7 (squared distance 13) is zeroed. The
  // crop starts at column 1, row 1, 8 pixels a row.
  TempDir dir;
  write_values_file(dir.file("in.bin"), input);
  ASSERT_EQ(run_tool("circlemask", command(dir.path(), w, h, {5, 5, 0, 9, 0, 9, 3}), dir.path()).status, 0);
  const std::vector<double> out = read_values_file(dir.file("out.bin"));
  // Row 5, column 8 is input pixel 58, whose red value is 58. In the crop it is pixel 4 * 8 + 7 =
  // 39, so its red value is at index 117.
  EXPECT_EQ(out[3 * ((5 - 1) * 8 + (8 - 1))], 58.0);
  EXPECT_EQ(out[3 * ((7 - 1) * 8 + (8 - 1))], 0.0);
}

TEST(Circlemask, ThirteenArgumentsShowTheUsage) {
  TempDir dir;
  write_values_file(dir.file("in.bin"), numbered_triples(2, 2));
  // This box covers the whole 2 x 2 picture, so only the missing radius can stop the run.
  std::vector<std::string> args = command(dir.path(), 2, 2, {0, 0, -1, 2, -1, 2, 5});
  args.pop_back();
  const RunResult r = run_tool("circlemask", args, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner);
  EXPECT_EQ(r.out, usage_out());
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.bin"});
}

TEST(Circlemask, FailuresKeepTheInput) {
  const int w = 20, h = 20;  // 9600 bytes in; the crop of 18 x 18 pixels is 7776 bytes
  // The circle reaches past every corner of the box, so the size of the crop comes from the
  // bounds: columns and rows 1 to 18.
  const Mask m{10, 10, 0, 19, 0, 19, 100};
  // The short input lacks only pixel 399, at column 19 and row 19, which the crop does not use;
  // the run must still fail, because the input has to be complete. "./in.bin" is another spelling
  // of the input's name and has to be recognised as the same file. For the last case, 7776 - 4096
  // = 3680 bytes remain.
  const std::vector<KeptInputCase> cases = {
      {"missing input", -1, "out.bin", 0,
       "cannot open in.bin: No such file or directory (9600 bytes expected)", {"plain.txt"}},
      {"short input", 3 * 399, "out.bin", 0,
       "in.bin is too short: 9600 bytes expected, the file ends at offset 9576",
       {"in.bin", "out.bin", "plain.txt"}},
      {"output names the input", 3 * 400, "./in.bin", 0,
       "cannot create ./in.bin: it is an input of this run", {"in.bin", "plain.txt"}},
      {"output folder is a regular file", 3 * 400, "plain.txt/out.bin", 0,
       "cannot create plain.txt/out.bin: Not a directory", {"in.bin", "plain.txt"}},
      {"output fails part-way", 3 * 400, "out.bin", 4096,
       "cannot write out.bin at offset 4096: File too large (3680 bytes to write)",
       {"in.bin", "out.bin", "plain.txt"}},
  };
  expect_failures_keep_input("circlemask", numbered_triples(w, h), cases,
                             [&](const std::string& folder, const std::string& output) {
                               return command(folder, w, h, m, output);
                             });
}

}  // namespace

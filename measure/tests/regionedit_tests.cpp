// regionedit end to end: switches, shapes through the command line, empty
// pictures, usage, and the failures that must keep the input.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "measure/tests/measure_testing.h"

namespace {

// Expected on standard error when the command line is too short, while the usage text itself goes
// to standard output.
const char kBanner[] = "\nCropping HDR image program\n";

// The command line after the program's name; the coordinate count is
// position 16, the coordinates follow.
std::vector<std::string> command(const std::string& dir, int w, int h, const std::string& replace,
                                 const std::string& value, const std::string& scale,
                                 const std::string& factor, const std::string& box_shape,
                                 std::vector<std::string> box, std::vector<std::string> coords,
                                 const std::string& input = "in.bin",
                                 const std::string& output = "out.bin") {
  // Positions 1 to 4 are the box: first column, first row, last column, last row. The replace
  // switch and its value are 5 and 6, the scale switch and its factor 7 and 8, width and height 9
  // and 10, the folder 12, the file names 13 and 14, the shape 15. The count is taken from coords,
  // so a test that wants a wrong count has to cut the finished list.
  std::vector<std::string> a = box;
  a.insert(a.end(), {replace, value, scale, factor, std::to_string(w), std::to_string(h), "unused",
                     dir, input, output, box_shape, std::to_string(coords.size())});
  a.insert(a.end(), coords.begin(), coords.end());
  return a;
}

// Both corners of the box belong to it: columns 2 to 5 and rows 3 to 7 make 4 * 5 = 20 pixels.
// Outside it every value must come back unchanged.
TEST(Regionedit, SwitchesOnTheTwentyPixelRectangle) {
  const int w = 8, h = 9;
  const std::vector<double> input = numbered_triples(w, h);
  // Besides the four on/off combinations, the cases fix how a switch is read: "true" does not turn
  // it on, and of " True extra" the leading blank and the second word do not matter.
  struct Case {
    const char* name;
    std::string replace, scale;
    std::function<double(double)> selected;  // what becomes of a selected value
  } cases[] = {
      {"replace", "True", "False", [](double) { return -1.5; }},
      {"scale", "False", "True", [](double v) { return v * 2.5; }},
      {"both: the replacement wins", "True", "True", [](double) { return -1.5; }},
      {"neither", "False", "False", [](double v) { return v; }},
      {"lower-case switches are off", "true", "true", [](double v) { return v; }},
      {"first word of the switch", " True extra", "False", [](double) { return -1.5; }},
  };
  for (const Case& k : cases) {
    TempDir dir;
    write_values_file(dir.file("in.bin"), input);
    const RunResult r = run_tool(
        "regionedit",
        command(dir.path(), w, h, k.replace, "-1.5", k.scale, "2.5", "Rect", {"2", "3", "5", "7"}, {}),
        dir.path());
    EXPECT_EQ(r.status, 0) << k.name;
    EXPECT_EQ(r.out, "Mission is done\n") << k.name;
    EXPECT_EQ(r.err, "") << k.name;
    // A successful run deletes its input, so the output is compared with the vector in memory.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.bin"}) << k.name;
    const std::vector<double> out = read_values_file(dir.file("out.bin"));
    // An ASSERT, because the loop below indexes out by the size of the picture.
    ASSERT_EQ(out.size(), input.size()) << k.name;
    for (int p = 0; p < w * h; ++p) {
      // Pixels lie row by row: with w = 8, p = 26 is column 2, row 3, the first pixel inside the
      // box.
      const int c = p % w, row = p / w;
      const bool in_box = c >= 2 && c <= 5 && row >= 3 && row <= 7;
      for (int ch = 0; ch < 3; ++ch) {
        const double v = input[3 * p + ch];
        EXPECT_EQ(out[3 * p + ch], in_box ? k.selected(v) : v) << k.name << " pixel " << p;
      }
    }
  }
}

// The coordinate list reaches the shape: the unpaired ninth value of the
// square is ignored, and a lower-case shape word selects nothing.
TEST(Regionedit, PolygonAndCircleFromTheCommandLine) {
  // The box 0 to 20 covers the whole picture of 21 x 21, so the shape alone decides what is
  // selected.
  const int w = 21, h = 21;
  // A polygon leaves out its far edges: the square from 0 to 10 selects columns and rows 0 to 9,
  // and of the triangle (4, 5) is in but (5, 5), on the slope, is not. The circle's centre loses
  // its fractions, 10.7 and 5.2 giving (10, 5), and 3 and 4 give the squared radius 3 * 3 + 4 * 4
  // = 25, so (13, 9) is on the rim and still selected.
  struct Case {
    const char* name;
    std::string shape;
    std::vector<std::string> coords;
    std::function<bool(int, int)> selected;
  } cases[] = {
      {"square", "PolyLine", {"0", "0", "10", "0", "10", "10", "0", "10", "7"},
       [](int c, int r) { return c <= 9 && r <= 9; }},
      {"triangle", "PolyLine", {"0", "0", "10", "0", "0", "10"},
       [](int c, int r) { return c + r <= 9; }},
      {"circle", "Circle", {"10.7", "5.2", "3", "4"},
       [](int c, int r) { return (c - 10) * (c - 10) + (r - 5) * (r - 5) <= 25; }},
      {"lower-case circle", "circle", {"10.7", "5.2", "3", "4"}, [](int, int) { return false; }},
  };
  for (const Case& k : cases) {
    TempDir dir;
    write_values_file(dir.file("in.bin"), std::vector<double>(w * h * 3, 1.0));
    const RunResult r = run_tool("regionedit",
                                 command(dir.path(), w, h, "True", "0", "False", "1", k.shape,
                                         {"0", "0", "20", "20"}, k.coords),
                                 dir.path());
    ASSERT_EQ(r.status, 0) << k.name << r.err;
    const std::vector<double> out = read_values_file(dir.file("out.bin"));
    ASSERT_EQ(out.size(), static_cast<size_t>(w * h * 3));
    for (int p = 0; p < w * h; ++p) {
      // Ones replaced by 0 turn the output into a mask of the selection; the first channel is
      // enough to read it.
      EXPECT_EQ(out[3 * p], k.selected(p % w, p / w) ? 0.0 : 1.0) << k.name << " pixel " << p;
    }
  }
}

TEST(Regionedit, EmptyPictureMakesAnEmptyOutput) {
  // The negative pair matters because -2 * -3 is 6: a size taken from the product alone would ask
  // for 6 * 24 = 144 bytes and fail on the empty input.
  for (const auto& size : std::vector<std::pair<int, int>>{{0, 5}, {5, 0}, {-2, -3}}) {
    TempDir dir;
    write_file(dir.file("in.bin"), "");
    const RunResult r = run_tool(
        "regionedit",
        command(dir.path(), size.first, size.second, "True", "0", "False", "1", "Rect",
                {"0", "0", "9", "9"}, {}),
        dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Mission is done\n");
    // An empty picture is a normal success: the output is created with no bytes in it and the
    // input is deleted.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.bin"});
    EXPECT_EQ(read_file(dir.file("out.bin")), "");
  }
}

TEST(Regionedit, ShortCommandLinesShowTheUsageAndTouchNothing) {
  TempDir dir;
  write_values_file(dir.file("in.bin"), numbered_triples(2, 2));
  // Complete, this is 16 + 6 = 22 arguments, and each case is a prefix of it. Twelve end with the
  // folder, fifteen with the shape, and without the last one the count still says 6 while five
  // coordinates follow.
  std::vector<std::string> full =
      command(dir.path(), 2, 2, "True", "0", "False", "1", "PolyLine", {"0", "0", "1", "1"},
              {"0", "0", "1", "0", "1", "1"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"12 arguments", std::vector<std::string>(full.begin(), full.begin() + 12)},
      {"15 arguments: no coordinate count", std::vector<std::string>(full.begin(), full.begin() + 15)},
      {"the count announces one more coordinate", std::vector<std::string>(full.begin(), full.end() - 1)},
  };
  for (const Case& k : cases) {
    const RunResult r = run_tool("regionedit", k.args, dir.path());
    // Showing the usage ends with status 0, so status alone does not tell it from a finished run;
    // the streams and the surviving in.bin do. As nothing is touched, the cases can share one
    // folder.
    EXPECT_EQ(r.status, 0) << k.name;
    EXPECT_EQ(r.err, kBanner) << k.name;
    EXPECT_EQ(r.out, usage_out()) << k.name;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.bin"}) << k.name;
  }
}

// Every failure keeps the input, says what failed where, prints no closing
// line and ends with status 1.
TEST(Regionedit, FailuresKeepTheInput) {
  const int w = 10, h = 10;  // 2400 bytes
  // The offsets follow from the sizes: 3 * 99 doubles end at byte 2376, and a limit of 1000 leaves
  // 1400 of the 2400 bytes unwritten. An incomplete out.bin stays behind after a short input or a
  // failed write, but there is none when the input could not be opened.
  const std::vector<KeptInputCase> cases = {
      {"missing input", -1, "out.bin", 0,
       "cannot open in.bin: No such file or directory (2400 bytes expected)", {"plain.txt"}},
      {"short input", 3 * 99, "out.bin", 0,
       "in.bin is too short: 2400 bytes expected, the file ends at offset 2376",
       {"in.bin", "out.bin", "plain.txt"}},
      {"output names the input", 3 * 100, "in.bin", 0,
       "cannot create in.bin: it is an input of this run", {"in.bin", "plain.txt"}},
      {"output folder is a regular file", 3 * 100, "plain.txt/out.bin", 0,
       "cannot create plain.txt/out.bin: Not a directory", {"in.bin", "plain.txt"}},
      {"output fails part-way", 3 * 100, "out.bin", 1000,
       "cannot write out.bin at offset 1000: File too large (1400 bytes to write)",
       {"in.bin", "out.bin", "plain.txt"}},
  };
  expect_failures_keep_input("regionedit", numbered_triples(w, h), cases,
                             [&](const std::string& folder, const std::string& output) {
                               return command(folder, w, h, "True", "0", "False", "1", "Rect", {"0", "0", "3", "3"}, {},
                                         "in.bin", output);
                             });
}

TEST(Regionedit, OutputFolderWithoutWritePermission) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root writes into a folder without write permission; the folder that is "
                    "a regular file covers this case";
  }
  TempDir dir;
  write_values_file(dir.file("in.bin"), numbered_triples(2, 2));
  make_dir(dir.file("locked"));
  // Mode 0555 still lets the folder be entered and listed, but creating a file in it fails with
  // EACCES.
  chmod(dir.file("locked").c_str(), 0555);
  const RunResult r = run_tool("regionedit",
                               command(dir.path(), 2, 2, "True", "0", "False", "1", "Rect",
                                       {"0", "0", "1", "1"}, {}, "in.bin", "locked/out.bin"),
                               dir.path());
  chmod(dir.file("locked").c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, failure_report("regionedit", "cannot create locked/out.bin: Permission denied"));
  EXPECT_TRUE(file_exists(dir.file("in.bin")));
}

TEST(Regionedit, WorkingDirectoryThatCannotBeEntered) {
  TempDir dir;
  write_values_file(dir.file("in.bin"), numbered_triples(2, 2));
  // This folder is never made. The process itself starts in dir, which exists, so the failure
  // comes from the folder argument.
  const std::string missing = dir.file("absent");
  const RunResult r = run_tool("regionedit",
                               command(missing, 2, 2, "True", "0", "False", "1", "Rect",
                                       {"0", "0", "1", "1"}, {}),
                               dir.path());
  // Status 2 and a single line set this failure apart from a failed read or write, which gives
  // status 1 and a second line about the kept inputs.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "regionedit: cannot enter directory '" + missing +
                       "': No such file or directory\n");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.bin"});
}

}  // namespace

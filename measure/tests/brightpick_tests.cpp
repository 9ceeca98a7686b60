// brightpick's choice per pixel, its progress marks, and the program end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "measure/common/brightest.h"
#include "measure/common/tool.h"
#include "measure/tests/measure_testing.h"
#include "measure/tests/undeletable.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BrightestInput, TiesNaNAndOrder) {
  // The rows follow from replacing the best only on a strictly greater luminance: a tie changes
  // nothing, and no comparison with a NaN is true, whichever side it is on. In the second row the
  // luminances are 0.265 and 0.335, so the half-strength green beats the full red.
  const struct {
    const char* what;
    std::vector<double> luminance;
    int winner;
  } cases[] = {
      {"tie: the first wins", {0.5, 0.5}, 0},
      {"strictly larger wins", {tool_luminance(1, 0, 0), tool_luminance(0, 0.5, 0)}, 1},
      {"NaN in input 0 keeps input 0", {kNaN, 1.0, 2.0}, 0},
      {"NaN later never wins", {1.0, kNaN, 0.5}, 0},
      {"after a NaN the next larger wins", {1.0, kNaN, 3.0}, 2},
      {"one input", {-4.0}, 0},
      {"later tie with the best", {1.0, 3.0, 3.0}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brightest_input(c.luminance.data(), static_cast<int>(c.luminance.size())), c.winner)
        << c.what;
  }
}

std::string progress_text(int64_t count) {
  std::string text;
  // The mark is kept between calls, so the pixels must be passed in order from 0 with the same
  // variable.
  int mark = 0;
  for (int64_t p = 0; p < count; ++p) {
    // One pixel can owe two marks, as the only pixel of a one-pixel picture does, so there is room
    // for both.
    int marks[2];
    const int due = progress_marks(p, count, &mark, marks);
    for (int k = 0; k < due; ++k) text += std::to_string(marks[k]) + "%\n";
  }
  return text;
}

std::string marks_from(int first, int last) {
  std::string text;
  for (int m = first; m <= last; m += 5) text += std::to_string(m) + "%\n";
  return text;
}

TEST(ProgressMarks, PictureSizes) {
  // The text does not end at 100% for every size. 100 pixels or more reach it here, 20 pixels
  // print 95% twice, and 30 pixels stop at 5%. The front end's view of the output depends on these
  // exact lines, so they are compared whole.
  const std::string full = marks_from(0, 95) + "100%\n";
  EXPECT_EQ(progress_text(1), "0%\n0%\n");
  EXPECT_EQ(progress_text(20), marks_from(0, 95) + "95%\n");
  EXPECT_EQ(progress_text(30), "0%\n5%\n");
  EXPECT_EQ(progress_text(100), full);
  EXPECT_EQ(progress_text(200), full);
  EXPECT_EQ(progress_text(1000), full);
  EXPECT_EQ(progress_text(9000000), full);
  EXPECT_EQ(progress_text(0), "");
}

// brightpick end to end: 2 x 2 pictures.
RunResult brightpick(const TempDir& dir, const std::vector<std::string>& inputs,
                     uint64_t file_size_limit = 0, int a = 2, int b = 2) {
  // The announced number of inputs is taken from the list itself, so it matches here; the usage
  // test builds its own arguments to make the two disagree.
  std::vector<std::string> args{std::to_string(a), std::to_string(b), dir.path(), "out.bin",
                                std::to_string(inputs.size())};
  args.insert(args.end(), inputs.begin(), inputs.end());
  return run_tool("brightpick", args, dir.path(), file_size_limit);
}

void write_three(const TempDir& dir) {
  // Pixel 0: equal luminance everywhere; pixel 1: (1, 0, 0) against
  // (0, 0.5, 0); pixel 2: a NaN first; pixel 3: a NaN in the middle.
  write_values_file(dir.file("a.bin"), {0.5, 0.5, 0.5,  1, 0, 0,  kNaN, 0, 0,  1, 1, 1});
  // Pixel 1 has luminance 0.265 in a.bin, 0.335 here and 0.1675 in c.bin, so this file must win
  // it. The 9s of pixel 2 are brighter than anything in a.bin and still lose to the NaN there.
  write_values_file(dir.file("b.bin"), {0.5, 0.5, 0.5,  0, 0.5, 0,  9, 9, 9,  kNaN, 5, 5});
  write_values_file(dir.file("c.bin"), {0.5, 0.5, 0.5,  0, 0.25, 0,  8, 8, 8,  0, 0, 0});
}

TEST(Brightpick, EachPixelFromItsBrightestInput) {
  TempDir dir;
  write_three(dir);
  const RunResult r = brightpick(dir, {"a.bin", "b.bin", "c.bin"});
  EXPECT_EQ(r.status, 0);
  // Four pixels are too few for the full series of marks; only these two are due before the
  // closing line.
  EXPECT_EQ(r.out, "0%\n5%\nMission is done\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.bin"});
  const std::vector<double> out = read_values_file(dir.file("out.bin"));
  ASSERT_EQ(out.size(), 12u);
  // Pixels 0, 2 and 3 come from a.bin and pixel 1 from b.bin. The winner's triple is copied as it
  // is, so the NaN of pixel 2 reaches the output.
  const double want[] = {0.5, 0.5, 0.5,  0, 0.5, 0,  kNaN, 0, 0,  1, 1, 1};
  for (int i = 0; i < 12; ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(out[i])) << i;
    } else {
      EXPECT_EQ(out[i], want[i]) << i;
    }
  }
}

TEST(Brightpick, OneInputIsCopied) {
  TempDir dir;
  // 4 x 5 gives 20 pixels, the size at which the last mark is 95% printed a second time.
  const std::vector<double> picture = numbered_triples(4, 5);
  write_values_file(dir.file("a.bin"), picture);
  const RunResult r = brightpick(dir, {"a.bin"}, 0, 4, 5);
  EXPECT_EQ(r.status, 0);
  std::string marks;
  for (int m = 0; m <= 95; m += 5) marks += std::to_string(m) + "%\n";
  EXPECT_EQ(r.out, marks + "95%\nMission is done\n");
  EXPECT_EQ(read_values_file(dir.file("out.bin")), picture);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.bin"});
}

TEST(Brightpick, EveryDeletionIsTried) {
  TempDir dir;
  write_three(dir);
  // The middle input is the one that cannot be deleted, so c.bin shows whether the deletions went
  // on after the failure.
  Undeletable second(dir.file("b.bin"));
  // Without the attribute b.bin would simply be deleted, and the expectations below would not
  // apply.
  if (!second.held()) GTEST_SKIP() << "no immutable attribute here";
  const RunResult r = brightpick(dir, {"a.bin", "b.bin", "c.bin"});
  EXPECT_EQ(r.status, 0);
  // A failed deletion changes neither the status nor the closing line; it shows only on standard
  // error.
  EXPECT_EQ(r.out, "0%\n5%\nMission is done\n");
  EXPECT_EQ(r.err, "Error deleting file: Operation not permitted\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"b.bin", "out.bin"}));
}

TEST(Brightpick, FailedInputOrOutputKeepsEveryInput) {
  // Each case damages one thing in an otherwise valid folder. A picture is 4 pixels of 24 bytes,
  // 96 in all; three doubles end at 24, and a limit of 50 leaves 46 bytes. In the first two cases
  // out.bin must still read "earlier", which means every input is checked before the output is
  // opened for writing.
  const struct {
    const char* what;
    void (*spoil)(const TempDir&);
    uint64_t file_size_limit;
    const char* message;
    const char* output;  // what out.bin holds afterwards; nullptr: absent
  } cases[] = {
      {"second missing", [](const TempDir& d) { std::remove(d.file("b.bin").c_str()); }, 0,
       "cannot open b.bin: No such file or directory (96 bytes expected)", "earlier"},
      {"third short", [](const TempDir& d) { write_values_file(d.file("c.bin"), {1, 2, 3}); }, 0,
       "c.bin is too short: 96 bytes expected, the file ends at offset 24", "earlier"},
      {"output cannot be made",
       [](const TempDir& d) {
         // The regular file has to go first, since a directory cannot take a name already in use.
         std::remove(d.file("out.bin").c_str());
         make_dir(d.file("out.bin"));
       },
       0, "cannot create out.bin: Is a directory", nullptr},
      {"output fails part-way", [](const TempDir&) {}, 50,
       "cannot write out.bin at offset 50: File too large (46 bytes to write)", nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_three(dir);
    write_file(dir.file("out.bin"), "earlier");
    c.spoil(dir);
    // Listed after the damage, so that the input a case removed is not expected to exist
    // afterwards.
    std::vector<std::string> inputs;
    for (const std::string& name : list_dir(dir.path())) {
      if (name != "out.bin") inputs.push_back(name);
    }
    const RunResult r = brightpick(dir, {"a.bin", "b.bin", "c.bin"}, c.file_size_limit);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, std::string("brightpick: ") + c.message + "\nbrightpick: the input files are kept\n")
        << c.what;
    // Progress marks may already have been printed when a write fails, so only the closing line is
    // ruled out.
    EXPECT_EQ(r.out.find("Mission is done"), std::string::npos) << c.what;
    for (const std::string& name : inputs) EXPECT_TRUE(file_exists(dir.file(name))) << c.what << name;
    if (c.output != nullptr) {
      EXPECT_EQ(read_file(dir.file("out.bin")), c.output) << c.what;
    }
  }
}

TEST(Brightpick, CountsThatCannotBeMetAreTheUsageText) {
  const std::vector<std::vector<std::string>> lists = {
      {"2", "2", "DIR", "out.bin", "1"},                     // five arguments
      {"2", "2", "DIR", "out.bin", "3", "a.bin", "b.bin"},   // three announced, two given
      {"2", "2", "DIR", "out.bin", "0", "a.bin"},            // no input to choose from
      {"2", "2", "DIR", "out.bin", "-1", "a.bin"},
  };
  // Each list is copied so that the DIR placeholder can be replaced by this round's folder.
  for (std::vector<std::string> args : lists) {
    TempDir dir;
    write_three(dir);
    args[2] = dir.path();
    const RunResult r = run_tool("brightpick", args, dir.path());
    EXPECT_EQ(r.status, 0) << args[4];
    EXPECT_EQ(r.err, ".....\nKerlo combine/tool program.\n.....\n....................\n");
    EXPECT_EQ(r.out, usage_out());
    // All three inputs remain: the counts are refused before any file is consumed.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
  }
}

}  // namespace

// brightpick's choice per pixel, its progress marks, and the program end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "measure/common/brightest.h"
#include "measure/common/luminance.h"

namespace {

TEST(BrightestInput, TiesNaNAndOrder) {
  const struct {
    const char* what;
    std::vector<double> luminance;
    int winner;
  } cases[] = {
      {"tie: the first wins", {0.5, 0.5}, 0},
      {"strictly larger wins", {luminance_grb(1, 0, 0), luminance_grb(0, 0.5, 0)}, 1},
      {"NaN in input 0 keeps input 0", {NAN, 1.0, 2.0}, 0},
      {"NaN later never wins", {1.0, NAN, 0.5}, 0},
      {"after a NaN the next larger wins", {1.0, NAN, 3.0}, 2},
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
  int mark = 0;
  for (int64_t p = 0; p < count; ++p) {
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

}  // namespace

// tempencode end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measure/common/tool.h"
#include "measure/tests/channel_files.h"
#include "measure/tests/measure_testing.h"
#include "measure/tests/undeletable.h"

namespace {

// Six RGB pixels, enough for a 3 by 2 picture. Their order matters because the tests look pixels
// up by index: black has to stay third (values 6 to 8).
const std::vector<double> kPixels = {
    1.0, 1.0, 1.0,  0.95047, 1.0, 1.08883,  0.0, 0.0, 0.0,
    1e-21, 2e-21, 3e-21,  1.0985, 1.0, 0.35585,  1.0, 0.0, 0.0,
};

// Passes exactly six arguments; a seventh makes the tool print its usage text instead, which the
// last test relies on.
RunResult tempencode(const TempDir& dir, uint64_t file_size_limit = 0) {
  return run_tool("tempencode", {"3", "2", dir.path(), "", "", "pic"}, dir.path(),
                  file_size_limit);
}

TEST(Tempencode, LuminanceBecomesTheTemperatureRow) {
  TempDir dir;
  write_channels(dir, "pic", kPixels);
  const RunResult r = tempencode(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "CCT creation is done\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"pic_data.bin"});
  const std::vector<double> out = read_values_file(dir.file("pic_data.bin"));
  ASSERT_EQ(out.size(), 18u);
  // (1, 1, 1): L is exactly 1, so the pixel is the row itself.
  EXPECT_EQ(out[0], 5454.0);
  EXPECT_EQ(out[1], 5454.0);
  EXPECT_EQ(out[2], 5454.0);
  // Black: 36 / 0 times 0 is a NaN in every channel.
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isnan(out[6 + c])) << out[6 + c];
  // The colour is kept and the luminance is the row, up to rounding.
  const struct {
    int pixel;
    double row;
  } rows[] = {{1, 6502}, {3, 36}, {4, 2855}, {5, 36}};
  for (const auto& c : rows) {
    const double* o = &out[3 * c.pixel];
    const double* in = &kPixels[3 * c.pixel];
    // The tolerance is relative to the row: 3.6e-11 for row 36, about 6.5e-9 for row 6502.
    EXPECT_NEAR(tool_luminance(o[0], o[1], o[2]), c.row, c.row * 1e-12) << c.pixel;
    // Channel ratios are compared by cross-multiplying, because pixel 5 has a green of 0 and
    // cannot be divided by it.
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(o[k] * in[1], o[1] * in[k]) << c.pixel;
  }
}

TEST(Tempencode, DeletionsStopAtTheFirstFailure) {
  TempDir dir;
  write_channels(dir, "pic", kPixels);
  // Declared after dir, so it is destroyed first and clears the attribute before the folder is
  // removed.
  Undeletable green(dir.file("pic_G.bin"));
  if (!green.held()) GTEST_SKIP() << "no immutable attribute here";
  const RunResult r = tempencode(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error deleting file: Operation not permitted\n");
  // Red was deleted, green refused, and blue was then not tried. The status stays 0, so the
  // failure shows only in the error line and the absent "done" line.
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"pic_B.bin", "pic_G.bin", "pic_data.bin"}));
}

TEST(Tempencode, FailedInputOrOutputKeepsEveryInput) {
  const std::vector<std::string> inputs = {"pic_B.bin", "pic_G.bin", "pic_R.bin"};
  {
    TempDir dir;
    write_channels(dir, "pic", kPixels);
    // Two doubles take 16 bytes where six pixels need 6 * 8 = 48, which gives the numbers in the
    // message.
    write_values_file(dir.file("pic_G.bin"), {1.0, 2.0});
    const RunResult r = tempencode(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tempencode: pic_G.bin is too short: 48 bytes expected, the file ends at offset 16\n"
              "tempencode: the input files are kept\n");
    std::vector<std::string> left = inputs;
    // The output file exists although reading failed. Appending it keeps byte order, since 'R'
    // sorts before 'd'.
    left.push_back("pic_data.bin");
    EXPECT_EQ(list_dir(dir.path()), left);
  }
  {
    TempDir dir;
    write_channels(dir, "pic", kPixels);
    // The full output is 18 * 8 = 144 bytes, so a limit of 64 leaves the 80 bytes named in the
    // message.
    const RunResult r = tempencode(dir, 64);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tempencode: cannot write pic_data.bin at offset 64: File too large "
              "(80 bytes to write)\n"
              "tempencode: the input files are kept\n");
    EXPECT_EQ(read_file(dir.file("pic_data.bin")).size(), 64u);
    EXPECT_EQ(read_values_file(dir.file("pic_R.bin")).size(), 6u);
  }
}

TEST(Tempencode, SevenArgumentsIsTheUsageText) {
  TempDir dir;
  write_channels(dir, "pic", kPixels);
  const RunResult r =
      run_tool("tempencode", {"3", "2", dir.path(), "", "", "pic", "more"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\nCorrelated Color Temperature\n");
  EXPECT_EQ(r.out, usage_out());
  // The usage path neither creates the output nor deletes an input.
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"pic_B.bin", "pic_G.bin", "pic_R.bin"}));
}

}  // namespace

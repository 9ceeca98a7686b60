/*
 * Checks the path from a PPM file to a brightness map: reading the header and samples, decoding
 * two stored bytes to a number, and measuring a pixel's distance from mid-grey. The decoders are
 * tested alone and then passed to the map functions as pointers, which is how the reference and
 * grouped forms share one loop's interface. The reader is tested through read_ppm_picture, which
 * returns a message, and through readPPM, which prints the message and ends the program. Expected
 * doubles are compared exactly where the arithmetic allows it and within a tolerance elsewhere.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "assembly/reference/exposure.h"
#include "testsupport/testsupport.h"

namespace {

// The expected values follow from m = b0 + 256 * b1: b0 / 255 plus m / 255 weighted by 1/65280,
// with the quotient cut to a whole number in the truncating form. For bytes 0, 1, m is 256 and
// 256/255 is cut to 1, giving 1/65280. For bytes 128, 0 the quotient 128/255 is cut to 0, hence
// the "* 0" in that row.
TEST(SampleDecode, StoredBytesToNormalisedValues) {
  struct Case {
    unsigned char b0, b1;
    double plain, truncated;
  };
  const Case cases[] = {
      {0, 0, 0.0, 0.0},
      {128, 0, 0.50196850, 128 / 255.0 + 1 / 65280.0 * 0},
      {255, 0, 1.00001532, 1.00001532},
      {0, 255, 0.00392157, 1 / 65280.0 * 256},
      {0, 1, 1.5379e-05, 1 / 65280.0},
      {255, 255, 1.00393688, 1.00393688},
  };
  for (const Case& c : cases) {
    const unsigned char s[2] = {c.b0, c.b1};
    EXPECT_NEAR(sample_decode(s), c.plain, 1e-7) << int(c.b0) << "," << int(c.b1);
    EXPECT_NEAR(sample_decode_trunc(s), c.truncated, 1e-7) << int(c.b0) << "," << int(c.b1);
  }
  const unsigned char one[2] = {0, 1};
  EXPECT_EQ(sample_decode_trunc(one), 1 / 65280.0);
  EXPECT_NEAR(sample_decode_with(one, kGroupSampleStep), 256 / 255.0 / 65536, 1e-15);
  // The grouped merge's decodes: 1/65536 in place of 1/65280.
  const unsigned char top[2] = {255, 255};
  EXPECT_EQ(sample_decode_group(top), 1.0039215087890625);
  EXPECT_EQ(sample_decode_group_trunc(one), 1 / 65536.0);
  EXPECT_EQ(sample_decode_group(one), (256 / 255.0) * (1 / 65536.0));
}

TEST(BrightnessMap, DistanceOfTheTruncatedLuminanceFromMidGrey) {
  // Pixel 0 mid-grey-ish, pixel 1 black, pixel 2 only red at full scale.
  const unsigned char data[] = {128, 0, 128, 0, 128, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0};
  // PPMImage takes a pointer to writable samples, so the cast is needed. The array itself is
  // const, so a map function that wrote to it would have undefined behaviour.
  PPMImage img{3, 1, const_cast<unsigned char*>(data)};
  // A distance cannot be negative, so -1 marks an entry that was not written.
  double values[3] = {-1, -1, -1};
  BRTImage map{values};
  CalculateBrightnessHDR(&img, &map);
  // The channel weights 0.265, 0.67 and 0.065 add up to 1, so a grey pixel's luminance is its own
  // sample value: 128/255 lies about 0.00196 above 0.5.
  EXPECT_NEAR(values[0], 128 / 255.0 - 0.5, 1e-12);
  EXPECT_EQ(values[1], 0.5);
  EXPECT_NEAR(values[2], 0.5 - 0.265 * (255 / 255.0 + 1 / 65280.0), 1e-12);
  CalculateBrightnessHDR(nullptr, &map);  // no picture: nothing happens
  EXPECT_EQ(values[1], 0.5);

  // The grouped merge's form: the truncated quotient weighs 1/65536.
  const unsigned char low[] = {0, 1, 0, 1, 0, 1};  // m = 256 in every channel
  PPMImage dim{1, 1, const_cast<unsigned char*>(low)};
  double grouped = -1, reference = -1;
  BRTImage grouped_map{&grouped}, reference_map{&reference};
  CalculateBrightnessHDR(&dim, &grouped_map, &sample_decode_group_trunc);
  CalculateBrightnessHDR(&dim, &reference_map);
  const double d = 1 / 65536.0;
  // The comparison is exact, so the sum is written in a fixed order, red plus green and then blue;
  // another order could round differently.
  EXPECT_EQ(grouped, std::fabs(0.5 - ((0.265 * d + 0.67 * d) + 0.065 * d)));
  EXPECT_NE(grouped, reference);

  // One channel of 8-bit pixels, as the per-channel maps use it.
  const unsigned char eight[] = {0, 255, 128, 10, 20, 30};
  double channel[2];
  // Green is the second byte of a pixel: 255 in the first, at distance 0.5, and 20 in the second.
  fill_brightness_map(eight, 2, 1, &sample_decode_eight, BrightnessOf::Green, channel);
  EXPECT_EQ(channel[0], 0.5);
  EXPECT_NEAR(channel[1], 0.5 - 20 / 255.0, 1e-15);
}

// Each write replaces the same p.ppm, so a path returned earlier refers to the newest bytes.
class PpmReader : public ::testing::Test {
 protected:
  std::string write(const std::string& bytes) {
    const std::string path = dir_.file("p.ppm");
    write_file(path, bytes);
    return path;
  }
  TempDir dir_;
};

TEST_F(PpmReader, AcceptsTheConverterForm) {
  // Two pixels of three two-byte samples make 12 bytes. Two of them are 0x0a, so a reader that
  // treated line ends inside the samples specially would fail.
  const std::string samples("\x01\x02\x03\x04\x05\x06\x0a\x08\x09\x0a\x0b\x0c", 12);
  for (const std::string& header :
       {std::string("P6\n2 1\n65535\n"), std::string("P6\n#made by hand\n# two\n2 1\n65535\n"),
        std::string("P6 extra\n2\n1 65535\n")}) {
    int x = 0, y = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(read_ppm_picture(write(header + samples), 65535, x, y, data), "") << header;
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 12), samples);  // bytes as stored
    // On success the caller owns the array and must free it with delete[].
    delete[] data;
  }
}

TEST_F(PpmReader, RejectsMalformedPicturesWithTheirMessages) {
  const std::string six(6, '\x10');
  struct Case {
    std::string bytes;
    int max_value;
    std::string message;  // %s stands for the path
  };
  const std::vector<Case> cases = {
      {"", 65535, "%s: no data\n"},
      {"P5\n1 1\n65535\n" + six, 65535, "Invalid image format (must be 'P6')\n"},
      {"P6\n2\n", 65535, "Invalid image size (error loading '%s')\n"},
      {"P6\n0 1\n65535\n" + six, 65535, "Invalid image size (error loading '%s')\n"},
      {"P6\n-1 -1\n65535\n" + six, 65535, "Invalid image size (error loading '%s')\n"},
      {"P6\n1 1\n#late comment\n65535\n" + six, 65535,
       "Invalid rgb component (error loading '%s')\n"},
      {"P6\n1 1\n255\n" + six, 65535, "'%s' does not have 16-bits components\n"},
      {"P6\n1 1\n65535\n" + six, 255, "'%s' does not have 8-bits components\n"},
      {"P6\n2 1\n65535\n" + six + six.substr(1), 65535, "Error loading image '%s'\n"},
      // A blank after the maximum value: the samples up to their first line
      // end are skipped, so the area comes out short.
      {"P6\n1 1\n65535 " + six, 65535, "Error loading image '%s'\n"},
      // Sizes far beyond the file are refused before any allocation.
      {"P6\n2147483647 2147483647\n65535\n" + six, 65535, "Error loading image '%s'\n"},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.bytes);
    std::string expected = c.message;
    // Not every message names the file, so the path is filled in where the marker occurs.
    const auto at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, path);
    int x = 7, y = 7;
    unsigned char* data = nullptr;
    EXPECT_EQ(read_ppm_picture(path, c.max_value, x, y, data), expected) << c.bytes;
    // After a failure there is nothing for the caller to free.
    EXPECT_EQ(data, nullptr);
  }
  int x, y;
  unsigned char* data = nullptr;
  EXPECT_EQ(read_ppm_picture(dir_.file("none.ppm"), 65535, x, y, data),
            "Unable to open file '" + dir_.file("none.ppm") + "'\n");
  // Opening a directory for reading can succeed, so the failure is reported with the system's text
  // for it and not as an unopenable file.
  EXPECT_EQ(read_ppm_picture(dir_.path(), 65535, x, y, data), dir_.path() + ": Is a directory\n");
  // 8-bit pictures: one byte a sample.
  ASSERT_EQ(read_ppm_picture(write("P6\n2 1\n255\n" + six), 255, x, y, data), "");
  delete[] data;
}

TEST_F(PpmReader, ReadPPMEndsTheProgramWithStatusOne) {
  const std::string path = write("P6\n1 1\n255\n" + std::string(6, 'x'));
  // The pattern is matched against the child's error output; the anchors at both ends rule out any
  // further text.
  EXPECT_EXIT(readPPM(path.c_str(), dir_.path().c_str()), ::testing::ExitedWithCode(1),
              "^'" + path + "' does not have 16-bits components\n$");

  // On one console the message follows the caller's unfinished progress line.
  const std::string console = dir_.file("console.txt");
  // The redirection happens in the child process, so the test's own output is untouched. Both
  // streams end up in the file, which leaves the captured error output empty, hence the empty
  // pattern. The progress text has no line end and stays buffered, so it comes first in the file
  // just when it is flushed before the message is written. Status 3 tells a failed redirection
  // from the expected 1.
  EXPECT_EXIT(
      {
        if (std::freopen(console.c_str(), "w", stdout) == nullptr) std::_Exit(3);
        dup2(fileno(stdout), 2);
        std::fputs("Start reading the p.DNG File", stdout);
        readPPM(path.c_str(), dir_.path().c_str());
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file(console),
            "Start reading the p.DNG File'" + path + "' does not have 16-bits components\n");
}

}  // namespace

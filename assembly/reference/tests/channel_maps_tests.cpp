#include "assembly/reference/channel_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Two pixels whose three channels differ, so that a map reading the wrong
// channel shows. Samples as stored: the first byte is the PPM's high byte.
const std::vector<unsigned char> kPixels = {
    128, 0, 0,   1, 255, 0,    // red 128/0, green 0/1, blue 255/0
    0,   0, 255, 255, 64, 128  // red 0/0, green 255/255, blue 64/128
};

TEST(ChannelMaps, EachMapMeasuresItsOwnChannelByTheTruncatingDecode) {
  struct Case {
    void (*map)(const PPMImage*, BRTImage*);
    int channel;
  };
  const Case cases[] = {
      {CalculateBrightnessHDR_R<PPMImage>, 0},
      {CalculateBrightnessHDR_G<PPMImage>, 1},
      {CalculateBrightnessHDR_B<PPMImage>, 2}};
  std::vector<unsigned char> pixels = kPixels;
  const PPMImage img{2, 1, pixels.data()};
  for (const Case& c : cases) {
    std::vector<double> values(2, -1.0);
    BRTImage map{values.data()};
    c.map(&img, &map);
    for (int i = 0; i < 2; ++i) {
      const unsigned char* s = &kPixels[6 * i + 2 * c.channel];
      EXPECT_EQ(values[i], std::fabs(0.5 - sample_decode_trunc(s))) << "channel " << c.channel;
    }
  }
  // Bytes 128, 0: 128/255 in both decodes; bytes 0, 1: exactly 1/65280 when
  // truncated, against about 1.5379e-05 untruncated.
  std::vector<double> red(2), green(2);
  BRTImage red_map{red.data()}, green_map{green.data()};
  CalculateBrightnessHDR_R(&img, &red_map);
  CalculateBrightnessHDR_G(&img, &green_map);
  EXPECT_NEAR(red[0], 0.0019608, 1e-7);
  EXPECT_EQ(green[0], 0.5 - 1.0 / 65280);
}

TEST(ChannelMaps, NoPictureOrNoPixelsLeavesTheMapAlone) {
  std::vector<unsigned char> pixels = kPixels;
  const PPMImage pictures[] = {{0, 1, pixels.data()}, {2, 0, pixels.data()}, {-2, -1, pixels.data()}};
  std::vector<double> values(2, -1.0);
  BRTImage map{values.data()};
  CalculateBrightnessHDR_B(static_cast<const PPMImage*>(nullptr), &map);
  CalculateBrightnessHDR_B(static_cast<const PPMImage_eight*>(nullptr), &map);
  for (const PPMImage& img : pictures) CalculateBrightnessHDR_B(&img, &map);
  const PPMImage_eight empty{0, 3, pixels.data()};
  CalculateBrightnessHDR_R(&empty, &map);
  EXPECT_EQ(values, std::vector<double>(2, -1.0));
}

TEST(ChannelMaps, EightBitFormsMeasureByteOver255) {
  // Two pixels of three bytes: a white, a black and a near-mid-grey sample.
  std::vector<unsigned char> pixels = {255, 0, 128, 64, 200, 1};
  const PPMImage_eight img{2, 1, pixels.data()};
  struct Case {
    void (*map)(const PPMImage_eight*, BRTImage*);
    double want[2];
  };
  const Case cases[] = {
      {CalculateBrightnessHDR_R<PPMImage_eight>, {0.5, std::fabs(0.5 - 64 / 255.0)}},
      {CalculateBrightnessHDR_G<PPMImage_eight>, {0.5, std::fabs(0.5 - 200 / 255.0)}},
      {CalculateBrightnessHDR_B<PPMImage_eight>, {std::fabs(0.5 - 128 / 255.0), 0.5 - 1 / 255.0}},
  };
  for (const Case& c : cases) {
    std::vector<double> values(2, -1.0);
    BRTImage map{values.data()};
    c.map(&img, &map);
    EXPECT_EQ(values[0], c.want[0]);
    EXPECT_EQ(values[1], c.want[1]);
  }
}

}  // namespace

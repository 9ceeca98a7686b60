// An independent reader and writer agree with the codec: OpenCV's Radiance
// codec reads the pictures written here to exactly the values that
// rgbe2float(float2rgbe(x)) defines, and pictures OpenCV writes read here to
// the values OpenCV itself reads back.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "rgbe_test_util.h"
#include "testsupport/testsupport.h"

namespace {

// OpenCV recognises a Radiance picture only by a leading "#?" line, which the
// main writer leaves out; the response-curve writer's pictures have it.
TEST(OpenCV, ReadsWrittenPictures) {
  struct Case {
    int width, height;
    bool bottom_up;
  } cases[] = {{7, 4, false}, {37, 5, false}, {37, 5, true}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.bottom_up ? " hdr_write" : ""));
    const std::vector<float> pixels = test_picture(c.width, c.height, 17);
    const std::string path = dir.file("ours.hdr");
    if (c.bottom_up) {
      std::vector<IRRADIANCE> memory(c.width * c.height);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const float* p = &pixels[3 * (y * c.width + x)];
          memory[(c.height - 1 - y) * c.width + x] = {p[0], p[1], p[2]};
        }
      hdr_write(path.c_str(), HDR{c.width, c.height, memory.data()});
    } else {
      write_file(path, "#?RADIANCE\n" + encoded(pixels, c.width, c.height));
    }
    const cv::Mat read = cv::imread(path, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    ASSERT_FALSE(read.empty());
    ASSERT_EQ(read.type(), CV_32FC3);
    ASSERT_EQ(read.cols, c.width);
    ASSERT_EQ(read.rows, c.height);
    const std::vector<float> want = quantised(pixels);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const cv::Vec3f bgr = read.at<cv::Vec3f>(y, x);
        const float* rgb = &want[3 * (y * c.width + x)];
        ASSERT_EQ(bgr[2], rgb[0]) << x << "," << y;
        ASSERT_EQ(bgr[1], rgb[1]) << x << "," << y;
        ASSERT_EQ(bgr[0], rgb[2]) << x << "," << y;
      }
    }
  }
}

TEST(OpenCV, WrittenPicturesReadHere) {
  const int w = 41, h = 6;
  const std::vector<float> pixels = test_picture(w, h, 23);
  cv::Mat bgr(h, w, CV_32FC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float* p = &pixels[3 * (y * w + x)];
      bgr.at<cv::Vec3f>(y, x) = cv::Vec3f(p[2], p[1], p[0]);
    }
  TempDir dir;
  const std::string path = dir.file("opencv.hdr");
  ASSERT_TRUE(cv::imwrite(path, bgr));
  const cv::Mat back = cv::imread(path, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
  ASSERT_EQ(back.type(), CV_32FC3);

  FILE* fp = std::fopen(path.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  int rw = 0, rh = 0;
  std::vector<float> data;
  const Outcome o = with_stderr([&] {
    if (RGBE_ReadHeader(fp, &rw, &rh) != 0 || rw != w || rh != h) return -1;
    data.resize(3 * w * h);
    return RGBE_ReadPixels_RLE(fp, data.data(), w, h);
  });
  std::fclose(fp);
  ASSERT_EQ(o.rc, 0) << o.err;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Vec3f want = back.at<cv::Vec3f>(y, x);
      const float* got = &data[3 * (y * w + x)];
      ASSERT_EQ(got[0], want[2]) << x << "," << y;
      ASSERT_EQ(got[1], want[1]) << x << "," << y;
      ASSERT_EQ(got[2], want[0]) << x << "," << y;
    }
}

}  // namespace

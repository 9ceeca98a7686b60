/*
 * Checks the synthetic JPEG files from two sides: dcraw reads back the EXIF values, and OpenCV
 * decodes the pixels, whose patch means are compared with the response function. Both tests write
 * their files into a temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <map>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/numtext.h"
#include "testsupport/jpeg.h"
#include "testsupport/testsupport.h"

namespace {

// dcraw's listing lines by their key words (the words up to the first one that
// ends with ':'), each with the words after them joined by one blank.
std::map<std::string, std::string> listing_of(const std::string& dir, const std::string& file) {
  // dcraw ends with status 1 on a JPEG (it cannot decode it as raw); the
  // listing is complete all the same.
  const RunResult r = run_captured({bin_path("dcraw"), "-i", "-v", file}, dir);
  std::map<std::string, std::string> lines;
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t end = r.out.find('\n', pos);
    if (end == std::string::npos) end = r.out.size();
    const std::vector<std::string> words = split_string(r.out.substr(pos, end - pos));
    pos = end + 1;
    // "Full size: 96 x 64" splits into the key "Full size:" and the value "96 x 64". A line with
    // no colon becomes a key with an empty value.
    std::string key, value;
    size_t i = 0;
    while (i < words.size() && (key.empty() || key.back() != ':'))
      key += (key.empty() ? "" : " ") + words[i++];
    for (; i < words.size(); ++i) value += (value.empty() ? "" : " ") + words[i];
    if (!key.empty()) lines[key] = value;
  }
  return lines;
}

TEST(SyntheticJpeg, DcrawListsTheExifValues) {
  // The second case leaves the camera's levels and multipliers at zero, as the checks here compare
  // only its make and model.
  struct Case {
    SyntheticShot shot;
    SyntheticCamera camera;
    const char *shutter, *aperture, *iso, *focal, *camera_line;
  } cases[] = {
      {{1.0 / 60, 8, 100, 35}, {}, "1/60.0 sec", "f/8.0", "100", "35.0 mm", "Kerlo Synthetic S1"},
      {{2.0, 5.6, 400, 50},
       {"Acme", "Test Cam 2", 0, 0, {}, {}},
       "2.0 sec",
       "f/5.6",
       "400",
       "50.0 mm",
       "Acme Test Cam 2"},
  };
  TempDir dir;
  const SyntheticScene scene = standard_scene(96, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shutter);
    write_jpeg(dir.file("f.jpg"), scene, c.camera, c.shot);
    auto lines = listing_of(dir.path(), "f.jpg");
    EXPECT_EQ(lines["Shutter:"], c.shutter);
    EXPECT_EQ(lines["Aperture:"], c.aperture);
    EXPECT_EQ(lines["ISO speed:"], c.iso);
    EXPECT_EQ(lines["Focal length:"], c.focal);
    EXPECT_EQ(lines["Camera:"], c.camera_line);
    EXPECT_EQ(lines["Full size:"], "96 x 64");
  }
}

TEST(SyntheticJpeg, PixelsFollowTheResponse) {
  const SyntheticScene scene = standard_scene(128, 96);
  TempDir dir;
  const std::vector<SyntheticShot> shots = jpeg_bracket();
  const std::vector<std::string> names = write_jpeg_bracket(dir.path(), scene, {}, shots);
  // The loop below uses one index for names and shots, so the two lists must have the same length
  // and order.
  ASSERT_EQ(names.size(), 5u);
  for (size_t k = 0; k < names.size(); ++k) {
    const cv::Mat picture = cv::imread(dir.file(names[k]), cv::IMREAD_COLOR);
    ASSERT_EQ(picture.cols, 128);
    ASSERT_EQ(picture.rows, 96);
    for (const ScenePatch& p : scene.patches) {
      // Two pixels are left out at each edge, hence the 4 taken from width and height, because
      // JPEG compression smears the borders between patches.
      const cv::Scalar mean =
          cv::mean(picture(cv::Rect(p.x0 + 2, p.y0 + 2, p.x1 - p.x0 - 4, p.y1 - p.y0 - 4)));
      // For relative 10000 at 1/1000 s, f/8 and ISO 100 the exposure is 3.2 * 10000 * 0.001 / 64 =
      // 0.5, so 186 is expected; at 1/250 s it is 2.0 and clips to 255.
      const int want = jpeg_response(jpeg_exposure(shots[k], p.relative));
      // OpenCV orders channels blue, green, red, which does not matter here because the scene is
      // grey.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[c], want, 1.5) << names[k] << " " << p.label;
    }
  }
  EXPECT_EQ(jpeg_response(0.0), 0);
  EXPECT_EQ(jpeg_response(1.0), 255);
  EXPECT_EQ(jpeg_response(7.0), 255);
  EXPECT_EQ(jpeg_response(0.5), 186);  // 255 * 0.5^(1/2.2) = 186.0
}

}  // namespace

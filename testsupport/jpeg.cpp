/*
 * Makes JPEG pictures of a synthetic scene with the camera settings embedded as Exif data.
 * jpeg_bytes turns the scene value at each pixel into an exposure and then a grey level, encodes
 * the picture with OpenCV and splices in a segment holding exif_payload. The writers store those
 * bytes, one file per shot for a bracket.
 */
#include "testsupport/jpeg.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "testsupport/testsupport.h"
#include "testsupport/tiff.h"

// Clipping first keeps the result within 0..255 and pow away from negative numbers. An exposure of
// 0.5 gives 255 * 0.7297, rounded to 186.
int jpeg_response(double x) {
  const double clipped = std::min(std::max(x, 0.0), 1.0);
  return static_cast<int>(std::lround(255.0 * std::pow(clipped, 1.0 / 2.2)));
}

// At 1/64 s, f/8 and ISO 100 the factor is 1/4096, so with unit 1 a relative value of 4096 just
// reaches full white.
double jpeg_exposure(const SyntheticShot& shot, double relative, double unit) {
  return unit * relative * shot.exposure_time * (shot.iso / 100.0) /
         (shot.f_number * shot.f_number);
}

std::string exif_payload(const SyntheticCamera& camera, const SyntheticShot& shot) {
  using namespace tiff;
  std::string block = header();
  std::vector<Entry> settings = {
      rationals(33437, {shot.f_number}),                 // FNumber
      shorts(34855, {static_cast<uint32_t>(shot.iso)}),  // ISOSpeedRatings
      rationals(37386, {shot.focal_length}),             // FocalLength
  };
  if (shot.exposure_time > 0) settings.push_back(rationals(33434, {shot.exposure_time}));
  // The Exif directory goes in before IFD0, which stores its offset. Offsets count from the TIFF
  // header, so the "Exif" prefix is added afterwards, outside the block.
  const uint32_t exif = append_ifd(block, settings);
  const uint32_t ifd0 = append_ifd(block, {
      ascii(271, camera.make),   // Make
      ascii(272, camera.model),  // Model
      longs(34665, {exif}),      // Exif IFD
  });
  set32(block, 4, ifd0);
  std::string payload = "Exif";
  payload.append(2, '\0');
  return payload + block;
}

std::string jpeg_bytes(const SyntheticScene& scene, const SyntheticCamera& camera,
                       const SyntheticShot& shot, double unit, double picture_time) {
  // picture_time changes the brightness alone; the metadata still comes from shot, so a file can
  // state another time than its pixels show, or none.
  SyntheticShot seen = shot;
  if (picture_time > 0) seen.exposure_time = picture_time;
  cv::Mat picture(scene.height, scene.width, CV_8UC3);
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
      const auto v = static_cast<uchar>(
          jpeg_response(jpeg_exposure(seen, scene_relative(scene, x, y), unit)));
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(v, v, v);
    }
  }
  std::vector<uchar> encoded;
  if (!cv::imencode(".jpg", picture, encoded, {cv::IMWRITE_JPEG_QUALITY, 95}) ||
      encoded.size() < 2) {
    throw std::runtime_error("cannot encode the JPEG picture");
  }
  const std::string payload = exif_payload(camera, shot);
  // The segment length counts its own two bytes and the payload.
  const size_t length = payload.size() + 2;
  // The APP1 marker, then the length with its high byte first: a 300-byte payload gives 302,
  // stored as 0x01, 0x2E. Two bytes limit the payload to 65533.
  std::string segment = "\xff\xe1";
  segment.push_back(static_cast<char>(length >> 8));
  segment.push_back(static_cast<char>(length & 0xff));
  segment += payload;
  std::string file(encoded.begin(), encoded.end());
  file.insert(2, segment);  // after the start-of-image marker
  return file;
}

void write_jpeg(const std::string& path, const SyntheticScene& scene,
                const SyntheticCamera& camera, const SyntheticShot& shot, double unit,
                double picture_time) {
  write_file(path, jpeg_bytes(scene, camera, shot, unit, picture_time));
}

std::vector<SyntheticShot> jpeg_bracket() {
  std::vector<SyntheticShot> shots;
  // Nominal shutter speeds, about two stops apart but not exact powers of four: 250 to 60 is a
  // factor of 4.17, 15 to 4 is 3.75.
  for (double n : {1000.0, 250.0, 60.0, 15.0, 4.0}) {
    SyntheticShot s;
    s.exposure_time = 1.0 / n;
    shots.push_back(s);
  }
  return shots;
}

std::vector<std::string> write_jpeg_bracket(const std::string& dir, const SyntheticScene& scene,
                                            const SyntheticCamera& camera,
                                            const std::vector<SyntheticShot>& shots) {
  return write_shots(dir, "jpg", shots, [&](const std::string& path, const SyntheticShot& shot) {
    write_jpeg(path, scene, camera, shot);
  });
}

#include "testsupport/dng.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <stdexcept>

#include "support/numtext.h"
#include "testsupport/testsupport.h"
#include "testsupport/tiff.h"

namespace {

using namespace tiff;

// Linear sRGB to CIE XYZ (D65), the matrix that raw converters use to relate
// a DNG ColorMatrix to sRGB.
constexpr double kXyzFromSrgb[3][3] = {{0.412453, 0.357580, 0.180423},
                                       {0.212671, 0.715160, 0.072169},
                                       {0.019334, 0.119193, 0.950227}};

// Inverse of a 3x3 matrix (by cofactors).
void invert3(const double m[3][3], double out[3][3]) {
  double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      out[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
  }
}

int cfa_channel(int x, int y) {  // RGGB
  if (y % 2 == 0) return x % 2 == 0 ? 0 : 1;
  return x % 2 == 0 ? 1 : 2;
}

}  // namespace

SyntheticScene standard_scene(int width, int height) {
  if (width < 64 || height < 48 || width % 2 || height % 2) {
    throw std::invalid_argument("standard_scene: the size must be even and at least 64 by 48");
  }
  SyntheticScene s;
  s.width = width;
  s.height = height;
  // Relative 10000 at half of the raw range (64488 units) in the shortest
  // standard shot, t * ISO/100 / N^2 = 1/1024 / 64 = 1/65536.
  s.unit = 0.5 * (65000 - 512) * 65536.0 / 10000.0;
  s.background = 30;
  // Two rows of three patches in the upper two thirds, the gradient below,
  // all on a grid of 4 so that half-size pictures keep them whole; 4 pixels
  // of background around each.
  const char* labels[] = {"r1", "r10", "r100", "r1000", "r10000", "clip"};
  const double values[] = {1, 10, 100, 1000, 10000, kClippingRelative};
  const int cell_w = (width - 4) / 3 / 4 * 4;
  const int cell_h = (height * 2 / 3 - 4) / 2 / 4 * 4;
  for (int i = 0; i < 6; ++i) {
    int x0 = 4 + (i % 3) * cell_w, y0 = 4 + (i / 3) * cell_h;
    s.patches.push_back({labels[i], x0, y0, x0 + cell_w - 4, y0 + cell_h - 4, values[i]});
  }
  s.gradient_y0 = 4 + 2 * cell_h;
  s.gradient_y1 = (height - 4) / 4 * 4;
  s.gradient_low = 1;
  s.gradient_high = 10000;
  return s;
}

double scene_relative(const SyntheticScene& scene, int x, int y) {
  // One value per 2x2 CFA block.
  int bx = x / 2 * 2, by = y / 2 * 2;
  for (const ScenePatch& p : scene.patches) {
    if (bx >= p.x0 && bx < p.x1 && by >= p.y0 && by < p.y1) return p.relative;
  }
  if (by >= scene.gradient_y0 && by < scene.gradient_y1) {
    int blocks = scene.width / 2;
    double f = blocks > 1 ? static_cast<double>(bx / 2) / (blocks - 1) : 0.0;
    return scene.gradient_low * std::pow(scene.gradient_high / scene.gradient_low, f);
  }
  return scene.background;
}

const ScenePatch& scene_patch(const SyntheticScene& scene, const std::string& label) {
  for (const ScenePatch& p : scene.patches) {
    if (p.label == label) return p;
  }
  throw std::out_of_range("no scene patch " + label);
}

int synthetic_raw_value(const SyntheticScene& scene, const SyntheticCamera& camera,
                        const SyntheticShot& shot, double relative, int channel) {
  double neutral = camera.camera_multipliers[1] / camera.camera_multipliers[channel];
  double v = camera.black + scene.unit * relative * shot.exposure_time * (shot.iso / 100.0) /
                                (shot.f_number * shot.f_number) * neutral;
  if (v >= camera.white) return camera.white;
  return static_cast<int>(std::lround(v));
}

double expected_converted_value(const SyntheticScene& scene, const SyntheticCamera& camera,
                                const SyntheticShot& shot, double relative, int channel,
                                const std::array<double, 3>& multipliers) {
  double smallest = std::min({multipliers[0], multipliers[1], multipliers[2]});
  double raw = synthetic_raw_value(scene, camera, shot, relative, channel);
  double v = (raw - camera.black) / (camera.white - camera.black) * 65535.0 * multipliers[channel] / smallest;
  return std::min(v, 65535.0);
}

void write_dng(const std::string& path, const SyntheticScene& scene, const SyntheticCamera& camera,
               const SyntheticShot& shot) {
  const uint32_t w = static_cast<uint32_t>(scene.width), h = static_cast<uint32_t>(scene.height);
  std::string file = tiff::header();  // IFD0 offset set below

  // The CFA image first, right after the header.
  uint32_t strip = static_cast<uint32_t>(file.size());
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      int c = cfa_channel(static_cast<int>(x), static_cast<int>(y));
      put16(file, static_cast<uint32_t>(synthetic_raw_value(
                      scene, camera, shot, scene_relative(scene, static_cast<int>(x), static_cast<int>(y)), c)));
    }
  }

  uint32_t exif = append_ifd(file, {
      rationals(33434, {shot.exposure_time}),  // ExposureTime
      rationals(33437, {shot.f_number}),       // FNumber
      shorts(34855, {static_cast<uint32_t>(shot.iso)}),  // ISOSpeedRatings
      ascii(36867, "2024:05:01 12:00:00"),     // DateTimeOriginal
      rationals(37386, {shot.focal_length}),   // FocalLength
  });

  // ColorMatrix1 (XYZ to camera) = diag(1 / daylight multiplier) * (sRGB from
  // XYZ): the camera's channels are sRGB's, each scaled so that a converter
  // derives exactly the daylight multipliers from it.
  double srgb_from_xyz[3][3];
  invert3(kXyzFromSrgb, srgb_from_xyz);
  std::vector<double> color_matrix;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) color_matrix.push_back(srgb_from_xyz[i][j] / camera.daylight_multipliers[i]);
  }
  std::vector<double> neutral;
  for (int c = 0; c < 3; ++c) neutral.push_back(camera.camera_multipliers[1] / camera.camera_multipliers[c]);

  uint32_t ifd0 = append_ifd(file, {
      longs(254, {0}),                 // NewSubFileType: the main image
      longs(256, {w}),                 // ImageWidth
      longs(257, {h}),                 // ImageLength
      shorts(258, {16}),               // BitsPerSample
      shorts(259, {1}),                // Compression: none
      shorts(262, {32803}),            // PhotometricInterpretation: CFA
      ascii(271, camera.make),         // Make
      ascii(272, camera.model),        // Model
      longs(273, {strip}),             // StripOffsets
      shorts(274, {1}),                // Orientation: normal
      shorts(277, {1}),                // SamplesPerPixel
      longs(278, {h}),                 // RowsPerStrip
      longs(279, {w * h * 2}),         // StripByteCounts
      shorts(284, {1}),                // PlanarConfiguration: chunky
      shorts(33421, {2, 2}),           // CFARepeatPatternDim
      bytes(33422, {0, 1, 1, 2}),      // CFAPattern: RGGB
      longs(34665, {exif}),            // Exif IFD
      bytes(50706, {1, 4, 0, 0}),      // DNGVersion
      bytes(50707, {1, 1, 0, 0}),      // DNGBackwardVersion
      ascii(50708, camera.make + " " + camera.model),  // UniqueCameraModel
      longs(50714, {static_cast<uint32_t>(camera.black)}),  // BlackLevel
      longs(50717, {static_cast<uint32_t>(camera.white)}),  // WhiteLevel
      srationals(50721, color_matrix),  // ColorMatrix1
      rationals(50728, neutral),        // AsShotNeutral
      shorts(50778, {21}),              // CalibrationIlluminant1: D65
  });
  set32(file, 4, ifd0);

  write_file(path, file);
}

std::vector<SyntheticShot> standard_bracket(int count) {
  std::vector<SyntheticShot> shots;
  for (int k = 0; k < count; ++k) {
    SyntheticShot s;
    s.exposure_time = std::ldexp(1.0, 2 * k - 10);  // 1/1024 * 4^k
    shots.push_back(s);
  }
  return shots;
}

std::vector<std::string> write_shots(
    const std::string& dir, const std::string& extension, const std::vector<SyntheticShot>& shots,
    const std::function<void(const std::string&, const SyntheticShot&)>& write) {
  std::vector<std::string> names;
  std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (size_t i = 0; i < shots.size(); ++i) {
    std::string name = "shot" + intToString(static_cast<int>(i) + 1) + "." + extension;
    write(folder + name, shots[i]);
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> write_bracket(const std::string& dir, const SyntheticScene& scene,
                                       const SyntheticCamera& camera,
                                       const std::vector<SyntheticShot>& shots) {
  return write_shots(dir, "dng", shots, [&](const std::string& path, const SyntheticShot& shot) {
    write_dng(path, scene, camera, shot);
  });
}

// A bracket of 24-bit BMP exposures made from a known scene and a known
// response curve (the sRGB curve: a linear toe, then a 1/2.4 power), for
// tests that the curve and the radiances come back.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "respcurve/tests/bmp_fixture.h"

namespace respcurve {

// Pixel value of exposure X (radiance times time, 1 the clipping point).
inline double srgb_encode(double x) {
  return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}
inline double srgb_decode(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
inline uint8_t respond(double x) {
  return static_cast<uint8_t>(std::lround(255 * srgb_encode(std::min(std::max(x, 0.0), 1.0))));
}
// ln X of the exposure whose value is exactly z: the curve the recovery must
// find, up to its constant.
inline double true_log_response(int z) { return std::log(srgb_decode(z / 255.0)); }

struct BracketScene {
  int width = 96;
  int height = 64;
  // Shortest first; no value of the textured part saturates below the longest.
  std::vector<double> times = {0.2, 0.5, 1.0};
  // The textured part: every pixel its own value, spread evenly over the
  // pixel values 0 .. 255 * top[c] of the longest exposure, per channel (blue,
  // green, red); above 1 a few samples clip at 255. Evenly spread values, not
  // radiances, give every pixel value its share of samples.
  double top[3] = {1.02, 1.02, 1.02};
  // Flat patches in the stored rows from patch_row up, which no sample
  // position reaches (they lie above 0.8 of the height): patch k covers
  // columns 16k .. 16k + 11 and has radiance patch[k] in every channel,
  // inside the range that no exposure clips.
  int patch_row = 52;
  std::vector<double> patch = {0.05, 0.12, 0.3, 0.8};
};

inline double scene_radiance(const BracketScene& s, int x, int y, int channel) {
  if (y >= s.patch_row && x % 16 < 12 && x / 16 < static_cast<int>(s.patch.size()))
    return s.patch[x / 16];
  // A fixed hash of the position and channel.
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(channel) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  const double u = (h & 0xffffff) / 16777216.0;
  return srgb_decode(u * s.top[channel]) / s.times.back();
}

inline std::vector<BmpFixture> make_bracket(const BracketScene& s) {
  std::vector<BmpFixture> frames;
  for (double t : s.times) {
    BmpFixture f;
    f.width = s.width;
    f.height = s.height;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        for (int c = 0; c < 3; ++c) f.bgr.push_back(respond(scene_radiance(s, x, y, c) * t));
    frames.push_back(f);
  }
  return frames;
}

}  // namespace respcurve

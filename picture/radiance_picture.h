// Radiance pictures in memory as float triples, and the checked loader that
// the picture tools and the tests share. The loader returns what went wrong
// as a value: each caller words its own message and keeps its own limit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Float triples R, G, B, top row (first scanline) first.
struct RadiancePicture {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;  // width * height * 3
  float at(int x, int y, int channel) const { return pixels[(static_cast<size_t>(y) * width + x) * 3 + channel]; }
};

// What stopped a picture from being checked or loaded, in the order checked.
enum class RadianceFault {
  none,
  cannot_open,        // error_number holds the reason
  bad_header,
  size_not_positive,
  size_too_large,     // more pixels than the caller's limit
  length_unknown,     // the file's length cannot be measured; error_number holds the reason
  too_short,          // fewer bytes left than the pixels need at least
  bad_pixels,
};

struct RadianceCheck {
  RadianceFault fault = RadianceFault::none;
  int error_number = 0;
  int width = 0;
  int height = 0;
  int64_t least_bytes = 0;    // RGBE_LeastPixelBytes(width, height), once the size is plausible
  int64_t bytes_present = 0;  // bytes from the pixels' start to the end of the file
  bool ok() const { return fault == RadianceFault::none; }
};

// Checks a picture size for pixels that start at f's position, before
// anything is allocated: both sides positive, at most max_pixels pixels, and
// no more than the rest of the file can hold.
RadianceCheck check_radiance_size(FILE* f, int width, int height, int64_t max_pixels);

// Opens path, reads the header, checks the size (a file whose length cannot
// be measured is read all the same: the pixel reader's own checks stop it at
// its end), and reads the pixels into *picture.
RadianceCheck load_radiance(const std::string& path, int64_t max_pixels, RadiancePicture* picture);

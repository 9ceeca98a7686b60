/*
 * Loads a picture in stages, header, size check, pixels, and stops at the first that fails. The
 * size check measures from the stream's position, so it must follow the header read. *picture is
 * untouched until that check has passed; after bad_pixels it has the new size but incomplete
 * pixels.
 */
#include "picture/radiance_picture.h"

#include <cerrno>

#include "picture/rgbe.h"
#include "support/files.h"
#include "support/platform.h"

RadianceCheck check_radiance_size(FILE* f, int width, int height, int64_t max_pixels) {
  RadianceCheck check;
  check.width = width;
  check.height = height;
  if (width <= 0 || height <= 0) {
    check.fault = RadianceFault::size_not_positive;
  } else if (static_cast<int64_t>(width) * height > max_pixels) {
    check.fault = RadianceFault::size_too_large;
  } else {
    check.bytes_present = bytes_left(f);
    // Taken at once, before another call can change errno.
    check.error_number = check.bytes_present < 0 ? errno : 0;
    check.least_bytes = RGBE_LeastPixelBytes(width, height);
    if (check.bytes_present < 0) {
      check.fault = RadianceFault::length_unknown;
    } else if (check.bytes_present < check.least_bytes) {
      check.fault = RadianceFault::too_short;
    }
  }
  return check;
}

RadianceCheck load_radiance(const std::string& path, int64_t max_pixels, RadiancePicture* picture) {
  RadianceCheck check;
  UniqueFile f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    check.error_number = errno;
    check.fault = RadianceFault::cannot_open;
    return check;
  }
  int width = 0, height = 0;
  if (RGBE_ReadHeader(f.get(), &width, &height) != 0) {
    check.fault = RadianceFault::bad_header;
    return check;
  }
  check = check_radiance_size(f.get(), width, height, max_pixels);
  // Only this fault is dropped; error_number keeps its value although ok() is now true.
  if (check.fault == RadianceFault::length_unknown) check.fault = RadianceFault::none;
  if (!check.ok()) return check;
  picture->width = width;
  picture->height = height;
  // Widening before multiplying keeps the count from overflowing int.
  picture->pixels.assign(static_cast<size_t>(width) * height * 3, 0.0f);
  if (RGBE_ReadPixels_RLE(f.get(), picture->pixels.data(), width, height) != 0) {
    check.fault = RadianceFault::bad_pixels;
  }
  return check;
}

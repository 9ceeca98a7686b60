// Reading pictures back in tests: Radiance pictures through picture/, 16-bit
// binary PPM pictures, and their digests (size, per-channel minimum, maximum
// and mean), compared with tolerances rather than golden files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/radiance_picture.h"

// Reads through load_radiance (at most 2^26 pixels); throws
// std::runtime_error naming the file when it cannot be read whole.
RadiancePicture read_radiance(const std::string& path);

// Writes through RGBE_WriteHeader and RGBE_WritePixels_RLE; throws on failure.
void write_radiance(const std::string& path, const RadiancePicture& picture);

// Writes the header text (its lines up to and including the empty line that
// ends it), the size line "-Y H +X W" and the pixels, flat or run-length
// encoded; throws on failure.
void write_radiance_with_header(const std::string& path, const std::string& header,
                                const RadiancePicture& picture, bool flat);

// Header lines in the orders other tools write them: some before the format
// line and some after it, up to the empty line.
struct RadianceHeaderOrder {
  const char* name;
  std::string before;  // lines before "FORMAT=32-bit_rle_rgbe\n"
  std::string after;   // lines after it, before the empty line
  std::string header() const;
  std::string moved_before() const;  // the same lines, all before the format line
};
std::vector<RadianceHeaderOrder> radiance_header_orders();

// A 16 by 2 picture in Radiance's old run-length form, which has no scanline
// markers: each scanline is four pixels, then the run code 1, 1, 1, 12 that
// repeats the fourth. 40 pixel bytes, enough for a length check that assumes
// encoded scanlines, too few for flat pixels.
std::string old_style_radiance_bytes();

// The bytes of a whole 1 x 1 Radiance picture, for fake picture tools to print.
std::string token_radiance_bytes();

// A picture of one colour.
RadiancePicture flat_radiance(int width, int height, float r, float g, float b);

struct PictureDigest {
  int width = 0;
  int height = 0;
  std::array<double, 3> min{}, max{}, mean{};
};

// Digest of the whole picture, or of the rectangle [x0, x1) by [y0, y1).
PictureDigest digest(const RadiancePicture& picture);
PictureDigest digest(const RadiancePicture& picture, int x0, int y0, int x1, int y1);
PictureDigest digest_file(const std::string& path);  // read_radiance, then digest

// One line, e.g. "96x64 R 0.1..2 mean 1.2 G ...", for failure messages.
std::string describe(const PictureDigest& d);

// A 16-bit binary P6 picture: samples R, G, B as numbers 0..65535 (the file
// stores the most significant byte first), top row first.
struct Ppm16 {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> samples;  // width * height * 3
  uint16_t at(int x, int y, int channel) const { return samples[(static_cast<size_t>(y) * width + x) * 3 + channel]; }
};

// Reads "P6\n<W> <H>\n65535\n" and the samples; throws std::runtime_error
// naming the file on any other form or a short file.
Ppm16 read_ppm16(const std::string& path);

// The file's bytes in exactly dcraw's form ("P6\n<W> <H>\n65535\n", samples
// most significant byte first).
std::string ppm16_bytes(const Ppm16& picture);
void write_ppm16(const std::string& path, const Ppm16& picture);
Ppm16 flat_ppm16(int width, int height, uint16_t r, uint16_t g, uint16_t b);

// Mean of each channel over the rectangle [x0, x1) by [y0, y1).
std::array<double, 3> region_mean(const Ppm16& picture, int x0, int y0, int x1, int y1);

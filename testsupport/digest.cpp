/*
 * Gives the tests pictures to feed in and ways to judge what comes out. Radiance and 16-bit PPM
 * files are read into memory or written from it, and small flat pictures and special header forms
 * are built here. Results are reduced to a size with minimum, maximum and mean per channel, over
 * the whole picture or a rectangle. Reading and writing problems are thrown as runtime_error with
 * the path in the text.
 */
#include "testsupport/digest.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "picture/rgbe.h"
#include "support/files.h"
#include "support/numtext.h"
#include "testsupport/testsupport.h"

RadiancePicture read_radiance(const std::string& path) {
  RadiancePicture p;
  // length_unknown is accepted like none and the picture returned; the faults that break out of
  // the switch share the throw at the end.
  switch (load_radiance(path, int64_t{1} << 26, &p).fault) {
    case RadianceFault::none:
    case RadianceFault::length_unknown:
      return p;
    case RadianceFault::cannot_open:
      throw std::runtime_error("cannot open " + path);
    case RadianceFault::bad_header:
      throw std::runtime_error("bad header in " + path);
    case RadianceFault::size_not_positive:
    case RadianceFault::size_too_large:
      throw std::runtime_error("implausible size in " + path);
    case RadianceFault::too_short:
    case RadianceFault::bad_pixels:
      break;
  }
  throw std::runtime_error("bad pixels in " + path);
}

void write_radiance(const std::string& path, const RadiancePicture& picture) {
  UniqueFile f(std::fopen(path.c_str(), "wb"));
  if (!f) throw std::runtime_error("cannot create " + path);
  // The conditions run left to right. When a write fails, release is not reached and the
  // UniqueFile closes the stream; otherwise fclose is checked, since buffered data may fail to
  // reach the disk only then.
  if (RGBE_WriteHeader(f.get(), picture.width, picture.height) != 0 ||
      RGBE_WritePixels_RLE(f.get(), picture.pixels.data(), picture.width, picture.height) != 0 ||
      std::fclose(f.release()) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
}

void write_radiance_with_header(const std::string& path, const std::string& header,
                                const RadiancePicture& picture, bool flat) {
  UniqueFile f(std::fopen(path.c_str(), "wb"));
  if (!f) throw std::runtime_error("cannot create " + path);
  // The size line follows the caller's header directly, so that header must already end with its
  // blank line. Height comes first: 2 rows of 16 give "-Y 2 +X 16".
  const std::string size = "-Y " + intToString(picture.height) + " +X " + intToString(picture.width) + "\n";
  if (std::fputs((header + size).c_str(), f.get()) < 0 ||
      (flat ? RGBE_WritePixels(f.get(), picture.pixels.data(), picture.width * picture.height)
            : RGBE_WritePixels_RLE(f.get(), picture.pixels.data(), picture.width, picture.height)) != 0 ||
      std::fclose(f.release()) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
}

namespace {
const std::string kFormatLine = "FORMAT=32-bit_rle_rgbe\n";
}  // namespace

// header() puts the format line between the two groups and moved_before() puts it last. Both hold
// the same lines and end with the blank line that closes the header, so a test can compare the two
// orders.
std::string RadianceHeaderOrder::header() const { return before + kFormatLine + after + "\n"; }
std::string RadianceHeaderOrder::moved_before() const { return before + after + kFormatLine + "\n"; }

// Each entry holds a label, the lines before the format line and the lines after it. Every line
// carries its own line feed, because the parts are joined without one.
std::vector<RadianceHeaderOrder> radiance_header_orders() {
  return {
      {"comment after the format line", "#?RADIANCE\n", "# Made with an image editor\n"},
      {"exposure after the format line", "#?RGBE\n", "EXPOSURE=          1.0000000000000\n"},
      {"gamma and primaries after the format line", "#?RADIANCE\n",
       "GAMMA=1\nPRIMARIES=0.640 0.330 0.300 0.600 0.150 0.060 0.3127 0.3290\n"},
      {"lines on both sides", "#?RADIANCE\n# written by an HDR toolbox\nSOFTWARE=toolbox 2.1\n",
       "EXPOSURE=0.5\nGAMMA=2.2\n# end of header\n"},
      {"format line first", "", "EXPOSURE=1\n"},
  };
}

std::string old_style_radiance_bytes() {
  std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 16\n";
  // The casts are needed because values above 127 do not fit a signed char, and a braced list
  // rejects such a narrowing.
  const std::string row = {
      char(128), 64, 32, char(129), 64, char(128), 32, char(129), 32, 64, char(128), char(129),
      char(200), char(200), char(200), char(130), 1, 1, 1, 12,
  };
  // The same row is appended twice, to match the height of 2 in the size line.
  return bytes + row + row;
}

RadiancePicture flat_radiance(int width, int height, float r, float g, float b) {
  RadiancePicture p;
  p.width = width;
  p.height = height;
  // One r, g, b triple per pixel: 2 x 3 pixels give 18 floats.
  for (int i = 0; i < width * height; ++i) p.pixels.insert(p.pixels.end(), {r, g, b});
  return p;
}

// x1 and y1 are exclusive: 0, 0, 2, 1 covers two pixels of the first row. The rectangle is not
// clipped to the picture here, so the caller must keep it inside.
PictureDigest digest(const RadiancePicture& picture, int x0, int y0, int x1, int y1) {
  PictureDigest d;
  d.width = x1 - x0;
  d.height = y1 - y0;
  // Starting from the infinities lets the first sample replace both limits. An empty rectangle
  // leaves them as they are and gets a mean of 0.
  d.min.fill(std::numeric_limits<double>::infinity());
  d.max.fill(-std::numeric_limits<double>::infinity());
  std::array<double, 3> sum{};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      for (int c = 0; c < 3; ++c) {
        double v = picture.at(x, y, c);
        // A NaN sample fails both comparisons and leaves the limits alone, but it turns the sum
        // and so the mean into NaN.
        d.min[c] = std::min(d.min[c], v);
        d.max[c] = std::max(d.max[c], v);
        sum[c] += v;
      }
    }
  }
  // The cast comes before the product, so a large area cannot overflow int.
  double n = static_cast<double>(d.width) * d.height;
  for (int c = 0; c < 3; ++c) d.mean[c] = n > 0 ? sum[c] / n : 0.0;
  return d;
}

PictureDigest digest(const RadiancePicture& picture) {
  return digest(picture, 0, 0, picture.width, picture.height);
}

PictureDigest digest_file(const std::string& path) { return digest(read_radiance(path)); }

// Numbers are cut to six significant digits, so two digests that differ slightly can give the same
// text.
std::string describe(const PictureDigest& d) {
  std::string text = intToString(d.width) + "x" + intToString(d.height);
  const char* names = "RGB";
  for (int c = 0; c < 3; ++c) {
    text += std::string(" ") + names[c] + " " + doubleToString(d.min[c]) + ".." + doubleToString(d.max[c]) +
            " mean " + doubleToString(d.mean[c]);
  }
  return text;
}

Ppm16 read_ppm16(const std::string& path) {
  std::string bytes = read_file(path);
  // "P6\n<W> <H>\n65535\n": the form dcraw writes.
  size_t line1 = bytes.find('\n');
  // A missing line feed passes npos on to line3, so the one test of line3 below covers all three
  // and runs before line2 is used.
  size_t line2 = line1 == std::string::npos ? line1 : bytes.find('\n', line1 + 1);
  size_t line3 = line2 == std::string::npos ? line2 : bytes.find('\n', line2 + 1);
  if (bytes.compare(0, 3, "P6\n") != 0 || line3 == std::string::npos ||
      bytes.substr(line2 + 1, line3 - line2 - 1) != "65535") {
    throw std::runtime_error("not a 16-bit P6 picture: " + path);
  }
  std::vector<std::string> size = split_string(bytes.substr(line1 + 1, line2 - line1 - 1));
  Ppm16 p;
  // The sizes are assigned inside the condition, and only once there are exactly two words. Text
  // that is not a number reads as 0 and is refused with zero and negative sizes.
  if (size.size() != 2 || (p.width = string_to_int(size[0])) <= 0 || (p.height = string_to_int(size[1])) <= 0) {
    throw std::runtime_error("bad size line in " + path);
  }
  size_t count = static_cast<size_t>(p.width) * p.height * 3;
  // Two bytes per sample: 2 x 3 pixels need 18 samples and 36 bytes. Surplus bytes are refused as
  // well as missing ones.
  if (bytes.size() - (line3 + 1) != count * 2) {
    throw std::runtime_error("sample area of " + path + " is not " + intToString(p.width) + " x " +
                             intToString(p.height) + " pixels");
  }
  p.samples.resize(count);
  // Plain char may be signed, and a negative byte would spoil the combined value below.
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data()) + line3 + 1;
  // The high byte comes first: 0x12, 0x34 gives 0x1234 = 4660.
  for (size_t i = 0; i < count; ++i) p.samples[i] = static_cast<uint16_t>(s[2 * i] << 8 | s[2 * i + 1]);
  return p;
}

// Writes the header form and byte order that read_ppm16 expects, so a picture with matching size
// and sample count reads back unchanged.
std::string ppm16_bytes(const Ppm16& picture) {
  std::string bytes = "P6\n" + intToString(picture.width) + " " + intToString(picture.height) + "\n65535\n";
  for (uint16_t v : picture.samples) {
    bytes.push_back(static_cast<char>(v >> 8));
    bytes.push_back(static_cast<char>(v & 0xff));
  }
  return bytes;
}

void write_ppm16(const std::string& path, const Ppm16& picture) { write_file(path, ppm16_bytes(picture)); }

Ppm16 flat_ppm16(int width, int height, uint16_t r, uint16_t g, uint16_t b) {
  Ppm16 p;
  p.width = width;
  p.height = height;
  for (int i = 0; i < width * height; ++i) p.samples.insert(p.samples.end(), {r, g, b});
  return p;
}

// Uses the same exclusive upper bounds as digest, on the 0 to 65535 scale of the samples; an empty
// rectangle gives 0 for each channel.
std::array<double, 3> region_mean(const Ppm16& picture, int x0, int y0, int x1, int y1) {
  std::array<double, 3> sum{};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      for (int c = 0; c < 3; ++c) sum[c] += picture.at(x, y, c);
    }
  }
  double n = static_cast<double>(x1 - x0) * (y1 - y0);
  for (double& s : sum) s = n > 0 ? s / n : 0.0;
  return sum;
}

// The header starts directly with the FORMAT line, without a "#?" line before it.
std::string token_radiance_bytes() {
  // One flat pixel (widths below 8 are never run-length encoded): 0.5 grey.
  return std::string("FORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n") + std::string("\x80\x80\x80\x80", 4);
}

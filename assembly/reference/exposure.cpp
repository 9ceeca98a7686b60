#include "assembly/reference/exposure.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "support/platform.h"

namespace {

template <typename Decode>
void fill_map(const unsigned char* pixels, int64_t count, int sample_bytes, Decode decode,
              BrightnessOf what, double* map) {
  const int stride = 3 * sample_bytes;
  const unsigned char* p = pixels;
  switch (what) {
    case BrightnessOf::Luminance:
      for (int64_t i = 0; i < count; ++i, p += stride) {
        const double r = decode(p), g = decode(p + sample_bytes), b = decode(p + 2 * sample_bytes);
        map[i] = std::fabs(0.5 - ((0.265 * r + 0.67 * g) + 0.065 * b));
      }
      break;
    case BrightnessOf::Red:
    case BrightnessOf::Green:
    case BrightnessOf::Blue: {
      const int channel = what == BrightnessOf::Red ? 0 : what == BrightnessOf::Green ? 1 : 2;
      p += channel * sample_bytes;
      for (int64_t i = 0; i < count; ++i, p += stride) map[i] = std::fabs(0.5 - decode(p));
      break;
    }
  }
}

// Reads a decimal integer as "%d" does: white space skipped, an optional sign,
// at least one digit. Fails on no digits or a value outside 32 bits.
bool read_decimal(FILE* f, int& value) {
  int c = std::getc(f);
  while (c != EOF && std::isspace(c)) c = std::getc(f);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(f);
  }
  if (c == EOF || !std::isdigit(c)) {
    if (c != EOF) std::ungetc(c, f);
    return false;
  }
  long long v = 0;
  bool overflow = false;
  while (c != EOF && std::isdigit(c)) {
    v = v * 10 + (c - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) {
      overflow = true;
      v = static_cast<long long>(INT_MAX) + 1;
    }
    c = std::getc(f);
  }
  if (c != EOF) std::ungetc(c, f);
  if (negative) v = -v;
  if (overflow || v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

void skip_line(FILE* f) {
  int c;
  while ((c = std::getc(f)) != EOF && c != '\n') {
  }
}

std::string quoted(const char* format, const std::string& filename) {
  const int n = std::snprintf(nullptr, 0, format, filename.c_str());
  std::string text(static_cast<size_t>(n), '\0');
  std::snprintf(&text[0], text.size() + 1, format, filename.c_str());
  return text;
}

// Reads the header and samples; the file is open and closed by the caller.
std::string read_from(FILE* f, const std::string& filename, int max_value, int& x, int& y,
                      unsigned char*& data) {
  // The first line, at most 15 characters of it; a longer first line leaves
  // its rest for the reads below.
  char magic[16];
  errno = 0;
  if (std::fgets(magic, sizeof magic, f) == nullptr) {
    const char* reason = std::ferror(f) && errno != 0 ? std::strerror(errno) : "no data";
    return filename + ": " + reason + "\n";
  }
  if (magic[0] != 'P' || magic[1] != '6') return "Invalid image format (must be 'P6')\n";

  // Comment lines directly after the first line.
  int c = std::getc(f);
  while (c == '#') {
    skip_line(f);
    c = std::getc(f);
  }
  if (c != EOF) std::ungetc(c, f);

  int w = 0, h = 0;
  if (!read_decimal(f, w) || !read_decimal(f, h) || w <= 0 || h <= 0) {
    return quoted("Invalid image size (error loading '%s')\n", filename);
  }
  int max = 0;
  if (!read_decimal(f, max))
    return quoted("Invalid rgb component (error loading '%s')\n", filename);
  if (max != max_value) {
    return quoted(max_value == 65535 ? "'%s' does not have 16-bits components\n"
                                     : "'%s' does not have 8-bits components\n",
                  filename);
  }
  skip_line(f);

  const int pixel_bytes = max_value > 255 ? 6 : 3;
  const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  // The samples must be in the file before room is made for them.
  const int64_t left = bytes_left(f);
  if (left >= 0 && pixels > static_cast<uint64_t>(left) / pixel_bytes) {
    return quoted("Error loading image '%s'\n", filename);
  }
  if (pixels > SIZE_MAX / pixel_bytes) return "Unable to allocate memory\n";
  const size_t row = static_cast<size_t>(w) * pixel_bytes;
  unsigned char* samples = new (std::nothrow) unsigned char[row * static_cast<size_t>(h)];
  if (samples == nullptr) return "Unable to allocate memory\n";
  if (std::fread(samples, row, static_cast<size_t>(h), f) != static_cast<size_t>(h)) {
    delete[] samples;
    return quoted("Error loading image '%s'\n", filename);
  }
  x = w;
  y = h;
  data = samples;
  return "";
}

}  // namespace

void fill_brightness_map(const unsigned char* pixels, int64_t count, int sample_bytes,
                         SampleDecode decode, BrightnessOf what, double* map) {
  // Large 16-bit pictures look every stored value up in a table of the
  // decode's own results: the same bits in a fraction of the time.
  if (sample_bytes == 2 && count >= 65536) {
    std::vector<double> table(65536);
    unsigned char s[2];
    for (int m = 0; m < 65536; ++m) {
      s[0] = static_cast<unsigned char>(m & 255);
      s[1] = static_cast<unsigned char>(m >> 8);
      table[m] = decode(s);
    }
    const double* t = table.data();
    fill_map(
        pixels, count, 2, [t](const unsigned char* v) { return t[v[0] | (v[1] << 8)]; }, what,
        map);
    return;
  }
  // The common decodes get loops of their own, so that the decode is inlined.
  if (decode == &sample_decode_trunc) {
    fill_map(
        pixels, count, sample_bytes, [](const unsigned char* s) { return sample_decode_trunc(s); },
        what, map);
  } else if (decode == &sample_decode_eight) {
    fill_map(
        pixels, count, sample_bytes, [](const unsigned char* s) { return sample_decode_eight(s); },
        what, map);
  } else {
    fill_map(pixels, count, sample_bytes, decode, what, map);
  }
}

namespace {

// Makes Current_Dir current and reads a picture of max_value into a new
// record; any failure is reported and ends the program with status 1.
template <typename Picture>
Picture* read_or_end(const char* filename, const char* Current_Dir, const char* program,
                     int max_value) {
  enter_directory(Current_Dir, program);
  Picture* img = new (std::nothrow) Picture{0, 0, nullptr};
  std::string message = img == nullptr
                            ? "Unable to allocate memory\n"
                            : read_ppm_picture(filename, max_value, img->x, img->y, img->data);
  if (!message.empty()) {
    // The caller's unfinished progress line comes first on a shared console.
    std::fflush(stdout);
    std::fputs(message.c_str(), stderr);
    std::exit(1);
  }
  return img;
}

template <typename Picture>
void release(Picture* img) {
  if (img == nullptr) return;
  delete[] img->data;
  img->data = nullptr;
}

}  // namespace

void CalculateBrightnessHDR(const PPMImage* img, BRTImage* img_hdr, SampleDecode decode) {
  picture_brightness_map(img, 2, decode, BrightnessOf::Luminance, img_hdr);
}

void CalculateBrightnessHDR_eight(const PPMImage_eight* img, BRTImage* img_hdr) {
  picture_brightness_map(img, 1, &sample_decode_eight, BrightnessOf::Luminance, img_hdr);
}

std::string read_ppm_picture(const std::string& filename, int max_value, int& x, int& y,
                             unsigned char*& data, const std::string& shown) {
  const std::string& named = shown.empty() ? filename : shown;
  FILE* f = std::fopen(filename.c_str(), "rb");
  if (f == nullptr) return quoted("Unable to open file '%s'\n", named);
  const std::string message = read_from(f, named, max_value, x, y, data);
  std::fclose(f);
  return message;
}

PPMImage* readPPM(const char* filename, const char* Current_Dir, const char* program) {
  return read_or_end<PPMImage>(filename, Current_Dir, program, 65535);
}

PPMImage_eight* readPPM_eight(const char* filename, const char* Current_Dir, const char* program) {
  return read_or_end<PPMImage_eight>(filename, Current_Dir, program, 255);
}

void release_picture(PPMImage* img) { release(img); }
void release_picture(PPMImage_eight* img) { release(img); }

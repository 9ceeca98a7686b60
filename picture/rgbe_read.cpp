// Radiance RGBE reader: header lines, flat pixels and run-length encoded
// scanlines. Every read is checked, and every packet is checked against the
// room left in its plane before a byte is stored.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picture/rgbe.h"
#include "picture/rgbe_internal.h"

namespace {

// Header lines are read through a buffer of this size; longer lines come in
// pieces that count as lines of their own.
constexpr int kLineBuffer = 512;
// Pixels read per flat read call.
constexpr int kFlatChunk = 4096;

// 2^(E - 136) for every exponent byte E (0 for E = 0), as the bits of a
// single-precision float: normal from E = 10 up, subnormal below.
struct ExponentTable {
  uint32_t bits[256];
  constexpr ExponentTable() : bits() {
    for (int e = 1; e < 256; ++e) bits[e] = e >= 10 ? uint32_t(e - 9) << 23 : uint32_t(1) << (e + 13);
  }
};
constexpr ExponentTable kExponents;

inline float exponent_scale(unsigned char e) {
  float f;
  std::memcpy(&f, &kExponents.bits[e], sizeof f);
  return f;
}

// Reports a failed or short read. At the end of the file errno says nothing,
// so it is cleared and the report gives the end of the file as the reason.
int read_failed(FILE* fp) {
  if (!std::ferror(fp)) errno = 0;
  return rgbe_error(rgbe_read_error, nullptr);
}

bool read_line(FILE* fp, char line[kLineBuffer]) {
  return std::fgets(line, kLineBuffer, fp) != nullptr;
}

inline void convert(float* out, unsigned char r, unsigned char g, unsigned char b, unsigned char e) {
  const float f = exponent_scale(e);
  out[0] = r * f;
  out[1] = g * f;
  out[2] = b * f;
}

// Flat pixels with a 64-bit count; reads whole chunks, converts every pixel
// that was read in full, then reports a short read.
int read_flat(FILE* fp, float* data, int64_t numpixels) {
  unsigned char chunk[4 * kFlatChunk];
  while (numpixels > 0) {
    const int n = numpixels < kFlatChunk ? static_cast<int>(numpixels) : kFlatChunk;
    const size_t got = std::fread(chunk, 1, 4 * static_cast<size_t>(n), fp);
    const int whole = static_cast<int>(got / 4);
    for (int i = 0; i < whole; ++i, data += 3) {
      const unsigned char* p = chunk + 4 * i;
      convert(data, p[0], p[1], p[2], p[3]);
    }
    if (whole < n) return read_failed(fp);
    numpixels -= n;
  }
  return 0;
}

// scanf's "%d" after its white space: optional sign and at least one digit,
// within the range of int.
bool match_int(const char*& s, int* value) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  const char* p = s;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  long long v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + (*p - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  *value = static_cast<int>(v);
  s = p;
  return true;
}

bool match_text(const char*& s, const char* text) {
  const size_t n = std::strlen(text);
  if (std::strncmp(s, text, n) != 0) return false;
  s += n;
  return true;
}

void skip_space(const char*& s) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
}

// The size line "-Y %d +X %d" as scanf matches it: each blank of the pattern
// stands for any white space, none included; text after the width is ignored.
bool match_size_line(const char* s, int* height, int* width) {
  if (!match_text(s, "-Y")) return false;
  skip_space(s);
  if (!match_int(s, height)) return false;
  skip_space(s);
  if (!match_text(s, "+X")) return false;
  skip_space(s);
  return match_int(s, width);
}

bool match_axis(const char*& s, char* axis) {
  if ((s[0] != '-' && s[0] != '+') || (s[1] != 'X' && s[1] != 'Y')) return false;
  *axis = s[1];
  s += 2;
  return true;
}

// A size line of any of Radiance's orientations ("-Y 480 +X 640",
// "+X 640 -Y 480", ...), matched as loosely as the size line itself.
bool is_size_line(const char* s) {
  char first = 0;
  char second = 0;
  int n = 0;
  if (!match_axis(s, &first) || !match_int(s, &n)) return false;
  skip_space(s);
  return match_axis(s, &second) && second != first && match_int(s, &n);
}

}  // namespace

void rgbe2float(float* red, float* green, float* blue, const unsigned char rgbe[4]) {
  const float f = exponent_scale(rgbe[3]);
  *red = rgbe[0] * f;
  *green = rgbe[1] * f;
  *blue = rgbe[2] * f;
}

int RGBE_ReadHeader(FILE* fp, int* width, int* height) {
  char line[kLineBuffer];
  if (!read_line(fp, line)) return read_failed(fp);
  for (;;) {
    if (line[0] == 0 || line[0] == '\n') return rgbe_error(rgbe_format_error, "no FORMAT specifier found");
    if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe\n") == 0) break;
    if (!read_line(fp, line)) return read_failed(fp);
  }
  // Other tools put EXPOSURE=, GAMMA=, PRIMARIES= or comment lines after the
  // format line too; they are ignored up to the empty line. A size line (or a
  // line that is not text) before it means that the empty line is missing.
  for (;;) {
    if (!read_line(fp, line)) return read_failed(fp);
    if (std::strcmp(line, "\n") == 0) break;
    if (line[0] == 0 || is_size_line(line))
      return rgbe_error(rgbe_format_error, "missing blank line after FORMAT specifier");
  }
  if (!read_line(fp, line)) return read_failed(fp);
  int h = 0;
  int w = 0;
  if (!match_size_line(line, &h, &w)) return rgbe_error(rgbe_format_error, "missing image size specifier");
  *width = w;
  *height = h;
  return 0;
}

int64_t RGBE_LeastPixelBytes(int width, int height) {
  const int64_t per_line = (width >= 8 && width <= 32767)
                               ? 4 + 8 * static_cast<int64_t>((width + 126) / 127)
                               : 4 * static_cast<int64_t>(width);
  return per_line * height;
}

int RGBE_ReadPixels(FILE* fp, float* data, int numpixels) {
  return read_flat(fp, data, numpixels);
}

int RGBE_ReadPixels_RLE(FILE* fp, float* data, int width, int height) {
  // Nothing to read for an empty or negative size (two negative sizes would
  // otherwise multiply to a positive count).
  if (width <= 0 || height <= 0) return 0;
  if (width < 8 || width > 32767) return read_flat(fp, data, static_cast<int64_t>(width) * height);

  unsigned char* scanline = nullptr;
  auto fail = [&](int result) {
    std::free(scanline);
    return result;
  };
  for (int rows_left = height; rows_left > 0; --rows_left) {
    unsigned char marker[4];
    if (std::fread(marker, 1, 4, fp) != 4) return fail(read_failed(fp));
    if (marker[0] != 2 || marker[1] != 2 || (marker[2] & 0x80) != 0) {
      // Not a scanline marker: the rest of the picture is flat, and these
      // four bytes are its next pixel.
      convert(data, marker[0], marker[1], marker[2], marker[3]);
      std::free(scanline);
      return read_flat(fp, data + 3, static_cast<int64_t>(width) * rows_left - 1);
    }
    if ((marker[2] << 8 | marker[3]) != width) return fail(rgbe_error(rgbe_format_error, "wrong scanline width"));
    if (!scanline) {
      scanline = static_cast<unsigned char*>(std::malloc(4 * static_cast<size_t>(width)));
      if (!scanline) return rgbe_error(rgbe_memory_error, "unable to allocate buffer space");
    }
    for (int plane = 0; plane < 4; ++plane) {
      unsigned char* p = scanline + plane * width;
      unsigned char* const end = p + width;
      while (p < end) {
        unsigned char packet[2];
        if (std::fread(packet, 1, 2, fp) != 2) return fail(read_failed(fp));
        int count = packet[0];
        const ptrdiff_t room = end - p;
        if (count > 128) {
          count -= 128;
          if (count > room) return fail(rgbe_error(rgbe_format_error, "bad scanline data"));
          std::memset(p, packet[1], count);
          p += count;
        } else {
          if (count == 0 || count > room) return fail(rgbe_error(rgbe_format_error, "bad scanline data"));
          *p++ = packet[1];
          if (--count > 0) {
            const size_t got = std::fread(p, 1, count, fp);
            if (got != static_cast<size_t>(count)) return fail(read_failed(fp));
            p += count;
          }
        }
      }
    }
    const unsigned char* r = scanline;
    const unsigned char* g = r + width;
    const unsigned char* b = g + width;
    const unsigned char* e = b + width;
    for (int i = 0; i < width; ++i, data += 3) convert(data, r[i], g[i], b[i], e[i]);
  }
  std::free(scanline);
  return 0;
}

bool RGBE_FileIsWhole(const char* path) {
  FILE* fp = std::fopen(path, "rb");
  if (fp == nullptr) return false;
  int width = 0;
  int height = 0;
  bool whole = RGBE_ReadHeader(fp, &width, &height) == 0 && width > 0 && height > 0;
  if (whole) {
    float* row = static_cast<float*>(std::malloc(3 * sizeof(float) * static_cast<size_t>(width)));
    whole = row != nullptr;
    for (int y = 0; whole && y < height; ++y) whole = RGBE_ReadPixels_RLE(fp, row, width, 1) == 0;
    std::free(row);
  }
  std::fclose(fp);
  return whole;
}

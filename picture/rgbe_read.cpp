// Radiance RGBE reader: header lines, flat pixels and run-length encoded
// scanlines. Every read is checked, and every packet is checked against the
// room left in its plane before a byte is stored.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "picture/rgbe.h"
#include "picture/rgbe_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
namespace {

// rgbe2float on four pixels whose bytes stand in 32-bit lanes, stored as
// twelve floats. Exponent bytes from 10 up make 2^(E - 136) from their bits
// alone; 0 makes 0. (Smaller exponents, subnormal scales, take the scalar
// path.)
inline void store_four(__m128i r, __m128i g, __m128i b, __m128i e, float* out) {
  const __m128 lit = _mm_castsi128_ps(_mm_cmpgt_epi32(e, _mm_setzero_si128()));
  const __m128 f = _mm_and_ps(lit, _mm_castsi128_ps(_mm_slli_epi32(_mm_sub_epi32(e, _mm_set1_epi32(9)), 23)));
  const __m128 red = _mm_mul_ps(_mm_cvtepi32_ps(r), f);
  const __m128 green = _mm_mul_ps(_mm_cvtepi32_ps(g), f);
  const __m128 blue = _mm_mul_ps(_mm_cvtepi32_ps(b), f);
  const __m128 rg_lo = _mm_unpacklo_ps(red, green);  // r0 g0 r1 g1
  const __m128 rg_hi = _mm_unpackhi_ps(red, green);  // r2 g2 r3 g3
  _mm_storeu_ps(out, _mm_shuffle_ps(rg_lo, _mm_shuffle_ps(blue, red, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 1, 0)));
  _mm_storeu_ps(out + 4, _mm_shuffle_ps(_mm_shuffle_ps(green, blue, _MM_SHUFFLE(1, 1, 1, 1)), rg_hi,
                                        _MM_SHUFFLE(1, 0, 2, 0)));
  _mm_storeu_ps(out + 8, _mm_shuffle_ps(_mm_shuffle_ps(blue, red, _MM_SHUFFLE(3, 3, 2, 2)),
                                        _mm_shuffle_ps(green, blue, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Sixteen bytes as four vectors of four 32-bit lanes.
struct Lanes {
  __m128i q[4];
};
inline Lanes widen(const unsigned char* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
  return {{_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero), _mm_unpacklo_epi16(hi, zero),
           _mm_unpackhi_epi16(hi, zero)}};
}

// True when one of the sixteen exponent bytes lies in 1..9.
inline bool has_subnormal_scale(const unsigned char* e) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e));
  // E - 1 (wrapping) is below 9 exactly for E in 1..9; compare as signed
  // bytes after moving the range to the bottom of the signed scale.
  const __m128i shifted = _mm_xor_si128(_mm_sub_epi8(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(-128));
  return _mm_movemask_epi8(_mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 9))) != 0;
}

}  // namespace
#endif

void rgbe2float_planes(const unsigned char* r, const unsigned char* g, const unsigned char* b,
                       const unsigned char* e, int count, float* data) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16, data += 48) {
    if (has_subnormal_scale(e + i)) {
      for (int k = i; k < i + 16; ++k) convert(data + 3 * (k - i), r[k], g[k], b[k], e[k]);
      continue;
    }
    const Lanes lr = widen(r + i), lg = widen(g + i), lb = widen(b + i), le = widen(e + i);
    for (int q = 0; q < 4; ++q) store_four(lr.q[q], lg.q[q], lb.q[q], le.q[q], data + 12 * q);
  }
#endif
  for (; i < count; ++i, data += 3) convert(data, r[i], g[i], b[i], e[i]);
}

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

namespace {

// The stream is locked once for a whole picture (see RGBE_ReadPixels_RLE),
// so that the many small reads of the packets skip the per-call lock.
#if defined(__GLIBC__)
inline size_t read_bytes(void* to, size_t count, FILE* fp) { return fread_unlocked(to, 1, count, fp); }
inline int read_byte(FILE* fp) { return getc_unlocked(fp); }
#else
inline size_t read_bytes(void* to, size_t count, FILE* fp) { return std::fread(to, 1, count, fp); }
inline int read_byte(FILE* fp) { return std::getc(fp); }
#endif

}  // namespace

RGBE_ScanlineReader::RGBE_ScanlineReader(int width, int height)
    : width_(width), rows_left_(width > 0 && height > 0 ? height : 0) {}

RGBE_ScanlineReader::~RGBE_ScanlineReader() { std::free(scanline_); }

int RGBE_ScanlineReader::read(FILE* fp, float* data, int rows) {
  flockfile(fp);
  const int result = read_locked(fp, data, rows);
  funlockfile(fp);
  return result;
}

int RGBE_ScanlineReader::fail(int result) {
  std::free(scanline_);
  scanline_ = nullptr;
  rows_left_ = 0;
  return result;
}

int RGBE_ScanlineReader::read_locked(FILE* fp, float* data, int rows) {
  // Nothing to read for an empty or negative size (two negative sizes would
  // otherwise multiply to a positive count).
  if (rows > rows_left_) rows = rows_left_;
  if (rows <= 0) return 0;
  const int width = width_;
  if (width < 8 || width > 32767) flat_ = true;
  if (flat_) {
    rows_left_ -= rows;
    return read_flat(fp, data, static_cast<int64_t>(width) * rows);
  }
  for (int band_left = rows; band_left > 0; --band_left, --rows_left_) {
    unsigned char marker[4];
    if (read_bytes(marker, 4, fp) != 4) return fail(read_failed(fp));
    if (marker[0] != 2 || marker[1] != 2 || (marker[2] & 0x80) != 0) {
      // Not a scanline marker: the rest of the picture is flat, and these
      // four bytes are its next pixel.
      convert(data, marker[0], marker[1], marker[2], marker[3]);
      std::free(scanline_);
      scanline_ = nullptr;
      flat_ = true;
      rows_left_ -= band_left;
      return read_flat(fp, data + 3, static_cast<int64_t>(width) * band_left - 1);
    }
    if ((marker[2] << 8 | marker[3]) != width) return fail(rgbe_error(rgbe_format_error, "wrong scanline width"));
    if (!scanline_) {
      scanline_ = static_cast<unsigned char*>(std::malloc(4 * static_cast<size_t>(width)));
      if (!scanline_) return fail(rgbe_error(rgbe_memory_error, "unable to allocate buffer space"));
    }
    for (int plane = 0; plane < 4; ++plane) {
      unsigned char* p = scanline_ + plane * width;
      unsigned char* const end = p + width;
      while (p < end) {
        const int first = read_byte(fp);
        const int second = first == EOF ? EOF : read_byte(fp);
        if (second == EOF) return fail(read_failed(fp));
        int count = first;
        const ptrdiff_t room = end - p;
        if (count > 128) {
          count -= 128;
          if (count > room) return fail(rgbe_error(rgbe_format_error, "bad scanline data"));
          std::memset(p, second, count);
          p += count;
        } else {
          if (count == 0 || count > room) return fail(rgbe_error(rgbe_format_error, "bad scanline data"));
          *p++ = static_cast<unsigned char>(second);
          if (--count > 0) {
            const size_t got = read_bytes(p, count, fp);
            if (got != static_cast<size_t>(count)) return fail(read_failed(fp));
            p += count;
          }
        }
      }
    }
    rgbe2float_planes(scanline_, scanline_ + width, scanline_ + 2 * width, scanline_ + 3 * width, width, data);
    data += 3 * static_cast<size_t>(width);
  }
  if (rows_left_ == 0) {
    std::free(scanline_);
    scanline_ = nullptr;
  }
  return 0;
}

int RGBE_ReadPixels_RLE(FILE* fp, float* data, int width, int height) {
  RGBE_ScanlineReader reader(width, height);
  return reader.read(fp, data, height);
}

bool RGBE_FileIsWhole(const char* path) {
  FILE* fp = std::fopen(path, "rb");
  if (fp == nullptr) return false;
  int width = 0;
  int height = 0;
  bool whole = RGBE_ReadHeader(fp, &width, &height) == 0 && width > 0 && height > 0;
  if (whole) {
    std::vector<float> row;
    try {
      row.resize(3 * static_cast<size_t>(width));
    } catch (const std::bad_alloc&) {
      whole = false;
    }
    RGBE_ScanlineReader reader(width, height);
    for (int y = 0; whole && y < height; ++y) whole = reader.read(fp, row.data(), 1) == 0;
  }
  std::fclose(fp);
  return whole;
}

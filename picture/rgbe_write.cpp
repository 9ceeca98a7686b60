// Radiance RGBE writer: header, flat pixels and run-length encoded scanlines,
// and the error reporter that the reader shares.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picture/rgbe.h"
#include "picture/rgbe_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Pixels converted per flat write call.
constexpr int kFlatChunk = 4096;

const char* system_reason(const char* when_errno_is_clear) {
  return errno != 0 ? std::strerror(errno) : when_errno_is_clear;
}

bool write_all(FILE* fp, const void* bytes, size_t count) {
  return count == 0 || std::fwrite(bytes, 1, count, fp) == count;
}

// Flat pixels with a 64-bit count, so that width times height never wraps.
int write_flat(FILE* fp, const float* data, int64_t numpixels) {
  unsigned char chunk[4 * kFlatChunk];
  while (numpixels > 0) {
    const int n = numpixels < kFlatChunk ? static_cast<int>(numpixels) : kFlatChunk;
    for (int i = 0; i < n; ++i, data += 3) float2rgbe(chunk + 4 * i, data[0], data[1], data[2]);
    if (!write_all(fp, chunk, 4 * static_cast<size_t>(n))) return rgbe_error(rgbe_write_error, nullptr);
    numpixels -= n;
  }
  return 0;
}

}  // namespace

int rgbe_error(int code, const char* msg) {
  switch (code) {
    case rgbe_read_error:
      // A short read at the end of the file leaves errno clear.
      std::fprintf(stderr, "RGBE read error: %s\n", system_reason("unexpected end of file"));
      break;
    case rgbe_write_error:
      std::fprintf(stderr, "RGBE write error: %s\n", system_reason("short write"));
      break;
    case rgbe_format_error:
      std::fprintf(stderr, "RGBE bad file format: %s\n", msg ? msg : "");
      break;
    default:
      std::fprintf(stderr, "RGBE error: %s\n", msg ? msg : "");
      break;
  }
  return -1;
}

// The largest component v = m * 2^e (0.5 <= m < 1) sets the shared exponent
// e + 128; every component is scaled by 2^(8 - e) and truncated. The scale is
// built from v's exponent bits, which gives the same e as frexp.
void float2rgbe(unsigned char rgbe[4], float red, float green, float blue) {
  float v = red;
  if (green > v) v = green;
  if (blue > v) v = blue;
  if (!(v >= 1e-32)) {  // black; also an all-NaN pixel
    rgbe[0] = rgbe[1] = rgbe[2] = rgbe[3] = 0;
    return;
  }
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  int biased = static_cast<int>(bits >> 23);  // v is positive and normal
  // v >= 2^127 (infinity included) would need an exponent byte above 255:
  // saturate at the largest exponent instead.
  const bool saturate = biased >= 254;
  if (saturate) biased = 253;
  // frexp's e is biased - 126; 2^(8 - e) has the biased exponent 261 - biased.
  const uint32_t scale_bits = static_cast<uint32_t>(261 - biased) << 23;
  float scale;
  std::memcpy(&scale, &scale_bits, sizeof scale);
  const float c[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i) {
    // Negative and NaN components become 0; the others lie in 0..255.
    const float scaled = c[i] > 0 ? c[i] * scale : 0.0f;
    rgbe[i] = saturate && !(scaled < 255.0f) ? 255 : static_cast<unsigned char>(static_cast<int>(scaled));
  }
  rgbe[3] = static_cast<unsigned char>(biased + 2);
}

#if defined(__SSE2__)
namespace {

// float2rgbe on four pixels at once; red, green and blue hold one component
// of each. Returns the four bytes of each plane as 32-bit lanes.
struct FourRgbe {
  __m128i r, g, b, e;
};

// The smallest float whose double is at least 1e-32: float2rgbe compares in
// double precision, and v >= kBlackFloor gives the same answer for every float.
float black_floor() {
  float t = 1e-32f;
  if (static_cast<double>(t) < 1e-32) t = std::nextafter(t, 1.0f);
  while (static_cast<double>(std::nextafter(t, 0.0f)) >= 1e-32) t = std::nextafter(t, 0.0f);
  return t;
}
const float kBlackFloor = black_floor();

// One mantissa byte: 0 for components that are not above 0 (NaN included),
// else the product truncated and bounded by 255. Unless the exponent is
// saturated, every component is at most v < 2^e, so the product stays below
// 256 and the bound changes nothing; a saturated pixel gets float2rgbe's 255.
inline __m128i mantissa(__m128 c, __m128 scale) {
  const __m128 scaled = _mm_and_ps(_mm_cmpgt_ps(c, _mm_setzero_ps()), _mm_mul_ps(c, scale));
  return _mm_cvttps_epi32(_mm_min_ps(scaled, _mm_set1_ps(255.0f)));
}

inline FourRgbe four_rgbe(__m128 red, __m128 green, __m128 blue) {
  // max_ps(x, y) is x > y ? x : y, the comparison float2rgbe makes.
  const __m128 v = _mm_max_ps(blue, _mm_max_ps(green, red));
  // False for black and NaN; those lanes are cleared at the end, whatever
  // their other lanes computed.
  const __m128i lit = _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(kBlackFloor)));
  // The biased exponent fits in 16 bits, so a 16-bit minimum caps it at 253.
  const __m128i biased = _mm_min_epi16(_mm_srli_epi32(_mm_castps_si128(v), 23), _mm_set1_epi32(253));
  const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(261), biased), 23));
  FourRgbe out;
  out.r = _mm_and_si128(lit, mantissa(red, scale));
  out.g = _mm_and_si128(lit, mantissa(green, scale));
  out.b = _mm_and_si128(lit, mantissa(blue, scale));
  out.e = _mm_and_si128(lit, _mm_add_epi32(biased, _mm_set1_epi32(2)));
  return out;
}

// Four pixels of float triples split into their red, green and blue lanes.
inline void load_four(const float* p, __m128* red, __m128* green, __m128* blue) {
  const __m128 a = _mm_loadu_ps(p);      // r0 g0 b0 r1
  const __m128 b = _mm_loadu_ps(p + 4);  // g1 b1 r2 g2
  const __m128 c = _mm_loadu_ps(p + 8);  // b2 r3 g3 b3
  *red = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
  *green = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)),
                          _MM_SHUFFLE(2, 0, 2, 0));
  *blue = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)),
                         _MM_SHUFFLE(2, 0, 2, 0));
}

inline FourRgbe four_pixels(const float* p) {
  __m128 red, green, blue;
  load_four(p, &red, &green, &blue);
  return four_rgbe(red, green, blue);
}

// Sixteen 32-bit lanes holding bytes, as sixteen bytes.
inline __m128i pack16(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

}  // namespace
#endif

void float2rgbe_planes(const float* data, int count, unsigned char* r, unsigned char* g, unsigned char* b,
                       unsigned char* e) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16, data += 48) {
    const FourRgbe p0 = four_pixels(data), p1 = four_pixels(data + 12), p2 = four_pixels(data + 24),
                   p3 = four_pixels(data + 36);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), pack16(p0.r, p1.r, p2.r, p3.r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), pack16(p0.g, p1.g, p2.g, p3.g));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), pack16(p0.b, p1.b, p2.b, p3.b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e + i), pack16(p0.e, p1.e, p2.e, p3.e));
  }
#endif
  for (; i < count; ++i, data += 3) {
    unsigned char rgbe[4];
    float2rgbe(rgbe, data[0], data[1], data[2]);
    r[i] = rgbe[0];
    g[i] = rgbe[1];
    b[i] = rgbe[2];
    e[i] = rgbe[3];
  }
}

int RGBE_WriteHeader(FILE* fp, int width, int height) {
  if (std::fputs("FORMAT=32-bit_rle_rgbe\n\n", fp) == EOF) return rgbe_error(rgbe_write_error, nullptr);
  if (std::fprintf(fp, "-Y %d +X %d\n", height, width) < 0) return rgbe_error(rgbe_write_error, nullptr);
  return 0;
}

int RGBE_WritePixels(FILE* fp, const float* data, int numpixels) {
  return write_flat(fp, data, numpixels);
}

namespace {

constexpr int kMinRun = 4;
constexpr int kMaxRun = 127;
constexpr int kMaxLiteral = 128;

// The first position j >= from where four equal bytes begin (j + 3 < n), or
// n when there is none.
int next_run_of_four(const unsigned char* data, int from, int n) {
  int j = from;
#if defined(__SSE2__)
  for (; j + 19 <= n; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j + 2));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j + 3));
    const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c)), _mm_cmpeq_epi8(c, d));
    const int mask = _mm_movemask_epi8(same);
    if (mask != 0) return j + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; j + 3 < n; ++j) {
    if (data[j] == data[j + 1] && data[j] == data[j + 2] && data[j] == data[j + 3]) return j;
  }
  return n;
}

// The length of the run of equal bytes at data[at], at least `known`, at most
// kMaxRun and the end of the plane.
int run_length(const unsigned char* data, int at, int known, int n) {
  const int limit = n - at < kMaxRun ? n - at : kMaxRun;
  int run = known;
#if defined(__SSE2__)
  const __m128i value = _mm_set1_epi8(static_cast<char>(data[at]));
  for (; run + 16 <= limit; run += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + run));
    const int differ = ~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value)) & 0xffff;
    if (differ != 0) return run + __builtin_ctz(static_cast<unsigned>(differ));
  }
#endif
  while (run < limit && data[at + run] == data[at]) ++run;
  return run;
}

unsigned char* put_literals(unsigned char* p, const unsigned char* data, int count) {
  while (count > 0) {
    const int k = count < kMaxLiteral ? count : kMaxLiteral;
    *p++ = static_cast<unsigned char>(k);
    std::memcpy(p, data, k);
    p += k;
    data += k;
    count -= k;
  }
  return p;
}

}  // namespace

// Runs of 4 or more equal bytes become run packets (at most 127 long); a run
// of 2 or 3 that fills everything between the previous packet and such a run
// (or the end of the plane) is also written as a run; everything else goes
// into literal packets of at most 128 bytes.
//
// The scan partitions the bytes after the last packet into stretches of equal
// bytes and stops at the first stretch of 4 or more. As every stretch before
// it is shorter than 4, that stretch starts exactly where the first four
// equal bytes do, which a vector compare finds sixteen positions at a time.
size_t rgbe_encode_plane(const unsigned char* data, int numbytes, unsigned char* out) {
  unsigned char* p = out;
  int cur = 0;
  while (cur < numbytes) {
    const int beg = next_run_of_four(data, cur, numbytes);
    // The stretch right before beg (shorter than 4 and not before cur).
    int old = 0;
    if (beg > cur) {
      old = 1;
      while (beg - old > cur && data[beg - old - 1] == data[beg - 1]) ++old;
    }
    if (old > 1 && old == beg - cur) {
      *p++ = static_cast<unsigned char>(128 + old);
      *p++ = data[cur];
    } else {
      p = put_literals(p, data + cur, beg - cur);
    }
    cur = beg;
    if (beg < numbytes) {
      const int run = run_length(data, beg, kMinRun, numbytes);
      *p++ = static_cast<unsigned char>(128 + run);
      *p++ = data[beg];
      cur += run;
    }
  }
  return static_cast<size_t>(p - out);
}

int RGBE_WriteBytes_RLE(FILE* fp, const unsigned char* data, int numbytes) {
  if (numbytes <= 0) return 0;
  unsigned char* packets = static_cast<unsigned char*>(std::malloc(rgbe_plane_bound(numbytes)));
  if (!packets) return rgbe_error(rgbe_memory_error, "unable to allocate buffer space");
  const size_t size = rgbe_encode_plane(data, numbytes, packets);
  const bool ok = write_all(fp, packets, size);
  std::free(packets);
  return ok ? 0 : rgbe_error(rgbe_write_error, nullptr);
}

// Each scanline is converted into four planes (red, green, blue, exponent),
// encoded behind its marker into one output buffer and written in one call.
int RGBE_WritePixels_RLE(FILE* fp, const float* data, int width, int height) {
  if (width < 8 || width > 32767) {
    if (width <= 0 || height <= 0) return 0;
    return write_flat(fp, data, static_cast<int64_t>(width) * height);
  }
  const size_t plane_bound = rgbe_plane_bound(width);
  const size_t scanline_size = 4 * static_cast<size_t>(width);
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(scanline_size + 4 + 4 * plane_bound));
  if (!buffer) {
    if (height <= 0) return 0;
    return write_flat(fp, data, static_cast<int64_t>(width) * height);
  }
  unsigned char* packets = buffer + scanline_size;
  for (int row = 0; row < height; ++row) {
    unsigned char* r = buffer;
    unsigned char* g = r + width;
    unsigned char* b = g + width;
    unsigned char* e = b + width;
    float2rgbe_planes(data, width, r, g, b, e);
    data += 3 * static_cast<size_t>(width);
    unsigned char* p = packets;
    *p++ = 2;
    *p++ = 2;
    *p++ = static_cast<unsigned char>(width >> 8);
    *p++ = static_cast<unsigned char>(width & 255);
    for (int plane = 0; plane < 4; ++plane) p += rgbe_encode_plane(buffer + plane * width, width, p);
    if (!write_all(fp, packets, static_cast<size_t>(p - packets))) {
      std::free(buffer);
      return rgbe_error(rgbe_write_error, nullptr);
    }
  }
  std::free(buffer);
  return 0;
}

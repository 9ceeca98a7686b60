// Radiance RGBE writer: header, flat pixels and run-length encoded scanlines,
// and the error reporter that the reader shares.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picture/rgbe.h"
#include "picture/rgbe_internal.h"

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

int RGBE_WriteHeader(FILE* fp, int width, int height) {
  if (std::fputs("FORMAT=32-bit_rle_rgbe\n\n", fp) == EOF) return rgbe_error(rgbe_write_error, nullptr);
  if (std::fprintf(fp, "-Y %d +X %d\n", height, width) < 0) return rgbe_error(rgbe_write_error, nullptr);
  return 0;
}

int RGBE_WritePixels(FILE* fp, const float* data, int numpixels) {
  return write_flat(fp, data, numpixels);
}

// Runs of 4 or more equal bytes become run packets; a run of 2 or 3 right
// before such a run is also written as a run; everything else goes into
// literal packets of at most 128 bytes.
size_t rgbe_encode_plane(const unsigned char* data, int numbytes, unsigned char* out) {
  constexpr int kMinRun = 4;
  constexpr int kMaxRun = 127;
  constexpr int kMaxLiteral = 128;
  unsigned char* p = out;
  int cur = 0;
  while (cur < numbytes) {
    int beg = cur;
    int run = 0;
    int old = 0;
    while (run < kMinRun && beg < numbytes) {
      beg += run;
      old = run;
      run = 1;
      while (beg + run < numbytes && run < kMaxRun && data[beg + run] == data[beg]) ++run;
    }
    if (old > 1 && old == beg - cur) {
      *p++ = static_cast<unsigned char>(128 + old);
      *p++ = data[cur];
      cur = beg;
    }
    while (cur < beg) {
      const int k = beg - cur < kMaxLiteral ? beg - cur : kMaxLiteral;
      *p++ = static_cast<unsigned char>(k);
      std::memcpy(p, data + cur, k);
      p += k;
      cur += k;
    }
    if (run >= kMinRun) {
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
    for (int i = 0; i < width; ++i, data += 3) {
      unsigned char rgbe[4];
      float2rgbe(rgbe, data[0], data[1], data[2]);
      r[i] = rgbe[0];
      g[i] = rgbe[1];
      b[i] = rgbe[2];
      e[i] = rgbe[3];
    }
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

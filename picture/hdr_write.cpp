// The response-curve tool's writer: double-precision pixels stored bottom row
// first, written run-length encoded with the top row first in the file.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picture/rgbe.h"
#include "picture/rgbe_internal.h"

namespace {

// float2rgbe carried out in double precision: the largest component
// v = m * 2^e (0.5 <= m < 1) gives the exponent byte e + 128, and every
// component is scaled by 2^(8 - e) and truncated.
void double2rgbe(unsigned char rgbe[4], double red, double green, double blue) {
  double v = red;
  if (green > v) v = green;
  if (blue > v) v = blue;
  if (!(v >= 1e-32)) {  // black; also an all-NaN pixel
    rgbe[0] = rgbe[1] = rgbe[2] = rgbe[3] = 0;
    return;
  }
  int e = 0;
  std::frexp(v, &e);
  // v >= 2^127 would need an exponent byte above 255: saturate at the largest
  // exponent instead. frexp leaves e unspecified for infinity, hence the test.
  const bool saturate = std::isinf(v) || e > 127;
  if (saturate) e = 127;
  const double scale = std::ldexp(1.0, 8 - e);
  const double c[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i) {
    // Negative and NaN components become 0; the others lie in 0..255.
    const double scaled = c[i] > 0 ? c[i] * scale : 0.0;
    rgbe[i] = saturate && !(scaled < 255.0) ? 255 : static_cast<unsigned char>(static_cast<int>(scaled));
  }
  rgbe[3] = static_cast<unsigned char>(e + 128);
}

// Keeps the system's reason for the first failed write.
void note_failure(bool ok, int* first_errno) {
  if (!ok && *first_errno == 0) *first_errno = errno != 0 ? errno : EIO;
}

}  // namespace

void hdr_write(const char* filename, const HDR& picture) {
  FILE* fp = std::fopen(filename, "wb");
  if (!fp) {
    std::fprintf(stderr, "hdr_write: cannot create %s: %s\n", filename, std::strerror(errno));
    std::exit(1);
  }
  const int width = picture.width;
  const int height = picture.height;
  int failure = 0;
  errno = 0;
  note_failure(std::fprintf(fp, "#?%s\n", "RADIANCE") >= 0, &failure);
  note_failure(std::fputs("FORMAT=32-bit_rle_rgbe\n\n", fp) != EOF, &failure);
  note_failure(std::fprintf(fp, "-Y %d +X %d\n", height, width) >= 0, &failure);

  if (width < 8 || width > 32767) {
    std::fputs("Image size is too big or too small\n", stdout);
    std::exit(1);
  }
  const size_t scanline_size = 4 * static_cast<size_t>(width);
  unsigned char* buffer =
      static_cast<unsigned char*>(std::malloc(scanline_size + 4 + 4 * rgbe_plane_bound(width)));
  if (!buffer) {
    std::fputs("Memory allocation fails\n", stdout);
    std::exit(1);
  }
  unsigned char* packets = buffer + scanline_size;
  for (int row = height - 1; row >= 0; --row) {
    const IRRADIANCE* in = picture.pixels + static_cast<size_t>(row) * width;
    for (int i = 0; i < width; ++i) {
      unsigned char rgbe[4];
      double2rgbe(rgbe, in[i].R, in[i].G, in[i].B);
      for (int plane = 0; plane < 4; ++plane) buffer[plane * width + i] = rgbe[plane];
    }
    unsigned char* p = packets;
    *p++ = 2;
    *p++ = 2;
    *p++ = static_cast<unsigned char>(width >> 8);
    *p++ = static_cast<unsigned char>(width & 255);
    for (int plane = 0; plane < 4; ++plane) p += rgbe_encode_plane(buffer + plane * width, width, p);
    const size_t size = static_cast<size_t>(p - packets);
    note_failure(std::fwrite(packets, 1, size, fp) == size, &failure);
  }
  std::free(buffer);
  // The picture is the program's result: a failed write must not pass for
  // success.
  note_failure(std::fclose(fp) == 0, &failure);
  if (failure != 0) {
    std::fprintf(stderr, "hdr_write: cannot write %s: %s\n", filename, std::strerror(failure));
    std::exit(1);
  }
}

// The Radiance codec's reader: header lines, then flat or run-length encoded
// scanlines of the size the header gives, allocated only when the bytes left
// could hold them (as every caller checks).
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "picture/rgbe.h"
#include "support/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fuzz::open_bytes(data, size);
  if (f == nullptr) return 0;
  int width = 0;
  int height = 0;
  if (RGBE_ReadHeader(f, &width, &height) == 0 && width > 0 && height > 0) {
    const int64_t left = bytes_left(f);
    if (left >= 0 && left >= RGBE_LeastPixelBytes(width, height)) {
      std::vector<float> pixels(static_cast<size_t>(width) * height * 3);
      RGBE_ReadPixels_RLE(f, pixels.data(), width, height);
    }
  }
  std::fclose(f);
  return 0;
}

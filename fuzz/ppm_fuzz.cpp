// The binary PPM reader of the assembly programs, for the maximum sample
// value KERLO_PPM_MAX (65535: 16-bit pictures, 255: 8-bit ones).
#include <cstdint>

#include "assembly/reference/exposure.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::NamedBytes file(data, size);
  int x = 0;
  int y = 0;
  unsigned char* pixels = nullptr;
  if (read_ppm_picture(file.path(), KERLO_PPM_MAX, x, y, pixels).empty()) {
    PPMImage picture{x, y, pixels};
    release_picture(&picture);
  }
  return 0;
}

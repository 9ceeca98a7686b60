// respcurve's reader of 24-bit BMP exposures.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "respcurve/exposures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::NamedBytes file(data, size);
  respcurve::BMP bmp;
  std::string error;
  // The result is ignored because a refused file is as valid an outcome as one read in full.
  respcurve::bmp_read(file.path().c_str(), &bmp, &error);
  return 0;
}

// The tone-mapping programs' picture loading: whatever OpenCV's decoders
// (BMP, JPEG, PNG, TIFF, ...) or giflib make of the bytes.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tonemap/picturefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::NamedBytes file(data, size);
  ColourPicture picture;
  std::string error;
  load_picture(file.path(), &picture, &error);
  return 0;
}

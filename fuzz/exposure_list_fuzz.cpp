// respcurve's exposure list: the count, then names and exposure times.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "respcurve/exposures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::NamedBytes file(data, size);
  respcurve::CONFIG conf;
  std::string error;
  respcurve::load_config(file.path().c_str(), &conf, &error);
  return 0;
}

// binhist's input: a text table counted into bins whose count and bounds come
// from the first bytes, then printed to nowhere in both forms.
#include <cstdint>
#include <cstdio>

#include "filters/binhist_run.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* const sink = std::fopen("/dev/null", "wb");
  fuzz::Front front(data, size);
  binhist::Histogram h;
  const uint8_t a = front.byte();
  const uint8_t b = front.byte();
  h.bins = 1 + (a | (b & 3) << 8) % binhist::kMaxBins;
  h.min = static_cast<int8_t>(front.byte());
  h.max = h.min + 1 + front.byte();
  FILE* in = fuzz::open_bytes(front.data(), front.size());
  if (in == nullptr) return 0;
  binhist::count_values(in, &h);
  std::fclose(in);
  const bool percentage = (b & 4) != 0;
  binhist::print_histogram(h, percentage, sink);
  binhist::print_cumulative(h, percentage, sink);
  return 0;
}

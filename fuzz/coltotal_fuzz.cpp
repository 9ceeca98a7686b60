// coltotal's input: text lines or binary records of doubles or floats, under
// settings taken from the first bytes, totalled to nowhere.
#include <cstdint>
#include <cstdio>

#include "filters/coltotal_run.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* const sink = std::fopen("/dev/null", "wb");
  fuzz::Front front(data, size);
  coltotal::Settings s;
  const uint8_t a = front.byte();
  const uint8_t b = front.byte();
  const uint8_t c = front.byte();
  s.operation = static_cast<coltotal::Operation>(a & 3);
  s.input = static_cast<coltotal::Form>((a >> 2) % 3);
  s.output = static_cast<coltotal::Form>((a >> 4) % 3);
  s.mean = (a & 0x40) != 0 && s.operation != coltotal::Operation::maximum &&
           s.operation != coltotal::Operation::minimum;
  s.running = (a & 0x80) != 0;
  s.power = (b & 0x80) != 0 ? (b & 0x7f) / 8.0 : 0.0;
  s.group_records = static_cast<int8_t>(c) / 16;
  s.separator = (c & 1) != 0 ? ',' : '\t';
  // Binary records of 1 .. the column limit values, as "-id"/"-if" take them.
  s.input_values = 1 + (b & 0x7f) * 16 % coltotal::kMaxColumns;
  FILE* in = fuzz::open_bytes(front.data(), front.size());
  if (in == nullptr) return 0;
  coltotal::total_records(in, s, sink);
  std::fclose(in);
  return 0;
}

// The measuring tools' raw double files: a raw channel file (one value a
// pixel), a raw triple file (three) or a raw ray file (six) of a size taken
// from the first bytes, read block by block as the tools read them; triples
// go on through the colour temperature and the colour table's row, which
// index tables with values from the file; the rows of a whole list are
// checked against those of its pixels one by one.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "measure/common/colourtemp.h"
#include "measure/common/rawio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Front front(data, size);
  static const size_t kPerRecord[] = {kChannelValues, kTripleValues, 6};
  const size_t per_record = kPerRecord[front.byte() % 3];
  const int width = 1 + front.byte() % 32;
  const int height = 1 + front.byte() % 32;
  const uint64_t records = static_cast<uint64_t>(width) * height;
  const fuzz::NamedBytes file(front.data(), front.size());
  RawInput in;
  FileError error;
  if (open_raw_input(file.path(), records * per_record, &in, &error)) {
    for_each_block(
        &in, records, per_record,
        [&](uint64_t, double* values, size_t n) {
          if (per_record != kTripleValues) return true;
          std::vector<double> x(n), y(n), z(n);
          std::vector<int> rows(n), one_by_one(n);
          for (size_t i = 0; i < n; ++i) {
            x[i] = values[3 * i];
            y[i] = values[3 * i + 1];
            z[i] = values[3 * i + 2];
            one_by_one[i] = temperature_row(XYZtoCorColorTemp(values + 3 * i));
          }
          // The rows of a whole list must be those of its pixels one by one.
          temperature_rows(x.data(), y.data(), z.data(), n, rows.data());
          if (rows != one_by_one) __builtin_trap();
          return true;
        },
        &error);
  }
  describe_file_error(error);
  return 0;
}

#include "measure/common/temperature_tools.h"

#include <algorithm>
#include <vector>

#include "measure/common/colourtemp.h"
#include "measure/common/rawio.h"
#include "measure/common/tool.h"

const char kTemperatureBanner[] = "\nCorrelated Color Temperature\n";

namespace {

constexpr char kColourTable[] = "cctlib.bin";
// A companion picture of the table, made and left by the front end.
constexpr char kColourTablePicture[] = "cctlib.hdr";
constexpr int kArguments = 6;
// Pixels mapped a block: the three channel blocks and the triples made of
// them (416 kB) stay in a core's second-level cache, so that the system's
// copies into and out of them are not slowed by memory (twice as many made
// the whole run a third slower).
constexpr size_t kMapBlock = 8192;

struct Channels {
  RawInput r, g, b;
};

std::vector<std::string> channel_names(const std::string& base) {
  return {base + "_R.bin", base + "_G.bin", base + "_B.bin"};
}

bool open_channels(const std::string& base, uint64_t pixels, Channels* in, FileError* error) {
  const std::vector<std::string> names = channel_names(base);
  return open_raw_input(names[0], pixels, &in->r, error) &&
         open_raw_input(names[1], pixels, &in->g, error) &&
         open_raw_input(names[2], pixels, &in->b, error);
}

// Streams the three channels in step, block by block; map(x, y, z, k, out)
// writes one output triple for each pixel, k the pixel's temperature row.
template <typename Map>
bool map_channels(Channels* in, uint64_t pixels, RawOutput* out, Map map, FileError* error) {
  const size_t block = static_cast<size_t>(std::min<uint64_t>(pixels, kMapBlock));
  std::vector<double> x(block), y(block), z(block), triples(block * kTripleValues);
  std::vector<int> rows(block);
  for (uint64_t first = 0; first < pixels;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(pixels - first, kMapBlock));
    if (!read_values(&in->r, x.data(), n, error) || !read_values(&in->g, y.data(), n, error) ||
        !read_values(&in->b, z.data(), n, error)) {
      return false;
    }
    temperature_rows(x.data(), y.data(), z.data(), n, rows.data());
    for (size_t i = 0; i < n; ++i) map(x[i], y[i], z[i], rows[i], &triples[i * kTripleValues]);
    if (!write_values(out, triples.data(), n * kTripleValues, error)) return false;
    first += n;
  }
  return true;
}

// Opens the channels and the output, maps every pixel and closes the output;
// false with the first failure in *error.
template <typename Map>
bool map_picture(const TemperatureArgs& args, Map map, FileError* error) {
  const uint64_t pixels = pixel_count(args.a, args.b);
  Channels in;
  RawOutput out;
  return open_channels(args.base, pixels, &in, error) &&
         create_raw_output(args.base + "_data.bin", &out, error) &&
         map_channels(&in, pixels, &out, map, error) && close_raw_output(&out, error);
}

// The whole colour table, one row of red, green, blue a kelvin; the file is
// closed again before the pixels are mapped.
bool read_colour_table(std::vector<double>* table, FileError* error) {
  RawInput in;
  return open_raw_input(kColourTable, static_cast<uint64_t>(kTemperatureRows) * kTripleValues,
                        &in, error) &&
         read_all_values(&in, table, error);
}

}  // namespace

bool parse_temperature_args(int argc, const char* const* argv, TemperatureArgs* args) {
  if (argc - 1 != kArguments) return false;
  args->a = tool_whole(argv[1]);
  args->b = tool_whole(argv[2]);
  args->working_dir = argv[3];
  args->base = tool_word(argv[6]);
  return true;
}

int run_tempcolour(const TemperatureArgs& args) {
  const char* program = "tempcolour";
  enter_working_directory(args.working_dir.c_str(), program);

  std::vector<double> table;
  FileError error;
  const bool ok =
      read_colour_table(&table, &error) &&
      map_picture(
          args,
          [&table](double, double, double, int k, double* rgb) {
            const double* row = &table[static_cast<size_t>(k) * kTripleValues];
            rgb[0] = row[0];
            rgb[1] = row[1];
            rgb[2] = row[2];
          },
          &error);

  std::vector<std::string> consumed = channel_names(args.base);
  consumed.push_back(kColourTable);
  consumed.push_back(kColourTablePicture);
  return finish_consuming_run(program, ok, error, consumed, DeletionRule::StopAtFirstFailure,
                              "CCT FC is done\n");
}

int run_tempencode(const TemperatureArgs& args) {
  const char* program = "tempencode";
  enter_working_directory(args.working_dir.c_str(), program);

  // No guard against a zero luminance: a black pixel becomes NaN, as IEEE-754
  // division gives it.
  FileError error;
  const bool ok = map_picture(
      args,
      [](double r, double g, double b, int k, double* rgb) {
        const double s = k / tool_luminance(r, g, b);
        rgb[0] = s * r;
        rgb[1] = s * g;
        rgb[2] = s * b;
      },
      &error);
  return finish_consuming_run(program, ok, error, channel_names(args.base),
                              DeletionRule::StopAtFirstFailure, "CCT creation is done\n");
}

#include "measure/common/anglemap_run.h"

#include <algorithm>
#include <vector>

#include "measure/common/rawio.h"
#include "measure/common/tool.h"

const char kAnglemapBanner[] = "\nFinding angle program\n";

namespace {

constexpr int kArguments = 9;
// A ray record: three values that the map does not use, then the direction.
constexpr size_t kRayValues = 6;
constexpr size_t kDirectionOffset = 3;

Vec3 direction_of(const double* ray) {
  const double* d = ray + kDirectionOffset;
  return Vec3{d[0], d[1], d[2]};
}

// Writes value count times through a buffer of at most one block.
bool write_repeated(RawOutput* out, double value, uint64_t count, FileError* error) {
  const std::vector<double> run(static_cast<size_t>(std::min<uint64_t>(count, kBlockRecords)),
                                value);
  for (uint64_t left = count; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, run.size()));
    if (!write_values(out, run.data(), n, error)) return false;
    left -= n;
  }
  return true;
}

}  // namespace

AngleMode angle_mode_of(const std::string& word) {
  if (word == "Minimum_Angle") return AngleMode::Minimum;
  if (word == "Altitude_Angle") return AngleMode::Altitude;
  return AngleMode::Nothing;
}

bool parse_anglemap_args(int argc, const char* const* argv, AnglemapArgs* a) {
  if (!has_arguments(argc, kArguments)) return false;
  a->mode = tool_word(argv[1]);
  a->reference = Vec3{tool_real(argv[2]), tool_real(argv[3]), tool_real(argv[4])};
  a->width = tool_whole(argv[5]);
  a->height = tool_whole(argv[6]);
  a->working_dir = argv[7];
  a->input = tool_word(argv[8]);
  a->output = tool_word(argv[9]);
  return true;
}

int run_anglemap(const AnglemapArgs& args) {
  const AngleMode mode = angle_mode_of(args.mode);
  enter_working_directory(args.working_dir.c_str(), "anglemap");
  // A mode that maps nothing reads no ray: the input is only opened.
  const uint64_t pixels = mode == AngleMode::Nothing ? 0 : pixel_count(args.width, args.height);
  std::vector<double> angles;
  RowMinimum row;
  FileError error;
  const bool ok = stream_input_to_output(
      args.input, args.output, pixels, kRayValues,
      [&](uint64_t first, double* rays, size_t n, RawOutput* out, FileError* err) {
        if (mode == AngleMode::Minimum) {
          angles.resize(n);
          for (size_t i = 0; i < n; ++i) {
            angles[i] = Vec3_Angle(args.reference, direction_of(rays + kRayValues * i));
          }
          return write_values(out, angles.data(), n, err);
        }
        // Each row's minimum is known at its last pixel; the row is then
        // written, so only the running minimum is held.
        PixelCursor at(first, args.width);
        for (size_t i = 0; i < n; ++i, at.next()) {
          if (at.column == 0) row.start_row();
          row.add(Vec3_Angle(args.reference, direction_of(rays + kRayValues * i)));
          if (at.column == args.width - 1 && !write_repeated(out, row.m, args.width, err)) {
            return false;
          }
        }
        return true;
      },
      &error);
  return finish_consuming_run("anglemap", ok, error, {args.input}, DeletionRule::TryEvery,
                              "Mission is done\n");
}

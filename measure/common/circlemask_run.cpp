/*
 * Crops a raw triple file to a box and blackens what lies outside a circle, streaming it block by
 * block. The callback in run_circlemask drops pixels outside the box and zeroes those in the box
 * but outside the circle. Box and circle are both given in columns and rows of the input picture,
 * not of the cropped one.
 */
#include "measure/common/circlemask_run.h"

#include "measure/common/rawio.h"
#include "measure/common/tool.h"

const char kCirclemaskBanner[] = "\nCropping a Fish-eye HDR image program\n";
const char kCirclemaskClosing[] = "Crop is done\n";

namespace {
constexpr int kArguments = 14;
}

bool parse_circlemask_args(int argc, const char* const* argv, CirclemaskArgs* a) {
  // Positions 1 and 5 must be present but are not read.
  if (!has_arguments(argc, kArguments)) return false;
  a->width = tool_whole(argv[2]);
  a->height = tool_whole(argv[3]);
  a->working_dir = argv[4];
  a->input = tool_word(argv[6]);
  a->output = tool_word(argv[7]);
  a->cx = tool_whole(argv[8]);
  a->cy = tool_whole(argv[9]);
  a->x_lo = tool_whole(argv[10]);
  a->x_hi = tool_whole(argv[11]);
  a->y_lo = tool_whole(argv[12]);
  a->y_hi = tool_whole(argv[13]);
  a->radius = tool_whole(argv[14]);
  return true;
}

bool circlemask_in_box(const CirclemaskArgs& a, int column, int row) {
  // With x_lo 10 and x_hi 13, columns 11 and 12 pass.
  return column > a.x_lo && column < a.x_hi && row > a.y_lo && row < a.y_hi;
}

bool circlemask_in_circle(const CirclemaskArgs& a, int column, int row) {
  // Whole-number differences, exact in double precision, the row term first.
  const double dr = static_cast<double>(row) - a.cy;
  const double dc = static_cast<double>(column) - a.cx;
  const double r = a.radius;
  // The rim counts as inside: 3 rows and 4 columns off the centre give 25, which passes for radius
  // 5.
  return dr * dr + dc * dc <= r * r;
}

int run_circlemask(const CirclemaskArgs& args) {
  enter_working_directory(args.working_dir.c_str(), "circlemask");
  FileError error;
  const bool ok = stream_input_to_output(
      args.input, args.output, pixel_count(args.width, args.height), kTripleValues,
      [&](uint64_t first, double* v, size_t n, RawOutput* out, FileError* err) {
        // The kept pixels move to the front of the block, in order.
        size_t kept = 0;
        // A block may begin in mid-row, so the cursor starts from the block's first pixel index.
        PixelCursor at(first, args.width);
        for (size_t i = 0; i < n; ++i, at.next()) {
          if (!circlemask_in_box(args, at.column, at.row)) continue;
          const bool inside = circlemask_in_circle(args, at.column, at.row);
          for (int c = 0; c < kTripleValues; ++c) {
            // kept never exceeds i, so packing in place overwrites no triple that is still to be
            // read.
            v[kTripleValues * kept + c] = inside ? v[kTripleValues * i + c] : 0.0;
          }
          ++kept;
        }
        return write_values(out, v, kept * kTripleValues, err);
      },
      &error);
  return finish_consuming_run("circlemask", ok, error, {args.input}, DeletionRule::TryEvery,
                              kCirclemaskClosing);
}

/*
 * Streams a raw triple file block by block into a new one, changing the selected pixels in the
 * block buffer before the whole block is written. The arguments give the region and a single edit,
 * both settled before the first block is read. The input is handed over for deletion only after
 * the output has been written and closed.
 */
#include "measure/common/regionedit_run.h"

#include "measure/common/rawio.h"
#include "measure/common/tool.h"

const char kRegioneditBanner[] = "\nCropping HDR image program\n";
const char kRegioneditClosing[] = "Mission is done\n";

namespace {
constexpr int kCoordinateCountPosition = 16;
}

bool parse_regionedit_args(int argc, const char* const* argv, RegioneditArgs* a) {
  // Has to pass before any argv entry is read, as the positions below are indexed unchecked.
  if (!has_arguments(argc, kCoordinateCountPosition)) return false;
  a->x_min = tool_whole(argv[1]);
  a->y_min = tool_whole(argv[2]);
  a->x_max = tool_whole(argv[3]);
  a->y_max = tool_whole(argv[4]);
  a->replace_switch = tool_word(argv[5]);
  a->replacement = tool_real(argv[6]);
  a->scale_switch = tool_word(argv[7]);
  a->factor = tool_real(argv[8]);
  a->width = tool_whole(argv[9]);
  a->height = tool_whole(argv[10]);
  a->working_dir = argv[12];
  a->input = tool_word(argv[13]);
  a->output = tool_word(argv[14]);
  a->shape = tool_word(argv[15]);
  // The coordinates begin at position 17, right after their count.
  return read_coordinates(argc, argv, kCoordinateCountPosition + 1,
                          tool_whole(argv[kCoordinateCountPosition]), &a->coords);
}

RegionEdit region_edit_of(const RegioneditArgs& args) {
  // Replacement wins when both switches are on. The match is exact, so "true" counts as off.
  if (args.replace_switch == "True") return RegionEdit::Replace;
  if (args.scale_switch == "True") return RegionEdit::Scale;
  return RegionEdit::Keep;
}

int run_regionedit(const RegioneditArgs& args) {
  const MeasureRegion region =
      make_region(args.x_min, args.y_min, args.x_max, args.y_max, args.shape, args.coords);
  const RegionEdit edit = region_edit_of(args);
  // Has to precede the streaming, which opens relative file names.
  enter_working_directory(args.working_dir.c_str(), "regionedit");
  // Kept outside the callback so that rows and blocks reuse the same storage.
  RowScratch scratch;
  std::vector<ColumnSpan> spans;
  FileError error;
  const bool ok = stream_input_to_output(
      args.input, args.output, pixel_count(args.width, args.height), kTripleValues,
      [&](uint64_t first, double* v, size_t n, RawOutput* out, FileError* err) {
        if (edit != RegionEdit::Keep) {
          // A block may begin inside a row: at width 1000 the second block starts at pixel 65536,
          // which is row 65, column 536. Hence the block's first pixel number is passed along.
          for_each_selected(region, first, n, args.width, &scratch, &spans, [&](size_t i) {
            double* rgb = v + kTripleValues * i;
            for (int c = 0; c < kTripleValues; ++c) {
              rgb[c] = edit == RegionEdit::Replace ? args.replacement : rgb[c] * args.factor;
            }
          });
        }
        // Writes all n pixels, selected or not, so the output keeps the input's size.
        return write_values(out, v, n * kTripleValues, err);
      },
      &error);
  return finish_consuming_run("regionedit", ok, error, {args.input}, DeletionRule::TryEvery,
                              kRegioneditClosing);
}

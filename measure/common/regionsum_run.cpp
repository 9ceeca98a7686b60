/*
 * Adds up the colours of a region's pixels in one pass over a raw triple file and prints the
 * totals as text. Arguments are parsed first, then the run changes directory, sums and prints;
 * results reach standard output only when the whole file could be read.
 */
#include "measure/common/regionsum_run.h"

#include <cstdio>

#include "measure/common/region.h"
#include "measure/common/tool.h"
#include "support/numtext.h"

const char kRegionsumBanner[] =
    "A program to find average value of a polygonal surface in an HDR image\n";

namespace {
constexpr int kCoordinateCountPosition = 10;
}

bool parse_regionsum_args(int argc, const char* const* argv, RegionsumArgs* a) {
  // Guards the unchecked argv indexing below; coordinates start at position 11, after their count.
  if (!has_arguments(argc, kCoordinateCountPosition)) return false;
  a->x_min = tool_whole(argv[1]);
  a->y_min = tool_whole(argv[2]);
  a->x_max = tool_whole(argv[3]);
  a->y_max = tool_whole(argv[4]);
  a->width = tool_whole(argv[5]);
  a->height = tool_whole(argv[6]);
  a->working_dir = argv[7];
  a->input = tool_word(argv[8]);
  a->shape = tool_word(argv[9]);
  return read_coordinates(argc, argv, kCoordinateCountPosition + 1,
                          tool_whole(argv[kCoordinateCountPosition]), &a->coords);
}

bool sum_region(const RegionsumArgs& args, RegionSums* sums, FileError* error) {
  const MeasureRegion region =
      make_region(args.x_min, args.y_min, args.x_max, args.y_max, args.shape, args.coords);
  const uint64_t pixels = pixel_count(args.width, args.height);
  RawInput in;
  if (!open_raw_input(args.input, pixels * kTripleValues, &in, error)) return false;
  // Sums gather in a local, so a read that fails halfway leaves the caller's *sums as it was.
  RegionSums s;
  RowScratch scratch;
  std::vector<ColumnSpan> spans;
  const bool ok = for_each_block(
      &in, pixels, kTripleValues,
      [&](uint64_t first, const double* v, size_t n) {
        // Pixels come in increasing order across blocks. Floating-point addition depends on order,
        // so visiting them otherwise could change the last digits. Index i counts pixels within
        // the block: i = 2 reads values 6, 7 and 8.
        for_each_selected(region, first, n, args.width, &scratch, &spans, [&](size_t i) {
          s.red += v[kTripleValues * i];
          s.green += v[kTripleValues * i + 1];
          s.blue += v[kTripleValues * i + 2];
          ++s.count;
        });
        // Summing cannot fail, so only a read error ends the stream early.
        return true;
      },
      error);
  if (ok) *sums = s;
  return ok;
}

std::string regionsum_lines(const RegionSums& s) {
  // Luminance is worked out once from the three totals, not pixel by pixel. Nothing is divided by
  // the count, so an empty region needs no special case and gives zero sums and count 0.
  return doubleToString(tool_luminance(s.red, s.green, s.blue)) + "\n" + doubleToString(s.red) + "\n" +
         doubleToString(s.green) + "\n" + doubleToString(s.blue) + "\n" +
         std::to_string(s.count) + "\n";
}

int run_regionsum(const RegionsumArgs& args) {
  // Comes first because sum_region opens the input relative to the current directory.
  enter_working_directory(args.working_dir.c_str(), "regionsum");
  RegionSums sums;
  FileError error;
  if (!sum_region(args, &sums, &error)) return report_failed_run("regionsum", error);
  std::fputs(regionsum_lines(sums).c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

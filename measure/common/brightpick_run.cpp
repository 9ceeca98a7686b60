/*
 * Combines several raw triple files into one by copying, for each pixel, the triple of the input
 * with the highest luminance. After parsing, the run enters the working directory, loads each
 * input whole with a luminance table beside it, then writes the output in blocks. Both tables are
 * indexed by input first; within an input, pixel p has its luminance at p and its triple from p *
 * kTripleValues on.
 */
#include "measure/common/brightpick_run.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "measure/common/brightest.h"
#include "measure/common/rawio.h"
#include "measure/common/tool.h"

const char kBrightpickBanner[] = ".....\nKerlo combine/tool program.\n.....\n....................\n";

namespace {

constexpr char kProgram[] = "brightpick";
// The input names follow the count in argv: with a count of 3 they are argv[6] to argv[8].
constexpr int kCountPosition = 5;

using brightpick::BRTArray;
using brightpick::RGBArray;

// Reads every input whole and its luminance beside it.
bool load_inputs(const std::vector<std::string>& names, uint64_t pixels, RGBArray* rgb,
                 BRTArray* brt, FileError* error) {
  rgb->resize(names.size());
  brt->resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    RawInput in;
    std::vector<double>& triples = (*rgb)[i].data;
    if (!open_raw_input(names[i], pixels * kTripleValues, &in, error)) return false;
    if (!read_all_values(&in, &triples, error)) return false;
    std::vector<double>& luminance = (*brt)[i].data;
    luminance.resize(static_cast<size_t>(pixels));
    for (size_t p = 0; p < luminance.size(); ++p) {
      const double* t = &triples[p * kTripleValues];
      luminance[p] = tool_luminance(t[0], t[1], t[2]);
    }
  }
  return true;
}

// Writes each pixel from its brightest input, with the progress marks.
bool write_brightest(const RGBArray& rgb, const BRTArray& brt, uint64_t pixels, RawOutput* out,
                     FileError* error) {
  const int n = static_cast<int>(rgb.size());
  std::vector<double> luminance(rgb.size());
  std::vector<double> block(static_cast<size_t>(std::min<uint64_t>(pixels, kBlockRecords)) *
                            kTripleValues);
  // The pending mark is kept across blocks because progress_marks advances it. With 100 pixels,
  // pixel 0 prints 0%, pixel 5 prints 5%, and pixel 99 prints the pending 100%.
  int mark = 0;
  for (uint64_t first = 0; first < pixels;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(pixels - first, kBlockRecords));
    for (size_t i = 0; i < count; ++i) {
      const uint64_t p = first + i;
      int marks[2];
      const int due = progress_marks(static_cast<int64_t>(p), static_cast<int64_t>(pixels), &mark,
                                     marks);
      for (int k = 0; k < due; ++k) {
        std::printf("%d%%\n", marks[k]);
        std::fflush(stdout);
      }
      // Gathered in command-line order, so the winner's index also selects its triples in rgb.
      for (int k = 0; k < n; ++k) luminance[k] = brt[k].data[p];
      const double* t = &rgb[brightest_input(luminance.data(), n)].data[p * kTripleValues];
      std::copy(t, t + kTripleValues, &block[i * kTripleValues]);
    }
    if (!write_values(out, block.data(), count * kTripleValues, error)) return false;
    first += count;
  }
  return true;
}

}  // namespace

bool parse_brightpick_args(int argc, const char* const* argv, BrightpickArgs* args) {
  if (!has_arguments(argc, kCountPosition + 1)) return false;
  const int count = tool_whole(argv[kCountPosition]);
  // The count is held against argc before it is added to kCountPosition, so a huge count cannot
  // overflow the sum.
  if (count < 1 || count > argc || !has_arguments(argc, kCountPosition + count)) return false;
  args->a = tool_whole(argv[1]);
  args->b = tool_whole(argv[2]);
  args->working_dir = argv[3];
  args->output = tool_word(argv[4]);
  args->inputs.clear();
  for (int i = 0; i < count; ++i) args->inputs.push_back(tool_word(argv[kCountPosition + 1 + i]));
  return true;
}

int run_brightpick(const BrightpickArgs& args) {
  enter_working_directory(args.working_dir.c_str(), kProgram);
  const uint64_t pixels = pixel_count(args.a, args.b);
  RGBArray rgb;
  BRTArray brt;
  FileError error;
  bool loaded = false;
  // Loading needs room for a triple and a luminance per pixel of every input at once. Running out
  // returns before the output is created and before finish_consuming_run gets the input names.
  try {
    loaded = load_inputs(args.inputs, pixels, &rgb, &brt, &error);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "%s: not enough memory to hold %zu inputs of %llu pixels\n"
                 "%s: the input files are kept\n",
                 kProgram, args.inputs.size(), static_cast<unsigned long long>(pixels), kProgram);
    return 1;
  }
  // The output is made only once every input is at hand, so that a failed
  // run leaves an earlier output of that name as it was.
  RawOutput out;
  // The chain stops at the first failing step, leaving its error for the final report. Closing
  // belongs to it, so a failure that shows only at the close also makes the run a failed one.
  const bool ok = loaded && create_raw_output(args.output, &out, &error) &&
                  write_brightest(rgb, brt, pixels, &out, &error) &&
                  close_raw_output(&out, &error);
  return finish_consuming_run(kProgram, ok, error, args.inputs, DeletionRule::TryEvery,
                              "Mission is done\n", true);
}

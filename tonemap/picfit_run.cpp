/*
 * Tone-maps an 8-bit picture in sweeps over its pixels: the first gathers the mean and largest
 * luminance, from which the global operator is made, and the second applies that operator. In
 * local mode the results wait in buffers while their luminance plane is blurred, and a third sweep
 * adjusts them against it; otherwise they go straight to the output. The run wraps this between
 * loading and saving and turns failures into exit status 1.
 */
#include "tonemap/picfit_run.h"

#include <cstdio>
#include <new>
#include <vector>

#include "support/numtext.h"
#include "tonemap/tonecurve.h"

bool parse_picfit_args(int argc, const char* const* argv, PicfitArgs* args) {
  // argv[12] is the last word read below, so argc must be at least 13; words 1 to 3 must be
  // present but are not read.
  if (argc - 1 < 12) return false;
  args->output = char2string(argv[4]);
  args->input = char2string(argv[5]);
  args->gamma = single_argument(argv[6]);
  args->key = single_argument(argv[7]);
  args->mode = char2string(argv[8]);
  args->curve = char2string(argv[9]);
  args->size = single_argument(argv[10]);
  args->strength = single_argument(argv[11]);
  args->multiplier = single_argument(argv[12]);
  return true;
}

void picfit_tonemap(const ColourPicture& input, const PicfitArgs& args, ColourPicture* output) {
  const int width = input.width;
  const int height = input.height;
  *output = make_black_picture(width, height);
  const bool local = args.mode == "True";
  if (!local && args.mode != "False") return;

  // Buffers hold the picture column by column: pixel (x, y) at x * height + y.
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<int> values(n * 3);
  float sum = 0.0f;
  float largest = 0.0f;
  // Row by row: this order fixes the rounding of the single-precision sum.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t colour = get_pixel(input, x, y);
      int* v = &values[(static_cast<size_t>(x) * height + y) * 3];
      // Red is the low byte of a packed colour, so v holds red, green, blue although the picture
      // stores blue first.
      v[0] = colour & 255;
      v[1] = (colour >> 8) & 255;
      v[2] = (colour >> 16) & 255;
      const float L = display_luminance(v[0], v[1], v[2]);
      sum = sum + L;
      if (L > largest) largest = L;
    }
  }
  const float count = static_cast<float>(n);
  const float average =
      static_cast<float>(static_cast<double>(sum) * args.multiplier / count);
  const GlobalOperator op = make_global_operator(args.key, average, largest, args.gamma);

  std::vector<int> display(local ? n * 3 : 0);
  std::vector<float> plane(local ? n : 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(x) * height + y;
      const int* v = &values[i * 3];
      int d[3];
      global_operator(op, static_cast<float>(v[0]), static_cast<float>(v[1]),
                      static_cast<float>(v[2]), d);
      if (local) {
        plane[i] = display_luminance(d[0], d[1], d[2]);
        // Kept as integers because the local step works on the values before pack_colour cuts them
        // to 8 bits.
        display[i * 3] = d[0];
        display[i * 3 + 1] = d[1];
        display[i * 3 + 2] = d[2];
      } else {
        set_pixel(*output, x, y, pack_colour(d[0], d[1], d[2]));
      }
    }
  }
  // Swapping with an empty vector frees the memory before the blur; clear() would keep the
  // capacity.
  std::vector<int>().swap(values);
  if (!local) return;

  // Blurring comes before prepare_local_step, which must be given the smoothed plane that the last
  // sweep also uses.
  column_major::inplace_blur(plane.data(), width, height, args.size);
  const bool power_curve = args.curve == "False";
  LocalStep step = prepare_local_step(plane.data(), n, args.strength, power_curve);
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      const size_t i = static_cast<size_t>(x) * height + y;
      int* d = &display[i * 3];
      finish_local_step(step, plane[i], d);
      set_pixel(*output, x, y, pack_colour(d[0], d[1], d[2]));
    }
  }
}

int run_picfit(const PicfitArgs& args) {
  // A name without an encoder is refused before any time goes into decoding.
  if (!check_output_name("picfit", args.output)) return 1;
  try {
    ColourPicture input;
    std::string error;
    if (!load_picture(args.input, &input, &error)) {
      std::fprintf(stderr, "picfit: cannot read picture %s: %s\n", args.input.c_str(),
                   error.c_str());
      return 1;
    }
    ColourPicture output;
    picfit_tonemap(input, args, &output);
    // save_output releases the pixels of output, so it is of no use afterwards.
    return save_output("picfit", &output, args.output) ? 0 : 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "picfit: not enough memory for picture %s\n", args.input.c_str());
    return 1;
  }
}

#include "tonemap/rangefit_run.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "picture/rgbe.h"
#include "support/numtext.h"
#include "support/platform.h"
#include "tonemap/tonecurve.h"

const char kTonemapBanner[] =
    ".....\nKerlo hdr tonemapping program.\n.....\n....................\n";

namespace {

float single_argument(const char* text) {
  return static_cast<float>(string_to_float(char2string(text)));
}

// Reads the picture into *pixels; reports and returns false on failure.
bool read_radiance(const RangefitArgs& args, std::vector<float>* pixels, int* width,
                   int* height) {
  const char* path = args.input.c_str();
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "rangefit: cannot open %s: %s\n", path, std::strerror(errno));
    return false;
  }
  bool ok = false;
  if (args.width_word == "None") {
    if (RGBE_ReadHeader(f, width, height) != 0) {
      std::fprintf(stderr, "rangefit: cannot read the header of %s\n", path);
      std::fclose(f);
      return false;
    }
  } else {
    *width = string_to_int(args.width_word);
    *height = string_to_int(args.height_word);
  }
  const int64_t pixel_count = static_cast<int64_t>(*width) * *height;
  const int64_t left = bytes_left(f);
  if (*width <= 0 || *height <= 0) {
    std::fprintf(stderr, "rangefit: %s: picture size %d x %d is not positive\n", path, *width,
                 *height);
  } else if (pixel_count > INT32_MAX) {
    std::fprintf(stderr, "rangefit: %s: picture size %d x %d is too large\n", path, *width,
                 *height);
  } else if (left < 0) {
    std::fprintf(stderr, "rangefit: cannot measure %s: %s\n", path, std::strerror(errno));
  } else if (left < RGBE_LeastPixelBytes(*width, *height)) {
    std::fprintf(stderr,
                 "rangefit: cannot read %s: %d x %d pixels need at least %lld bytes, "
                 "%lld present\n",
                 path, *width, *height,
                 static_cast<long long>(RGBE_LeastPixelBytes(*width, *height)),
                 static_cast<long long>(left));
  } else {
    try {
      pixels->assign(static_cast<size_t>(pixel_count) * 3, 0.0f);
      if (RGBE_ReadPixels_RLE(f, pixels->data(), *width, *height) == 0) {
        ok = true;
      } else {
        std::fprintf(stderr, "rangefit: cannot read the pixels of %s\n", path);
      }
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "rangefit: not enough memory for the %d x %d pixels of %s\n",
                   *width, *height, path);
    }
  }
  std::fclose(f);
  return ok;
}

}  // namespace

bool parse_rangefit_args(int argc, const char* const* argv, RangefitArgs* args) {
  if (argc - 1 < 15) return false;
  args->output = char2string(argv[4]);
  args->input = argv[5];
  args->gamma = single_argument(argv[6]);
  args->average = single_argument(argv[7]);
  args->white = single_argument(argv[8]);
  args->key = single_argument(argv[9]);
  args->mode = char2string(argv[10]);
  args->curve = char2string(argv[11]);
  args->size = single_argument(argv[12]);
  args->strength = single_argument(argv[13]);
  args->width_word = char2string(argv[14]);
  args->height_word = char2string(argv[15]);
  return true;
}

void rangefit_tonemap(std::vector<float>* pixels, int width, int height,
                      const RangefitArgs& args, Picture* picture) {
  *picture = make_black_picture(width, height);
  const bool local = args.mode == "True";
  if (!local && args.mode != "False") {
    std::vector<float>().swap(*pixels);
    return;
  }
  const GlobalOperator op = make_global_operator(args.key, args.average, args.white, args.gamma);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  const float* p = pixels->data();
  if (!local) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x, p += 3) {
        int d[3];
        global_operator(op, p[0], p[1], p[2], d);
        set_pixel(*picture, x, y, pack_colour(d[0], d[1], d[2]));
      }
    }
    std::vector<float>().swap(*pixels);
    return;
  }

  // Display values wait for the local step in the picture's own bytes when
  // they all fit in them (they do for positive parameters), otherwise in a
  // buffer of integers.
  std::unique_ptr<float[]> plane(new float[n]);
  bool fits = true;
  size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, ++i, p += 3) {
      int d[3];
      global_operator(op, p[0], p[1], p[2], d);
      plane[i] = display_luminance(d[0], d[1], d[2]);
      fits = fits && (d[0] | d[1] | d[2]) >= 0;
      set_pixel(*picture, x, y, pack_colour(d[0], d[1], d[2]));
    }
  }
  std::vector<int> display;
  if (!fits) {
    display.resize(n * 3);
    p = pixels->data();
    for (i = 0; i < n; ++i, p += 3) global_operator(op, p[0], p[1], p[2], &display[i * 3]);
  }
  std::vector<float>().swap(*pixels);

  inplace_blur(plane.get(), width, height, args.size);
  const bool power_curve = args.curve == "False";
  LocalStep step = prepare_local_step(plane.get(), n, args.strength, power_curve);
  i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, ++i) {
      int d[3];
      if (fits) {
        const uint32_t colour = get_pixel(*picture, x, y);
        d[0] = colour & 255;
        d[1] = (colour >> 8) & 255;
        d[2] = (colour >> 16) & 255;
      } else {
        d[0] = display[i * 3];
        d[1] = display[i * 3 + 1];
        d[2] = display[i * 3 + 2];
      }
      finish_local_step(step, plane[i], d);
      set_pixel(*picture, x, y, pack_colour(d[0], d[1], d[2]));
    }
  }
}

bool check_output_name(const char* program, const std::string& output) {
  if (has_encoder(output)) return true;
  std::fprintf(stderr, "%s: cannot save %s: no encoder takes the file type of this name\n",
               program, output.c_str());
  return false;
}

bool save_output(const char* program, const Picture& picture, const std::string& output) {
  std::string error;
  if (save_picture(picture, output, &error)) return true;
  std::fprintf(stderr, "%s: cannot save %s: %s\n", program, output.c_str(), error.c_str());
  return false;
}

int run_rangefit(const RangefitArgs& args) {
  if (!check_output_name("rangefit", args.output)) return 1;
  std::vector<float> pixels;
  int width = 0;
  int height = 0;
  if (!read_radiance(args, &pixels, &width, &height)) return 1;
  try {
    Picture picture;
    rangefit_tonemap(&pixels, width, height, args, &picture);
    return save_output("rangefit", picture, args.output) ? 0 : 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "rangefit: not enough memory to tone-map the %d x %d pixels of %s\n",
                 width, height, args.input.c_str());
    return 1;
  }
}

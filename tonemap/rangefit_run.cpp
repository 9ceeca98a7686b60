#include "tonemap/rangefit_run.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "picture/radiance_picture.h"
#include "picture/rgbe.h"
#include "support/numtext.h"
#include "tonemap/tonecurve.h"

const char kTonemapBanner[] =
    ".....\nKerlo hdr tonemapping program.\n.....\n....................\n";

float single_argument(const char* text) {
  return static_cast<float>(string_to_float(char2string(text)));
}

namespace {

// Opens the picture and reads its header (or takes the size from the
// arguments), and checks the size against the file's length; reports and
// returns null on failure. The stream reads through *buffer, which must
// outlive it: large reads rather than one a page.
FILE* open_radiance(const RangefitArgs& args, std::vector<char>* buffer, int* width, int* height) {
  const char* path = args.input.c_str();
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "rangefit: cannot open %s: %s\n", path, std::strerror(errno));
    return nullptr;
  }
  std::setvbuf(f, buffer->data(), _IOFBF, buffer->size());
  if (args.width_word == "None") {
    if (RGBE_ReadHeader(f, width, height) != 0) {
      std::fprintf(stderr, "rangefit: cannot read the header of %s\n", path);
      std::fclose(f);
      return nullptr;
    }
  } else {
    *width = string_to_int(args.width_word);
    *height = string_to_int(args.height_word);
  }
  const RadianceCheck check = check_radiance_size(f, *width, *height, INT32_MAX);
  switch (check.fault) {
    case RadianceFault::none:
      return f;
    case RadianceFault::size_not_positive:
      std::fprintf(stderr, "rangefit: %s: picture size %d x %d is not positive\n", path, *width,
                   *height);
      break;
    case RadianceFault::size_too_large:
      std::fprintf(stderr, "rangefit: %s: picture size %d x %d is too large\n", path, *width,
                   *height);
      break;
    case RadianceFault::length_unknown:
      std::fprintf(stderr, "rangefit: cannot measure %s: %s\n", path,
                   std::strerror(check.error_number));
      break;
    default:  // too short: the only other fault that a size check gives
      std::fprintf(stderr,
                   "rangefit: cannot read %s: %d x %d pixels need at least %lld bytes, "
                   "%lld present\n",
                   path, *width, *height, static_cast<long long>(check.least_bytes),
                   static_cast<long long>(check.bytes_present));
      break;
  }
  std::fclose(f);
  return nullptr;
}

// Scanlines are read and mapped in bands of about this many bytes of float
// pixels, so that the whole picture is never held as floats.
constexpr size_t kBandBytes = size_t{1} << 20;
// Pixels whose ratios, or pivots, are worked out together.
constexpr size_t kChunk = 256;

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

RangefitPass::RangefitPass(int width, int height, const RangefitArgs& args, ColourPicture* picture)
    : args_(args), picture_(picture), n_(static_cast<size_t>(width) * static_cast<size_t>(height)),
      width_(width), height_(height) {
  *picture_ = make_black_picture(width, height);
  local_ = args.mode == "True";
  drawing_ = local_ || args.mode == "False";
  if (!drawing_) return;
  op_ = make_global_operator(args.key, args.average, args.white, args.gamma);
  if (!local_) return;
  plane_ = LargeBlockAllocator<float>().allocate(n_);
  blur_.reset(new StagedBlur(plane_, width, height, args.size));
}

RangefitPass::~RangefitPass() { release_plane(); }

void RangefitPass::release_plane() {
  if (plane_ != nullptr) LargeBlockAllocator<float>().deallocate(plane_, n_);
  plane_ = nullptr;
}

void RangefitPass::map_each(const float* p, const float* ratio, size_t count) {
  unsigned char* out = picture_->bgr.data() + next_ * 3;
  for (size_t k = 0; k < count; ++k, ++next_, p += 3, out += 3) {
    // Neighbouring pixels of a Radiance picture often hold the same values
    // (8-bit mantissas): a pixel of the same bits as the last one gives the
    // same display values.
    uint32_t bits[3];
    std::memcpy(bits, p, sizeof bits);
    if (!have_last_ || bits[0] != last_[0] || bits[1] != last_[1] || bits[2] != last_[2]) {
      global_display(op_, p[0], p[1], p[2], ratio[k], d_);
      if (local_) luminance_ = display_luminance(d_[0], d_[1], d_[2]);
      std::memcpy(last_, bits, sizeof bits);
      have_last_ = true;
    }
    // Low 8 bits of each channel, blue first, as set_pixel stores them.
    out[0] = static_cast<unsigned char>(d_[2]);
    out[1] = static_cast<unsigned char>(d_[1]);
    out[2] = static_cast<unsigned char>(d_[0]);
    if (!local_) continue;
    plane_[next_] = luminance_;
    // The local step needs the display values themselves: they wait in the
    // picture's bytes while they all fit in them (they do for positive
    // parameters), otherwise from the first one that does not in a buffer of
    // integers, which takes over the values before it from the picture.
    if ((d_[0] | d_[1] | d_[2]) < 0 && display_.empty()) {
      display_.resize(n_ * 3);
      const unsigned char* bgr = picture_->bgr.data();
      for (size_t i = 0; i < next_; ++i) {
        display_[i * 3] = bgr[i * 3 + 2];
        display_[i * 3 + 1] = bgr[i * 3 + 1];
        display_[i * 3 + 2] = bgr[i * 3];
      }
    }
    if (!display_.empty()) std::memcpy(&display_[next_ * 3], d_, sizeof d_);
  }
}

void RangefitPass::map(const float* p, size_t count) {
  if (count > n_ - next_) count = n_ - next_;
  if (!drawing_) {
    next_ += count;
    return;
  }
  // A chunk at a time: the ratios, then the display values straight into the
  // picture's bytes and the plane, or one pixel at a time where they do not
  // fit in bytes.
  float ratio[kChunk];
  for (size_t k = 0; k < count; k += kChunk, p += 3 * kChunk) {
    const size_t len = std::min(kChunk, count - k);
    global_ratios(op_, p, len, ratio);
    unsigned char* out = picture_->bgr.data() + next_ * 3;
    if (display_.empty() && global_display_bytes(op_, p, ratio, len, out, local_ ? plane_ + next_ : nullptr)) {
      next_ += len;
    } else {
      map_each(p, ratio, len);
    }
  }
  if (local_ && width_ > 0) blur_->add_lines(next_ / static_cast<size_t>(width_));
}

void RangefitPass::finish() {
  if (!local_) return;
  blur_->add_lines(static_cast<size_t>(height_));  // lines that map has not completed
  blur_->middle();
  const bool power_curve = args_.curve == "False";
  unsigned char* bgr = picture_->bgr.data();
  if (!power_curve && display_.empty()) {
    // The last sweep of the smoothing from the bottom up, a band of lines at
    // a time; each band, once final, takes its pivots and then the pivot
    // curve on the picture's bytes, each value with its pixel's pivot.
    const size_t width = static_cast<size_t>(width_);
    const size_t band = std::max<size_t>(1, kChunk / width);
    // The plane keeps its values, which the sweep reads on the next band.
    float k[kChunk];
    float pivots[3 * kChunk];
    for (size_t hi = static_cast<size_t>(height_); hi > 0;) {
      const size_t lo = hi > band ? hi - band : 0;
      blur_->finish_lines(lo);
      const size_t end = hi * width;
      for (size_t i = lo * width; i < end; i += kChunk) {
        const size_t len = std::min(kChunk, end - i);
        std::memcpy(k, plane_ + i, len * sizeof(float));
        pivot_parameters(k, len, args_.strength);
        for (size_t j = 0; j < len; ++j) pivots[3 * j] = pivots[3 * j + 1] = pivots[3 * j + 2] = k[j];
        pivot_curve_bytes(pivots, bgr + 3 * i, 3 * len);
      }
      hi = lo;
    }
  } else {
    blur_->finish_lines(0);
    LocalStep step = prepare_local_step(plane_, n_, args_.strength, power_curve);
    for (size_t i = 0; i < n_; ++i, bgr += 3) {
      int d[3];
      if (display_.empty()) {
        d[0] = bgr[2];
        d[1] = bgr[1];
        d[2] = bgr[0];
      } else {
        std::memcpy(d, &display_[i * 3], sizeof d);
      }
      finish_local_step(step, plane_[i], d);
      bgr[0] = static_cast<unsigned char>(d[2]);
      bgr[1] = static_cast<unsigned char>(d[1]);
      bgr[2] = static_cast<unsigned char>(d[0]);
    }
  }
  // Released now rather than at exit: the encoder's buffer may need the room.
  release_plane();
  std::vector<int>().swap(display_);
}

void rangefit_tonemap(std::vector<float>* pixels, int width, int height,
                      const RangefitArgs& args, ColourPicture* picture) {
  RangefitPass pass(width, height, args, picture);
  pass.map(pixels->data(), pixels->size() / 3);
  std::vector<float>().swap(*pixels);
  pass.finish();
}

bool check_output_name(const char* program, const std::string& output) {
  if (has_encoder(output)) return true;
  std::fprintf(stderr, "%s: cannot save %s: no encoder takes the file type of this name\n",
               program, output.c_str());
  return false;
}

bool save_output(const char* program, ColourPicture* picture, const std::string& output) {
  std::string error;
  if (save_and_release_picture(picture, output, &error)) return true;
  std::fprintf(stderr, "%s: cannot save %s: %s\n", program, output.c_str(), error.c_str());
  return false;
}

int run_rangefit(const RangefitArgs& args) {
  if (!check_output_name("rangefit", args.output)) return 1;
  int width = 0;
  int height = 0;
  std::vector<char> read_buffer(size_t{1} << 20);
  FILE* f = open_radiance(args, &read_buffer, &width, &height);
  if (f == nullptr) return 1;
  try {
    ColourPicture picture;
    RangefitPass pass(width, height, args, &picture);
    const size_t row_bytes = 3 * sizeof(float) * static_cast<size_t>(width);
    const int band_rows = static_cast<int>(std::max<size_t>(1, std::min<size_t>(height, kBandBytes / row_bytes)));
    std::vector<float> band(3 * static_cast<size_t>(width) * band_rows);
    RGBE_ScanlineReader reader(width, height);
    for (int row = 0; row < height; row += band_rows) {
      const int rows = std::min(band_rows, height - row);
      if (reader.read(f, band.data(), rows) != 0) {
        std::fprintf(stderr, "rangefit: cannot read the pixels of %s\n", args.input.c_str());
        std::fclose(f);
        return 1;
      }
      pass.map(band.data(), static_cast<size_t>(rows) * width);
    }
    std::fclose(f);
    f = nullptr;
    std::vector<float>().swap(band);
    pass.finish();
    return save_output("rangefit", &picture, args.output) ? 0 : 1;
  } catch (const std::bad_alloc&) {
    if (f != nullptr) std::fclose(f);
    std::fprintf(stderr, "rangefit: not enough memory to tone-map the %d x %d pixels of %s\n",
                 width, height, args.input.c_str());
    return 1;
  }
}

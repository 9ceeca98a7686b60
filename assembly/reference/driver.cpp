#include "assembly/reference/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "assembly/reference/exif.h"
#include "assembly/reference/exposure.h"
#include "assembly/reference/merge.h"
#include "picture/rgbe.h"
#include "support/names.h"
#include "support/numtext.h"
#include "support/platform.h"

const char* const kRawmergeBanner =
    ".....\nKerlo HDR assembly program.\n.....\n....................\n";

namespace {

constexpr const char* kProgram = "rawmerge";

// Pictures and maps of one run; released when the run ends.
struct Intake {
  std::vector<PPMImage> pictures;
  std::vector<std::unique_ptr<double[]>> map_data;
  std::vector<BRTImage> maps;
  ~Intake() {
    for (PPMImage& p : pictures) release_picture(&p);
  }
};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Closes the file and tells whether everything written to it arrived.
bool close_written(File& file) {
  FILE* f = file.release();
  const bool failed = std::ferror(f) != 0;
  return std::fclose(f) == 0 && !failed;
}

void say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void complain(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

std::string size_text(int w, int h) { return intToString(w) + "x" + intToString(h); }

// pfilt resizes, then pcomb scales every channel by the white-balance factor.
void resize_and_scale(const std::string& S, const RawmergeArgs& args, const std::string& input,
                      const std::string& resized, const std::string& result, const std::string& f) {
  run_program(
      outside_command(S, "pfilt",
                      "-1 -x " + intToString(args.X) + " -y " + intToString(args.Y) + "  " + input),
      resized);
  delete_file(input);
  run_program(
      outside_command(S, "pcomb",
                      "-e ro=ri(1)*" + f + ";go=gi(1)*" + f + ";bo=bi(1)*" + f + " " + resized),
      result);
  delete_file(resized);
}

}  // namespace

bool parse_rawmerge_args(int argc, const char* const* argv, RawmergeArgs& args) {
  if (argc < 18) return false;
  const int count = string_to_int(argv[17]);
  // Never read past the argument list: a count that announces more paths than
  // given is a command line that is too short.
  if (count < 1 || argc - 18 < count) return false;
  auto word = [&](int i) { return char2string(argv[i]); };
  // An empty text names no directory, not the root: entering it fails.
  args.working_dir = argv[2][0] == '\0' ? std::string() : with_trailing_separator(argv[2]);
  args.X = string_to_int(word(3));
  args.Y = string_to_int(word(4));
  args.ref_fnumber = string_to_double(word(5));
  args.ref_iso = string_to_double(word(6));
  args.ref_time = string_to_double(word(7));
  args.K = string_to_double(word(8));
  args.output_name = word(12);
  args.mode = word(13);
  args.T = string_to_double(word(14));
  args.luminance_switch = word(15);
  args.full_size = word(16);
  args.exposures.clear();
  for (int i = 0; i < count; ++i) args.exposures.push_back(word(18 + i));
  return true;
}

double white_balance_factor(double camera_sum, double daylight_sum, int count) {
  double C = camera_sum / count;
  double D = daylight_sum / count;
  // Without multipliers in any listing there is nothing to balance by.
  if (!(C > 0) || !(D > 0)) return 1.0;
  // The daylight mean is brought into 1..10; the camera mean is then scaled
  // by the decade it lies in.
  if (D >= 10 && D < 100) D *= 0.1;
  if (D >= 100 && D < 1000) D *= 0.01;
  if (D >= 1000 && D < 10000) D *= 0.001;
  if (C < 10) C = D / C;
  if (C >= 10 && C < 100) C = D * 10 / C;
  if (C >= 100 && C < 1000) C = D * 100 / C;
  if (C >= 1000 && C < 10000) C = D * 1000 / C;
  return C;
}

int run_rawmerge(const RawmergeArgs& args) {
  say("Start to create the HDR image\n");
  const std::string& wd = args.working_dir;
  const std::string base = Find_Filename(args.output_name);
  const std::string S = startup_directory(kProgram);
  const int N = static_cast<int>(args.exposures.size());

  ExifTexts texts;
  double C = 0.0, D = 0.0;
  Intake intake;
  std::vector<double> scale, ev;
  std::vector<std::string> names;
  int W0 = 0, H0 = 0;
  bool size_reported = false;

  for (int j = 0; j < N; ++j) {
    const std::string& path = args.exposures[j];
    const std::string extension = extension_of(path);
    const std::string name = Find_Filename(path);
    const std::string file = name + "." + extension;
    names.push_back(name);
    enter_directory(wd, kProgram);
    get_EXIF(file, texts, wd, S, args.full_size);
    C += (0.265 * string_to_double(texts.CamMl_01) + 0.67 * string_to_double(texts.CamMl_02)) +
         0.065 * string_to_double(texts.CamMl_03);
    D += (0.265 * string_to_double(texts.DcrawMl_01) + 0.67 * string_to_double(texts.DcrawMl_02)) +
         0.065 * string_to_double(texts.DcrawMl_03);
    run_program(conversion_command(S, args.full_size, texts, name, extension));
    say("Start reading the " + file + " File");

    const double ev_ref = Find_Ev(args.ref_fnumber, args.ref_iso, args.ref_time);
    const double ev_j = Find_Ev(string_to_double(texts.Aperture), string_to_double(texts.Iso),
                                string_to_double(texts.Shutter));
    scale.push_back(scale_factor(args.K, ev_j, ev_ref, args.ref_iso, string_to_double(texts.Iso)));
    ev.push_back(ev_j);

    // The picture is read before its map is made, so that the map follows
    // the picture's own size.
    enter_directory(wd, kProgram);
    PPMImage picture{0, 0, nullptr};
    const std::string message =
        read_ppm_picture(wd + name + ".ppm", 65535, picture.x, picture.y, picture.data);
    if (!message.empty()) {
      std::fflush(stdout);
      std::fputs(message.c_str(), stderr);
      return 1;
    }
    intake.pictures.push_back(picture);
    if (j == 0) {
      W0 = picture.x;
      H0 = picture.y;
    } else if (picture.x != W0 || picture.y != H0) {
      complain(name + ".ppm is " + size_text(picture.x, picture.y) + " pixels, " + names[0] +
               ".ppm " + size_text(W0, H0) + ": the exposures of a run must have one size");
      return 1;
    }
    const int W = string_to_int(texts.W_Check), H = string_to_int(texts.H_Check);
    if ((W != picture.x || H != picture.y) && !size_reported) {
      complain("the listing of " + file + " gives " + size_text(W, H) + ", its picture is " +
               size_text(picture.x, picture.y) + "; the picture's size is used");
      size_reported = true;
    }
    const size_t pixels = static_cast<size_t>(picture.x) * static_cast<size_t>(picture.y);
    intake.map_data.emplace_back(new (std::nothrow) double[pixels]);
    if (!intake.map_data.back()) {
      complain("cannot allocate the brightness map of " + file + " (" +
               size_text(picture.x, picture.y) + ")");
      return 1;
    }
    intake.maps.push_back(BRTImage{intake.map_data.back().get()});
    CalculateBrightnessHDR(&intake.pictures.back(), &intake.maps.back());
    say(" .......it is done.\n");
  }

  const std::string merged = base + "_.hdr";
  const std::string side = base + "_raw.bin";
  File merged_file(std::fopen(merged.c_str(), "wb"));
  if (!merged_file) {
    complain("cannot create " + wd + merged + ": " + std::strerror(errno));
    return 1;
  }
  const size_t pixels = static_cast<size_t>(W0) * static_cast<size_t>(H0);
  // Zeroed, so that a mode word that merges nothing leaves a black picture.
  std::unique_ptr<float, decltype(&std::free)> buffer(
      static_cast<float*>(std::calloc(pixels * 3, sizeof(float))), &std::free);
  if (!buffer) {
    complain("cannot allocate the merged picture (" + size_text(W0, H0) + ")");
    return 1;
  }
  File side_file(std::fopen(side.c_str(), "wb"));
  if (!side_file) {
    complain("cannot create " + wd + side + ": " + std::strerror(errno));
    return 1;
  }

  merge_by_mode(args.mode, intake.pictures, intake.maps, scale, ev, args.T, buffer.get(),
                side_file.get());

  RGBE_WriteHeader(merged_file.get(), W0, H0);
  const bool written = RGBE_WritePixels_RLE(merged_file.get(), buffer.get(), W0, H0) == 0;
  if (!close_written(merged_file) || !written) {
    complain("cannot write " + wd + merged);
    return 1;
  }
  if (!close_written(side_file)) {
    complain("cannot write " + wd + side);
    return 1;
  }
  for (const std::string& name : names) delete_file(name + ".ppm");

  const bool resize = args.X != 0 || args.Y != 0;
  const std::string result = base + ".hdr";
  const std::string f = doubleToString(white_balance_factor(C, D, N));
  if (resize) {
    resize_and_scale(S, args, merged, base + "_tmp.hdr", result, f);
  } else {
    rename_file(merged, result);
  }

  const bool luminance = args.luminance_switch == "True";
  const std::string luminance_result = base + "_raw.hdr";
  if (luminance) {
    const std::string grey = base + "_raw_.hdr";
    run_program(outside_command(S, "pvalue",
                                "-r -dd -h -b -y " + doubleToString(H0) + " +x " +
                                    doubleToString(W0) + " " + side),
                grey);
    if (resize) {
      resize_and_scale(S, args, grey, base + "_raw_tmp.hdr", luminance_result, f);
    } else {
      rename_file(grey, luminance_result);
    }
  }
  delete_file(side);

  // Never report success without the result pictures.
  bool complete = true;
  for (const std::string& picture : {result, luminance ? luminance_result : std::string()}) {
    if (!picture.empty() && !file_has_content(picture)) {
      complain("the result picture " + wd + picture + " is missing or empty");
      complete = false;
    }
  }
  if (!complete) return 1;
  say("The mission is completed.\n");
  return 0;
}

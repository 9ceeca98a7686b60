#include "assembly/jpeg/jpegmerge_run.h"

#include <cmath>
#include <cstdio>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/photo.hpp>

#include "assembly/reference/driver.h"

#include "support/numtext.h"
#include "support/platform.h"
#include "tonemap/picturefile.h"

namespace {

constexpr const char* kProgram = "jpegmerge";

// Debevec calibration: 70 sample positions on a grid (not drawn at random),
// smoothness weight 10.
constexpr int kCalibrationSamples = 70;
constexpr float kCalibrationLambda = 10.0f;

// The exposures as 8-bit colour pictures; an empty result with failure set
// when one cannot be read or differs in size from the first.
std::vector<cv::Mat> read_exposures(const std::vector<std::string>& names, std::string& failure) {
  std::vector<cv::Mat> pictures;
  for (const std::string& name : names) {
    cv::Mat picture;
    std::string error;
    // Decoded only when its header claims no more than the file can hold.
    if (!decode_within_file(name, cv::IMREAD_COLOR, &picture, &error)) {
      // A refused claim is said as such; any other failure as before.
      const bool refused = error.rfind("a picture of ", 0) == 0;
      failure = "cannot read the exposure " + name + (refused ? ": " + error : " as a picture");
      return {};
    }
    if (!pictures.empty() && picture.size() != pictures[0].size()) {
      failure = "the exposure " + name + " is " + size_text(picture.cols, picture.rows) +
                " pixels, " + names[0] + " " + size_text(pictures[0].cols, pictures[0].rows) +
                ": the exposures of a run must have one size";
      return {};
    }
    pictures.push_back(picture);
  }
  return pictures;
}

}  // namespace

bool parse_jpegmerge_args(int argc, const char* const* argv, JpegmergeArgs& args) {
  const int count = exposure_count(argc, argv, 17, 13);
  if (count == 0) return false;
  args.working_dir = working_dir_arg(argv[2]);
  args.X = string_to_int(char2string(argv[3]));
  args.Y = string_to_int(char2string(argv[4]));
  args.output_name = char2string(argv[12]);
  args.exposures.clear();
  for (int i = 0; i < count; ++i) args.exposures.push_back(char2string(argv[14 + i]));
  return true;
}

std::vector<float> read_exposure_times(const std::vector<std::string>& exposures,
                                       const std::string& startup_dir, ExifTexts& texts,
                                       std::string& failure) {
  std::vector<float> times;
  for (const std::string& path : exposures) {
    const std::string file = exposure_file(path).file();
    console_out("Start reading the " + file + " File");
    probe_full_size(file, texts, startup_dir);
    const float time = static_cast<float>(string_to_double(texts.Shutter));
    // The merge divides by the time: 0 (no shutter line so far) would make
    // the whole picture infinite.
    if (!(time > 0) || !std::isfinite(time)) {
      failure = "the exposure time of " + path + " is " + doubleToString(time) +
                " (from the shutter text \"" + texts.Shutter + "\"); it must be above 0";
      return times;
    }
    times.push_back(time);
    console_out(" .......it is done.\n");
  }
  return times;
}

int run_jpegmerge(const JpegmergeArgs& args) {
  const AssemblyRun run =
      start_run(kProgram, args.working_dir, args.output_name, args.X, args.Y, "True", "False");
  // Failures are reported once, by this run, naming the exposure or step.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  auto fail = [&](const std::string& text) {
    report_failure(run, text);
    return 1;
  };

  std::string failure;
  const std::vector<cv::Mat> pictures = read_exposures(args.exposures, failure);
  if (pictures.empty()) return fail(failure);

  ExifTexts texts;
  const std::vector<float> times =
      read_exposure_times(args.exposures, run.startup_dir, texts, failure);
  if (!failure.empty()) return fail(failure);

  cv::Mat response, merged;
  try {
    cv::createCalibrateDebevec(kCalibrationSamples, kCalibrationLambda, false)
        ->process(pictures, response, times);
  } catch (const cv::Exception& e) {
    return fail(std::string("the response calibration failed: ") + e.what());
  }
  if (response.empty()) return fail("the response calibration gave no response curve");
  try {
    cv::createMergeDebevec()->process(pictures, merged, times, response);
  } catch (const cv::Exception& e) {
    return fail(std::string("the merge failed: ") + e.what());
  }
  if (merged.empty()) return fail("the merge gave no picture");

  const std::string written = run.base + "_.hdr";
  bool saved = false;
  std::string reason;
  try {
    saved = cv::imwrite(written, merged, std::vector<int>());
  } catch (const cv::Exception& e) {
    reason = std::string(": ") + e.what();
  }
  if (!saved) return fail("cannot write the merged picture " + run.shown(written) + reason);

  const std::string result = run.base + ".hdr";
  finish_picture(run, written, "", result, "");
  return end_run(run, {result});
}

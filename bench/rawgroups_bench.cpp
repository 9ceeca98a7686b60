// rawgroups' merges against OpenCV's Debevec merge on one thread: seven
// exposures of a 6000 x 4000 picture of the synthetic scene (testsupport's
// standard scene at that size), two stops apart. Each measurement runs in a
// child process of its own (this program started again), so that every
// peak-memory figure is that child's alone.
//
// Ours: the 16-bit pictures as the converter leaves them, in memory (the
// conversion and the reading are not timed); timed are the brightness maps
// of each triple, the three triple merges, the second level and the final
// pass writing the colour stream (to /dev/null), all in selection mode
// ("False"), single-threaded. OpenCV: the same exposures as 8-bit BGR
// pictures with their exposure times, cv::createMergeDebevec()->process with
// cv::setNumThreads(1).
//
// Usage: rawgroups_bench
//        rawgroups_bench --child WHAT     one measurement (WHAT: ours, debevec1)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include "assembly/reference/exposure.h"
#include "assembly/variants/rawgroups_merge.h"
#include "assembly/variants/rawgroups_run.h"
#include "bench/bench_report.h"
#include "support/platform.h"
#include "testsupport/dng.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kExposures = 7;
constexpr double kShortestTime = 1.0 / 1024;  // then four times as long each
// The target: no slower than the single-threaded Debevec merge.
constexpr double kTargetRatio = 1.0;

using Clock = std::chrono::steady_clock;

// Exposure k's linear value of a pixel, 0 .. 1: relative 10000 at half of
// the range in the shortest shot.
double exposure_value(double relative, int k) {
  return std::min(1.0, relative * 0.5 / 10000.0 * std::pow(4.0, k));
}

// Calls fn(i, relative) for every pixel of the scene, row by row.
template <class Fn>
void for_each_pixel(Fn fn) {
  const SyntheticScene scene = standard_scene(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      fn(static_cast<size_t>(y) * kWidth + x, scene_relative(scene, x, y));
  }
}

int measure_ours() {
  const size_t P = static_cast<size_t>(kWidth) * kHeight;
  std::vector<std::unique_ptr<unsigned char[]>> pictures;
  for (int k = 0; k < kExposures; ++k) pictures.emplace_back(new unsigned char[6 * P]);
  for_each_pixel([&](size_t i, double relative) {
    for (int k = 0; k < kExposures; ++k) {
      const int m = static_cast<int>(std::lround(exposure_value(relative, k) * 65535));
      for (int c = 0; c < 3; ++c) {  // most significant byte first, as stored
        pictures[k][6 * i + 2 * c] = static_cast<unsigned char>(m >> 8);
        pictures[k][6 * i + 2 * c + 1] = static_cast<unsigned char>(m & 255);
      }
    }
  });
  // Scale factors against the third shot: the shortest is the darkest.
  std::vector<double> factors;
  for (int k = 0; k < kExposures; ++k) factors.push_back(std::pow(4.0, 2 - k));
  FILE* quiet = std::fopen("/dev/null", "w");
  FILE* stream = std::fopen("/dev/null", "wb");

  const auto start = Clock::now();
  std::vector<GroupResult> groups;
  for (const std::vector<int>& members : exposure_triples(kExposures)) {
    std::vector<std::unique_ptr<double[]>> maps;
    GroupTriple triple;
    triple.P = static_cast<int64_t>(P);
    for (int j : members) {
      maps.emplace_back(new double[P]);
      PPMImage picture{kWidth, kHeight, pictures[j].get()};
      BRTImage map{maps.back().get()};
      CalculateBrightnessHDR(&picture, &map, &sample_decode_group_trunc);
      triple.samples.push_back(pictures[j].get());
      triple.maps.push_back(maps.back().get());
      triple.factors.push_back(factors[j]);
    }
    groups.push_back(merge_triple(triple, "False"));
  }
  GroupResult merged = merge_groups(std::move(groups), "False", quiet);
  final_pass(merged, {pictures[0].get(), factors[0]},
             {pictures[kExposures - 1].get(), factors[kExposures - 1]}, true, stream);
  std::fflush(stream);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::fclose(stream);
  std::fclose(quiet);
  std::printf("%.6f %ld\n", seconds, bench::self_peak_kb());
  return 0;
}

int measure_debevec1() {
  std::vector<cv::Mat> images;
  for (int k = 0; k < kExposures; ++k) images.emplace_back(kHeight, kWidth, CV_8UC3);
  for_each_pixel([&](size_t i, double relative) {
    for (int k = 0; k < kExposures; ++k) {
      const auto v = static_cast<unsigned char>(std::lround(exposure_value(relative, k) * 255));
      unsigned char* p = images[k].ptr<unsigned char>() + 3 * i;
      p[0] = p[1] = p[2] = v;
    }
  });
  std::vector<float> times;
  for (int k = 0; k < kExposures; ++k)
    times.push_back(static_cast<float>(kShortestTime * std::pow(4.0, k)));
  cv::setNumThreads(1);
  cv::Mat hdr;
  const auto start = Clock::now();
  cv::createMergeDebevec()->process(images, hdr, times);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.6f %ld\n", seconds, bench::self_peak_kb());
  return 0;
}

struct Figures {
  bool ok = false;
  double seconds = 0;
  double peak_mb = 0;
};

Figures run_child(const std::string& self, const TempDir& dir, const std::string& what) {
  const std::string out = dir.file(what + ".txt");
  Figures f;
  if (run_program({self, "--child", what}, out) != 0) return f;
  std::ifstream in(out);
  long peak_kb = 0;
  if (in >> f.seconds >> peak_kb) f.ok = true;
  f.peak_mb = bench::kb_to_mb(peak_kb);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") {
    const std::string what = argv[2];
    if (what == "ours") return measure_ours();
    if (what == "debevec1") return measure_debevec1();
    return 1;
  }
  std::printf("rawgroups_bench: %d exposures of %d x %d, two stops apart; merges only\n",
              kExposures, kWidth, kHeight);
  std::fflush(stdout);
  TempDir dir;
  const Figures ours = run_child(argv[0], dir, "ours");
  const Figures peer = run_child(argv[0], dir, "debevec1");
  if (!ours.ok || !peer.ok) {
    std::fprintf(stderr, "rawgroups_bench: a measurement failed\n");
    return 1;
  }
  std::printf("ours: %.3f s, peak %.0f MB; MergeDebevec on one thread: %.3f s, peak %.0f MB\n",
              ours.seconds, ours.peak_mb, peer.seconds, peer.peak_mb);
  // The decimals this benchmark's row has always had.
  constexpr bench::RowDigits kRowDigits = {3, 2, 2, 0};
  bench::print_row("rawgroups", ours.seconds, "MergeDebevec-1-thread", peer.seconds, kTargetRatio,
                   ours.peak_mb, kRowDigits);
  return 0;
}

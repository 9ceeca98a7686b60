// rangefit in mode "True" (global operator, smoothing and local step) against
// OpenCV's TonemapReinhard on the same 24-megapixel Radiance picture, with
// OpenCV on one thread and on its default threads. Two comparisons:
//   tone mapping: float pixels in memory to an 8-bit picture in memory
//     (ours: rangefit_tonemap; OpenCV: process and the conversion to 8 bits);
//   whole run: reading the .hdr file, tone mapping and saving a .bmp
//     (ours: run_rangefit in process, pivot curve; OpenCV: imread, process,
//     imwrite).
// The local step runs with the pivot curve (any curve word but "False") and,
// for the first comparison, also with the power curve.
// Each figure is the best of several rounds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <vector>

#include "picture/rgbe.h"
#include "testsupport/testsupport.h"
#include "tonemap/picturefile.h"
#include "tonemap/rangefit_run.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 5;

// A deterministic scene over five decades: a sky gradient, a sun, and a
// textured foreground with coloured patches.
std::vector<float> make_scene() {
  std::vector<float> p(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double u = x / double(kWidth), v = y / double(kHeight);
      const double sun = 2000.0 * std::exp(-((u - 0.7) * (u - 0.7) + (v - 0.2) * (v - 0.2)) * 400);
      double base = v < 0.5 ? 5.0 * (1.0 - v) : 0.02 + 0.3 * (1 + std::sin(x * 0.05) * std::cos(y * 0.07));
      float* q = &p[(static_cast<size_t>(y) * kWidth + x) * 3];
      const int patch = (x / 500 + y / 500) % 3;
      q[0] = static_cast<float>(base * (patch == 0 ? 1.6 : 0.8) + sun);
      q[1] = static_cast<float>(base * (patch == 1 ? 1.5 : 0.9) + sun);
      q[2] = static_cast<float>(base * (patch == 2 ? 1.7 : 1.0) + sun * 0.9);
    }
  }
  return p;
}

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

RangefitArgs bench_args(const std::string& input, const std::string& output) {
  RangefitArgs a;
  a.output = output;
  a.input = input;
  a.gamma = 2.2f;
  a.average = 0.5f;
  a.white = 50.0f;
  a.key = 0.18f;
  a.mode = "True";
  a.curve = "True";
  a.size = 4.0f;
  a.strength = 50.0f;
  a.width_word = "None";
  return a;
}

}  // namespace

int main() {
  TempDir dir;
  const std::string hdr = dir.file("scene.hdr");
  {
    const std::vector<float> scene = make_scene();
    // The "#?RADIANCE" line lets OpenCV's decoder take the same file.
    FILE* f = std::fopen(hdr.c_str(), "wb");
    if (f == nullptr || std::fputs("#?RADIANCE\n", f) < 0 ||
        RGBE_WriteHeader(f, kWidth, kHeight) != 0 ||
        RGBE_WritePixels_RLE(f, scene.data(), kWidth, kHeight) != 0) {
      std::fprintf(stderr, "rangefit_bench: cannot write %s\n", hdr.c_str());
      return 1;
    }
    std::fclose(f);
  }
  // The pixels as the file holds them, for both operators.
  std::vector<float> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
  {
    FILE* f = std::fopen(hdr.c_str(), "rb");
    int w = 0, h = 0;
    if (RGBE_ReadHeader(f, &w, &h) != 0 || RGBE_ReadPixels_RLE(f, pixels.data(), w, h) != 0) {
      return 1;
    }
    std::fclose(f);
  }
  cv::Mat rgb(kHeight, kWidth, CV_32FC3, pixels.data());
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);

  const RangefitArgs args = bench_args(hdr, dir.file("ours.bmp"));
  RangefitArgs power_args = args;
  power_args.curve = "False";
  cv::Ptr<cv::TonemapReinhard> reinhard = cv::createTonemapReinhard(2.2f);
  const int default_threads = cv::getNumThreads();
  const int threads[2] = {1, default_threads};

  // The candidates take turns in every round, so that a busy machine slows
  // them alike; each keeps its best round.
  std::vector<float> work;
  Picture picture;
  cv::Mat mapped, eight;
  double ours = 1e30, ours_power = 1e30, ours_whole = 1e30;
  double cv_core[2] = {1e30, 1e30}, cv_whole[2] = {1e30, 1e30};
  for (int round = 0; round < kRuns; ++round) {
    work = pixels;
    ours = std::min(ours, seconds([&] { rangefit_tonemap(&work, kWidth, kHeight, args, &picture); }));
    work = pixels;
    ours_power = std::min(ours_power, seconds([&] {
      rangefit_tonemap(&work, kWidth, kHeight, power_args, &picture);
    }));
    ours_whole = std::min(ours_whole, seconds([&] {
      if (run_rangefit(args) != 0) std::fprintf(stderr, "rangefit_bench: run failed\n");
    }));
    for (int t = 0; t < 2; ++t) {
      cv::setNumThreads(threads[t]);
      cv_core[t] = std::min(cv_core[t], seconds([&] {
        reinhard->process(bgr, mapped);
        mapped.convertTo(eight, CV_8UC3, 255.0);
      }));
      cv_whole[t] = std::min(cv_whole[t], seconds([&] {
        const cv::Mat in = cv::imread(hdr, cv::IMREAD_ANYDEPTH | cv::IMREAD_COLOR);
        reinhard->process(in, mapped);
        mapped.convertTo(eight, CV_8UC3, 255.0);
        cv::imwrite(dir.file("opencv.bmp"), eight);
      }));
    }
    cv::setNumThreads(default_threads);
  }

  std::printf("rangefit mode \"True\" vs OpenCV TonemapReinhard, %d x %d pixels, best of %d rounds\n",
              kWidth, kHeight, kRuns);
  std::printf("%-34s %9s %14s %14s\n", "", "seconds", "vs 1 thread", "vs default");
  std::printf("%-34s %9.3f %13.2fx %13.2fx\n", "rangefit tone mapping, pivot curve", ours,
              cv_core[0] / ours, cv_core[1] / ours);
  std::printf("%-34s %9.3f %13.2fx %13.2fx\n", "rangefit tone mapping, power curve", ours_power,
              cv_core[0] / ours_power, cv_core[1] / ours_power);
  std::printf("%-34s %9.3f\n", "TonemapReinhard, 1 thread", cv_core[0]);
  std::printf("%-34s %9.3f   (%d threads)\n", "TonemapReinhard, default threads", cv_core[1],
              default_threads);
  std::printf("%-34s %9.3f %13.2fx %13.2fx\n", "rangefit whole run (read, save)", ours_whole,
              cv_whole[0] / ours_whole, cv_whole[1] / ours_whole);
  std::printf("%-34s %9.3f\n", "OpenCV whole run, 1 thread", cv_whole[0]);
  std::printf("%-34s %9.3f\n", "OpenCV whole run, default threads", cv_whole[1]);
  std::printf("ratio = OpenCV seconds / rangefit seconds (above 1: rangefit is faster)\n");
  return 0;
}

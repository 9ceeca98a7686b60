// respcurve's decompositions against OpenCV's cv::SVD: the three systems of a
// two-exposure run (1274 equations, 766 unknowns, one a colour channel) of a
// bracket made from a known response, decomposed by svd_build and by
// cv::SVD::compute (U, w and V^T) on the same matrices. Times the
// decompositions only, best of two rounds, and prints the figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>

#include "bench/bench_report.h"
#include "respcurve/response.h"
#include "respcurve/tests/bracket_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace respcurve;

constexpr int kRounds = 2;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  BracketScene scene;
  scene.times = {0.25, 1.0};
  const std::vector<BmpFixture> frames = make_bracket(scene);
  CONFIG conf;
  conf.count = static_cast<int>(frames.size());
  std::vector<BMP> bmps(frames.size());
  for (size_t j = 0; j < frames.size(); ++j) {
    bmps[j].width = frames[j].width;
    bmps[j].height = frames[j].height;
    bmps[j].data = frames[j].bgr;
    conf.logt.push_back(std::log(static_cast<float>(scene.times[j])));
  }
  const SystemSize size = system_size(conf.count);
  SampleGenerator gen;
  const std::vector<int32_t> offsets =
      sample_offsets(size.samples, scene.width, scene.height, &gen);
  std::vector<SvdMatrix> systems;
  std::vector<cv::Mat> peer_systems;
  for (int c = 0; c < 3; ++c) {
    SvdMatrix a(size.equations, size.unknowns);
    std::vector<double> b;
    build_equations(bmps, conf, offsets, c, &a, &b);
    cv::Mat m(size.equations, size.unknowns, CV_64F);
    for (int i = 1; i <= size.equations; ++i)
      for (int j = 1; j <= size.unknowns; ++j) m.at<double>(i - 1, j - 1) = a(i, j);
    systems.push_back(std::move(a));
    peer_systems.push_back(m);
  }
  std::printf("respcurve_bench: 3 systems of %d x %d (P = 2), best of %d rounds\n",
              size.equations, size.unknowns, kRounds);

  double ours = 1e300;
  double largest_w = 0;
  int unconverged = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<SvdMatrix> work = systems;
    SvdMatrix v(size.unknowns, size.unknowns);
    std::vector<double> w;
    const auto start = Clock::now();
    for (SvdMatrix& a : work) unconverged += svd_build(&a, &w, &v);
    ours = std::min(ours, seconds_since(start));
    largest_w = *std::max_element(w.begin(), w.end());
  }
  const double ours_peak = bench::self_peak_mb();

  double peer = 1e300;
  double peer_largest = 0;
  for (int round = 0; round < kRounds; ++round) {
    cv::Mat w, u, vt;
    const auto start = Clock::now();
    for (const cv::Mat& a : peer_systems) cv::SVD::compute(a, w, u, vt);
    peer = std::min(peer, seconds_since(start));
    double lo = 0;
    cv::minMaxLoc(w, &lo, &peer_largest);
  }
  std::printf("largest singular value of the red system: ours %.12g, OpenCV %.12g; "
              "values that did not converge: %d\n",
              largest_w, peer_largest, unconverged);
  std::printf("svd_build %.3f s, cv::SVD::compute %.3f s for the three\n", ours, peer);
  // The decimals this benchmark's row has always had.
  constexpr bench::RowDigits kRowDigits = {4, 3, -1, 1};
  bench::print_row("respcurve svd", ours, "cv::SVD", peer, 1.0, ours_peak, kRowDigits);
  return 0;
}

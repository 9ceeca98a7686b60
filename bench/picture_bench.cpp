// Radiance picture codec against OpenCV's: writes and reads one 6000 x 4000
// picture of HDR-like content with both, times only the write and read calls,
// and prints the times, the ratios (ours / OpenCV), the digests of the file
// written and of the pixels read, and the memory each of ours needs, the
// picture written or read included.
// Our reader fills a buffer that the caller provides: the figure reads into
// one buffer kept across rounds; the read into a freshly allocated buffer
// (whose first touch of every page the kernel serves) is printed beside it.
//
// Usage: picture_bench [folder for the two test files, default "."]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "bench/bench_report.h"
#include "picture/rgbe.h"
#include "support/platform.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRounds = 3;  // best of three for every figure

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A deterministic scene: a sky whose radiance falls off smoothly towards the
// horizon, a flat-lit wall, a black frame, a bright sun disc and textured
// ground whose noise defeats the run-length coder.
std::vector<float> make_scene() {
  std::vector<float> rgb(3 * static_cast<size_t>(kWidth) * kHeight);
  uint32_t state = 2463534242u;
  auto next = [&state] {  // Marsaglia's xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (state >> 8) * (1.0f / 16777216.0f);
  };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      float* p = &rgb[3 * (static_cast<size_t>(y) * kWidth + x)];
      const float u = static_cast<float>(x) / kWidth;
      const float v = static_cast<float>(y) / kHeight;
      float r, g, b;
      if (x < 40 || y < 40 || x >= kWidth - 40 || y >= kHeight - 40) {
        r = g = b = 0.0f;  // frame
      } else if ((x - 4500) * (x - 4500) + (y - 700) * (y - 700) < 250 * 250) {
        r = 52000.0f, g = 50000.0f, b = 47000.0f;  // sun
      } else if (v < 0.55f) {
        const float sky = 8.0f * (1.0f - v) + 2.0f * u;  // smooth gradient
        r = 0.35f * sky, g = 0.55f * sky, b = sky;
      } else if (u > 0.15f && u < 0.45f) {
        r = g = b = 0.18f;  // flat wall
      } else {
        const float light = 0.6f + 0.4f * u;  // textured ground
        r = light * (0.2f + 0.3f * next());
        g = light * (0.15f + 0.25f * next());
        b = light * (0.1f + 0.1f * next());
      }
      p[0] = r, p[1] = g, p[2] = b;
    }
  }
  return rgb;
}

double write_ours(const std::string& path, const std::vector<float>& rgb) {
  const auto start = Clock::now();
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return -1;
  RGBE_WriteHeader(fp, kWidth, kHeight);
  RGBE_WritePixels_RLE(fp, rgb.data(), kWidth, kHeight);
  if (std::fclose(fp) != 0) return -1;
  return seconds_since(start);
}

// Reads into `kept` when given, else into a buffer allocated here; stores the
// digest of the pixels read.
double read_ours(const std::string& path, float* kept, uint64_t* digest) {
  const auto start = Clock::now();
  FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return -1;
  int w = 0, h = 0;
  int rc = RGBE_ReadHeader(fp, &w, &h);
  std::unique_ptr<float[]> fresh;
  float* pixels = kept;
  if (rc == 0 && w == kWidth && h == kHeight) {
    if (!pixels) {
      fresh.reset(new float[3 * static_cast<size_t>(w) * h]);
      pixels = fresh.get();
    }
    rc = RGBE_ReadPixels_RLE(fp, pixels, w, h);
  } else {
    rc = -1;
  }
  std::fclose(fp);
  const double took = seconds_since(start);
  if (rc != 0) return -1;
  *digest = bench::fnv1a(pixels, 3 * sizeof(float) * static_cast<size_t>(kWidth) * kHeight);
  return took;
}

double write_opencv(const std::string& path, const cv::Mat& bgr) {
  const auto start = Clock::now();
  if (!cv::imwrite(path, bgr)) return -1;
  return seconds_since(start);
}

double read_opencv(const std::string& path) {
  const auto start = Clock::now();
  const cv::Mat m = cv::imread(path, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
  if (m.empty() || m.cols != kWidth || m.rows != kHeight) return -1;
  return seconds_since(start);
}

long file_size(const std::string& path) {
  FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return -1;
  std::fseek(fp, 0, SEEK_END);
  const long size = std::ftell(fp);
  std::fclose(fp);
  return size;
}

void keep_best(double t, double* best) {
  if (t >= 0 && (*best < 0 || t < *best)) *best = t;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = with_trailing_separator(argc > 1 ? argv[1] : ".");
  const std::string ours = folder + "picture_bench_ours.hdr";
  const std::string theirs = folder + "picture_bench_opencv.hdr";

  const std::vector<float> rgb = make_scene();
  const auto convert_start = Clock::now();
  cv::Mat bgr(kHeight, kWidth, CV_32FC3);
  for (int y = 0; y < kHeight; ++y) {
    const float* in = &rgb[3 * static_cast<size_t>(y) * kWidth];
    cv::Vec3f* out = bgr.ptr<cv::Vec3f>(y);
    for (int x = 0; x < kWidth; ++x) out[x] = cv::Vec3f(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
  }
  const double convert = seconds_since(convert_start);

  std::vector<float> kept(rgb.size());
  double w_ours = -1, r_ours = -1, r_fresh = -1, w_cv = -1, r_cv = -1;
  double w_mb = 0, r_mb = 0;
  uint64_t file_hash = 0, read_hash = 0, fresh_hash = 0;
  for (int round = 0; round < kRounds; ++round) {
    keep_best(write_ours(ours, rgb), &w_ours);
    file_hash = bench::file_digest(ours);
    keep_best(write_opencv(theirs, bgr), &w_cv);
    keep_best(read_ours(ours, kept.data(), &read_hash), &r_ours);
    keep_best(read_opencv(theirs), &r_cv);
    bench::PeakMemory peak;  // the read's memory includes the pixel buffer it fills
    keep_best(read_ours(ours, nullptr, &fresh_hash), &r_fresh);
    r_mb = peak.mb();
  }
  {
    // The write's memory includes the picture it writes, as the read's
    // includes the buffer it fills: one more write, untimed, from a copy of
    // the picture in pages new to the process. (The writer's own buffers,
    // some 50 kB, round to 0 MB.)
    bench::PeakMemory peak;
    const std::vector<float> picture(rgb);
    if (write_ours(ours, picture) < 0) w_ours = -1;
    w_mb = peak.mb();
  }
  const long size_ours = file_size(ours), size_cv = file_size(theirs);
  delete_file(ours);
  delete_file(theirs);
  if (w_ours < 0 || r_ours < 0 || r_fresh < 0 || w_cv < 0 || r_cv < 0 || fresh_hash != read_hash) {
    std::fprintf(stderr, "picture_bench: a write or read failed\n");
    return 1;
  }

  std::printf("picture %d x %d, best of %d rounds; OpenCV %s, default (run-length encoded) writer\n", kWidth,
              kHeight, kRounds, CV_VERSION);
  std::printf("RGB to BGR conversion for OpenCV (not timed below): %.3f s\n", convert);
  std::printf("file size: ours %ld bytes, OpenCV %ld bytes\n", size_ours, size_cv);
  bench::print_digest("rgbe write (file bytes)", file_hash);
  bench::print_digest("rgbe read (float pixels)", read_hash);
  std::printf("write: ours %.3f s, OpenCV %.3f s, ratio %.3f\n", w_ours, w_cv, w_ours / w_cv);
  std::printf("read:  ours %.3f s, OpenCV %.3f s, ratio %.3f (kept buffer)\n", r_ours, r_cv, r_ours / r_cv);
  std::printf("read:  ours %.3f s, OpenCV %.3f s, ratio %.3f (fresh buffer)\n", r_fresh, r_cv, r_fresh / r_cv);
  bench::print_row("rgbe write", w_ours, "opencv-imwrite", w_cv, 0.25, w_mb);
  bench::print_row("rgbe read", r_ours, "opencv-imread", r_cv, 0.15, r_mb);
  return 0;
}

// The three merge modes against OpenCV's Debevec merge: five exposures of a
// 6000 x 4000 scene, two stops apart, as 16-bit PPM files in a temporary
// folder. Each measurement runs in a child process of its own (this program
// started again), which reads the files, makes what the mode needs and times
// only the merge, so every peak-memory figure is that child's alone.
//
// Ours: the pictures as read, brightness maps by the truncating decode, the
// float buffer and the side stream written to a file, single-threaded. Beside
// rawmerge's three modes the exposure-group blends: the logistic blend of
// 8-bit pictures (the high byte of each sample) and the per-channel blend of
// the 16-bit ones, every factor the exposure's scale factor; neither reads a
// brightness map.
// OpenCV: the same five exposures reduced to 8-bit BGR pictures, with their
// exposure times, cv::createMergeDebevec()->process with one thread and with
// OpenCV's default thread count.
//
// Usage: merge_bench
//        merge_bench --files DIR          only write the exposures into DIR
//        merge_bench --child DIR WHAT     one measurement on DIR's exposures
//                                         (WHAT: a mode word, blend8, channels,
//                                         debevec1, debevec, True_threads)
//
// The blend ("True") is also timed on the threads the programs use
// (merge_threads(), "True_threads", the same bits), printed as a line of its own: the row
// judges the one-thread figure.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include "assembly/reference/channel_blend.h"
#include "assembly/reference/exposure.h"
#include "assembly/reference/merge.h"
#include "bench/bench_report.h"
#include "support/names.h"
#include "support/numtext.h"
#include "support/platform.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kExposures = 5;
constexpr int kRounds = 3;  // best of three for every time
constexpr double kFnumber = 8.0;
constexpr double kIso = 100.0;
constexpr double kBrightestTime = 1.0 / 15.0;  // then 1/60, 1/250, 1/1000, 1/4000 s

using Clock = std::chrono::steady_clock;

double exposure_time(int k) { return kBrightestTime / std::pow(4.0, k); }

std::string exposure_file(const std::string& dir, int k) {
  return dir + "/shot" + intToString(k) + ".ppm";
}

// Scene radiance at a pixel, about 1e-3 to 50 relative to mid-grey: a sky
// falling off towards the horizon, a sun, a lit wall, deep shadow and
// textured ground. Deterministic, computed row by row so that the files are
// made without holding a picture.
struct Scene {
  uint32_t state = 2463534242u;
  double noise() {  // Marsaglia's xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (state >> 8) * (1.0 / 16777216.0);
  }
  void row(int y, std::vector<double>& rgb) {
    const double v = static_cast<double>(y) / kHeight;
    for (int x = 0; x < kWidth; ++x) {
      const double u = static_cast<double>(x) / kWidth;
      double r, g, b;
      const double dx = x - 4500.0, dy = y - 700.0;
      if (dx * dx + dy * dy < 200.0 * 200.0) {
        r = 50.0, g = 48.0, b = 44.0;  // sun
      } else if (v < 0.45) {
        const double sky = 2.0 + 6.0 * (1.0 - v) + 2.0 * u;
        r = 0.35 * sky, g = 0.55 * sky, b = sky;
      } else if (u > 0.15 && u < 0.45) {
        r = g = b = 0.18 + 0.02 * noise();  // wall
      } else if (u > 0.75) {
        r = g = b = 0.002 + 0.004 * noise();  // shadow
      } else {
        const double light = 0.2 + 0.8 * u;  // ground
        r = light * (0.2 + 0.3 * noise());
        g = light * (0.15 + 0.25 * noise());
        b = light * (0.1 + 0.1 * noise());
      }
      rgb[3 * x] = r, rgb[3 * x + 1] = g, rgb[3 * x + 2] = b;
    }
  }
};

// Writes the five exposures: exposure k gets 4^-k of the brightest's light,
// linear, clipped at 65535, stored most significant byte first.
bool write_exposures(const std::string& dir) {
  std::vector<FILE*> files;
  for (int k = 0; k < kExposures; ++k) {
    FILE* f = std::fopen(exposure_file(dir, k).c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P6\n%d %d\n65535\n", kWidth, kHeight);
    files.push_back(f);
  }
  Scene scene;
  std::vector<double> rgb(3 * kWidth);
  std::vector<unsigned char> bytes(6 * kWidth);
  for (int y = 0; y < kHeight; ++y) {
    scene.row(y, rgb);
    for (int k = 0; k < kExposures; ++k) {
      const double gain = 0.25 * 65535.0 / std::pow(4.0, k);
      for (int s = 0; s < 3 * kWidth; ++s) {
        const double value = std::min(65535.0, std::floor(rgb[s] * gain + 0.5));
        const int m = static_cast<int>(value);
        bytes[2 * s] = static_cast<unsigned char>(m >> 8);
        bytes[2 * s + 1] = static_cast<unsigned char>(m & 255);
      }
      if (std::fwrite(bytes.data(), 1, bytes.size(), files[k]) != bytes.size()) return false;
    }
  }
  bool ok = true;
  for (FILE* f : files) ok = std::fclose(f) == 0 && ok;
  return ok;
}

// FNV-1a over bytes, to show that two builds give the same bits.
uint64_t fnv(uint64_t h, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t k = 0; k < n; ++k) h = (h ^ p[k]) * 1099511628211ull;
  return h;
}
constexpr uint64_t kFnvStart = 1469598103934665603ull;

uint64_t file_hash(const std::string& path, uint64_t h) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return h;
  std::vector<unsigned char> chunk(1 << 20);
  size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) h = fnv(h, chunk.data(), n);
  std::fclose(f);
  return h;
}

double best_of(const std::function<void()>& prepare, const std::function<void()>& work) {
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    prepare();
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

struct Pictures {
  std::vector<PPMImage> pictures;
  ~Pictures() {
    for (PPMImage& p : pictures) release_picture(&p);
  }
};

// Exposure k of dir; a failure is reported.
bool read_bench_exposure(const std::string& dir, int k, PPMImage& p) {
  p = PPMImage{0, 0, nullptr};
  const std::string message = read_ppm_picture(exposure_file(dir, k), 65535, p.x, p.y, p.data);
  if (message.empty()) return true;
  std::fputs(message.c_str(), stderr);
  return false;
}

bool read_exposures(const std::string& dir, Pictures& in) {
  for (int k = 0; k < kExposures; ++k) {
    PPMImage p;
    if (!read_bench_exposure(dir, k, p)) return false;
    in.pictures.push_back(p);
  }
  return true;
}

std::vector<double> exposure_values() {
  std::vector<double> ev;
  for (int k = 0; k < kExposures; ++k) ev.push_back(Find_Ev(kFnumber, kIso, exposure_time(k)));
  return ev;
}

// Times merge(buffer, side, quiet) on a zeroed buffer of P pixels as the best
// of three, each round with the side stream made anew, and prints "seconds
// peak_kB hash" (the hash of the buffer and the side stream).
int time_merge(const std::string& dir, const std::string& what, size_t P,
               const std::function<void(float*, FILE*, FILE*)>& merge) {
  std::unique_ptr<float, decltype(&std::free)> buffer(
      static_cast<float*>(std::calloc(P * 3, sizeof(float))), &std::free);
  FILE* quiet = std::fopen("/dev/null", "w");
  const std::string side_path = dir + "/side_" + what + ".bin";
  FILE* side = nullptr;
  const double seconds = best_of(
      [&] {
        if (side != nullptr) std::fclose(side);
        side = std::fopen(side_path.c_str(), "wb");
      },
      [&] {
        merge(buffer.get(), side, quiet);
        std::fflush(side);
      });
  std::fclose(side);
  const long peak = bench::self_peak_kb();
  const uint64_t hash = file_hash(side_path, fnv(kFnvStart, buffer.get(), P * 3 * sizeof(float)));
  delete_file(side_path);
  std::printf("%.6f %ld %016" PRIx64 "\n", seconds, peak, hash);
  return 0;
}

// Child: one of our modes. Prints "seconds peak_kB hash".
int measure_ours(const std::string& dir, const std::string& mode) {
  Pictures in;
  if (!read_exposures(dir, in)) return 1;
  const size_t P = static_cast<size_t>(kWidth) * kHeight;
  std::vector<std::unique_ptr<double[]>> map_data;
  std::vector<BRTImage> maps;
  for (PPMImage& p : in.pictures) {
    map_data.emplace_back(new double[P]);
    maps.push_back(BRTImage{map_data.back().get()});
    CalculateBrightnessHDR(&p, &maps.back());
  }
  const std::vector<double> ev = exposure_values();
  std::vector<double> scale;
  for (double e : ev) scale.push_back(scale_factor(1.0, e, ev[2], kIso, kIso));
  // The programs blend on merge_threads() threads; the row is the blend on
  // one, the line "True_threads" the blend as the programs run it.
  if (mode == "True" || mode == "True_threads") {
    const MergeInput input = make_merge_input(in.pictures, maps, scale, ev);
    const int threads = mode == "True" ? 1 : merge_threads();
    return time_merge(dir, mode, P, [&](float* buffer, FILE* side, FILE* quiet) {
      merge_blend<Decode16>(input, buffer, side, quiet, BlendBands(), threads);
    });
  }
  return time_merge(dir, mode, P, [&](float* buffer, FILE* side, FILE* quiet) {
    merge_by_mode(mode, in.pictures, maps, scale, ev, 10.0, buffer, side, quiet);
  });
}

// Child: an exposure-group blend ("blend8": the logistic blend of the 8-bit
// forms, "channels": the per-channel blend). Prints "seconds peak_kB hash".
int measure_group_blend(const std::string& dir, const std::string& what) {
  const size_t P = static_cast<size_t>(kWidth) * kHeight;
  const bool eight = what == "blend8";
  Pictures in;
  std::vector<std::unique_ptr<unsigned char[]>> bytes;
  MergeInput input;
  for (int k = 0; k < kExposures; ++k) {
    PPMImage p;
    if (!read_bench_exposure(dir, k, p)) return 1;
    if (eight) {
      // One 16-bit picture at a time, so that they do not raise the peak.
      bytes.emplace_back(new unsigned char[3 * P]);
      for (size_t s = 0; s < 3 * P; ++s) bytes.back()[s] = p.data[2 * s];
      release_picture(&p);
      input.samples.push_back(bytes.back().get());
    } else {
      in.pictures.push_back(p);
      input.samples.push_back(p.data);
    }
  }
  input.ev = exposure_values();
  for (double e : input.ev) input.scale.push_back(scale_factor(1.0, e, input.ev[2], kIso, kIso));
  input.red = input.green = input.blue = input.scale;
  find_dark_bright(input.ev, &input.iDark, &input.iBright);
  input.P = static_cast<int64_t>(P);
  return time_merge(dir, what, P, [&](float* buffer, FILE* side, FILE* quiet) {
    if (eight) {
      merge_blend<Decode8>(input, buffer, side, quiet);
    } else {
      merge_blend_channels<Decode16>(input, buffer, side, quiet);
    }
  });
}

// Child: OpenCV's Debevec merge of the 8-bit forms (the high byte of each
// sample), with the given thread count (0: OpenCV's default).
int measure_debevec(const std::string& dir, int threads) {
  // One picture at a time, so that the 16-bit forms do not raise the peak.
  std::vector<cv::Mat> images;
  for (int k = 0; k < kExposures; ++k) {
    PPMImage p;
    if (!read_bench_exposure(dir, k, p)) return 1;
    cv::Mat bgr(p.y, p.x, CV_8UC3);
    const size_t P = static_cast<size_t>(p.x) * p.y;
    unsigned char* out = bgr.ptr<unsigned char>();
    for (size_t i = 0; i < P; ++i) {
      out[3 * i] = p.data[6 * i + 4];
      out[3 * i + 1] = p.data[6 * i + 2];
      out[3 * i + 2] = p.data[6 * i];
    }
    release_picture(&p);
    images.push_back(bgr);
  }
  std::vector<float> times;
  for (int k = 0; k < kExposures; ++k) times.push_back(static_cast<float>(exposure_time(k)));
  if (threads > 0) cv::setNumThreads(threads);
  cv::Ptr<cv::MergeDebevec> merge = cv::createMergeDebevec();
  cv::Mat hdr;
  const double seconds = best_of([] {}, [&] { merge->process(images, hdr, times); });
  std::printf("%.6f %ld %016" PRIx64 "\n", seconds, bench::self_peak_kb(),
              fnv(kFnvStart, hdr.ptr(), hdr.total() * hdr.elemSize()));
  return 0;
}

struct Figures {
  bool ok = false;
  double seconds = 0;
  double peak_bytes = 0;
  std::string hash;
};

Figures run_child(const std::string& self, const std::string& dir, const std::string& what) {
  const std::string out = dir + "/figures_" + what + ".txt";
  Figures f;
  if (run_program({self, "--child", dir, what}, out) != 0) return f;
  std::ifstream in(out);
  long peak_kb = 0;
  if (in >> f.seconds >> peak_kb >> f.hash) f.ok = true;
  f.peak_bytes = peak_kb * 1024.0;
  delete_file(out);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") {
    const std::string what = argv[3];
    if (what == "debevec1") return measure_debevec(argv[2], 1);
    if (what == "debevec") return measure_debevec(argv[2], 0);
    if (what == "blend8" || what == "channels") return measure_group_blend(argv[2], what);
    return measure_ours(argv[2], what);
  }
  if (argc == 3 && std::string(argv[1]) == "--files") return write_exposures(argv[2]) ? 0 : 1;

  TempDir dir;
  std::printf("merge_bench: %d exposures of %d x %d, two stops apart, as 16-bit PPM files\n",
              kExposures, kWidth, kHeight);
  std::fflush(stdout);
  if (!write_exposures(dir.path())) {
    std::fprintf(stderr, "merge_bench: cannot write the exposures into %s\n", dir.path().c_str());
    return 1;
  }
  const double P = static_cast<double>(kWidth) * kHeight;
  const double held = P * (kExposures * 6 + kExposures * 8 + 12);
  std::printf("what the merge holds: %d pictures x 6 + %d maps x 8 + buffer 12 = %d bytes/pixel"
              " = %.3f GB\n",
              kExposures, kExposures, kExposures * 14 + 12, held / 1e9);

  struct Row {
    const char* label;
    const char* what;
    const char* figure;  // name of its row line ("" for the peers)
    double target;       // ratio to MergeDebevec on one thread
    Figures f;
  };
  Row rows[] = {
      {"selection (\"False\")", "False", "merge selection", 0.05, {}},
      {"logistic blend (\"True\")", "True", "merge blend", 0.08, {}},
      {"threshold walk (\"old_True\", T = 10)", "old_True", "merge walk", 0.05, {}},
      {"OpenCV MergeDebevec, 1 thread", "debevec1", "", 0, {}},
      {"OpenCV MergeDebevec, default threads", "debevec", "", 0, {}},
      {"logistic blend, 8-bit (rawblend8)", "blend8", "merge blend8", 1.0, {}},
      {"per-channel blend (rawblend \"True\")", "channels", "merge blend channels", 1.0, {}},
  };
  for (Row& row : rows) {
    row.f = run_child(argv[0], dir.path(), row.what);
    if (!row.f.ok) {
      std::fprintf(stderr, "merge_bench: the measurement of %s failed\n", row.label);
      return 1;
    }
  }
  const Figures threaded = run_child(argv[0], dir.path(), "True_threads");
  if (!threaded.ok) {
    std::fprintf(stderr, "merge_bench: the measurement of the threaded blend failed\n");
    return 1;
  }
  const Figures& cv1 = rows[3].f;
  std::printf("\n%-40s %9s %11s %10s %10s  %s\n", "merge (best of 3, merge call only)", "seconds",
              "vs CV 1 thr", "peak GB", "vs held", "result hash");
  for (const Row& row : rows) {
    std::printf("%-40s %9.3f %11.2f %10.3f %10.3f  %s\n", row.label, row.f.seconds,
                row.f.seconds / cv1.seconds, row.f.peak_bytes / 1e9, row.f.peak_bytes / held,
                row.f.hash.c_str());
  }
  std::printf("%-40s %9.3f %11.2f %10.3f %10.3f  %s%s\n", "logistic blend (\"True\"), threads",
              threaded.seconds, threaded.seconds / cv1.seconds, threaded.peak_bytes / 1e9,
              threaded.peak_bytes / held, threaded.hash.c_str(),
              threaded.hash == rows[1].f.hash ? "" : "  (NOT the one-thread bits)");
  std::printf("\nOpenCV default threads: %d; 8-bit inputs hold %d bytes/pixel, its float output 12\n",
              cv::getNumThreads(), kExposures * 3);
  bool faster = true, within = true;
  for (int k = 0; k < 3; ++k) {
    faster = faster && rows[k].f.seconds < cv1.seconds;
    within = within && rows[k].f.peak_bytes <= 1.10 * held;
  }
  std::printf("target: every mode faster than single-threaded MergeDebevec: %s; "
              "peak within 10%% of what the merge holds: %s\n",
              faster ? "yes" : "NO", within ? "yes" : "NO");
  for (const Row& row : rows) {
    if (row.figure[0] == '\0') continue;
    bench::print_digest(row.label, std::strtoull(row.f.hash.c_str(), nullptr, 16));
    bench::print_row(row.figure, row.f.seconds, "opencv-mergedebevec-1thread", cv1.seconds, row.target,
                     row.f.peak_bytes / (1024.0 * 1024.0));
  }
  // The threaded blend beside the one-thread row; the targets judge one thread.
  const std::string threaded_figure = "merge blend " + std::to_string(merge_threads()) + " threads";
  bench::print_row_without_target(threaded_figure.c_str(), threaded.seconds, "opencv-mergedebevec-1thread",
                                  cv1.seconds, threaded.peak_bytes / (1024.0 * 1024.0));
  return 0;
}

// rangefit's whole run with its local step (mode "True", pivot curve) on a
// 24-megapixel Radiance picture, as a process of its own: read, tone-map,
// save a .bmp. Against it, as processes too, the pfstools pipeline
//   pfsin x.hdr | pfstmo_reinhard02 --scales | pfsgamma -g 2.2 | pfsout y.ppm
// on the same picture (with a "#?RADIANCE" line before its header, which
// pfsin asks for and our writer does not write). The two take turns in every
// round; each keeps its best wall time. Prints the digests of rangefit's
// pictures (pivot and power curve), the times with user and system time, the
// peak memory of each process and the summary line.
//
// Usage: rangefit_bench [rounds, default 3]
//        rangefit_bench --scene PATH   (writes the scene only, for profiling)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "picture/rgbe.h"
#include "support/platform.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kTarget = 0.05;

// A deterministic scene over five decades: a sky gradient, a sun, and a
// textured foreground with coloured patches; rows first to first + count.
void scene_rows(int first, int count, std::vector<float>* p) {
  p->resize(static_cast<size_t>(kWidth) * count * 3);
  for (int y = first; y < first + count; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double u = x / double(kWidth), v = y / double(kHeight);
      const double sun = 2000.0 * std::exp(-((u - 0.7) * (u - 0.7) + (v - 0.2) * (v - 0.2)) * 400);
      double base = v < 0.5 ? 5.0 * (1.0 - v) : 0.02 + 0.3 * (1 + std::sin(x * 0.05) * std::cos(y * 0.07));
      float* q = &(*p)[(static_cast<size_t>(y - first) * kWidth + x) * 3];
      const int patch = (x / 500 + y / 500) % 3;
      q[0] = static_cast<float>(base * (patch == 0 ? 1.6 : 0.8) + sun);
      q[1] = static_cast<float>(base * (patch == 1 ? 1.5 : 0.9) + sun);
      q[2] = static_cast<float>(base * (patch == 2 ? 1.7 : 1.0) + sun * 0.9);
    }
  }
}

// The scene written a band of rows at a time (encoded scanlines are
// independent), so that this program never holds the whole picture and the
// peak memory of the processes it starts is their own.
bool write_scene(const std::string& path, bool program_line) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = (!program_line || std::fputs("#?RADIANCE\n", f) >= 0) && RGBE_WriteHeader(f, kWidth, kHeight) == 0;
  std::vector<float> band;
  constexpr int kBand = 100;
  for (int y = 0; ok && y < kHeight; y += kBand) {
    const int rows = std::min(kBand, kHeight - y);
    scene_rows(y, rows, &band);
    ok = RGBE_WritePixels_RLE(f, band.data(), kWidth, rows) == 0;
  }
  return std::fclose(f) == 0 && ok;
}

struct Timed {
  double wall = 1e30;
  ProgramUsage usage;  // of the best round
  long peak_kb = 0;    // largest of all rounds
};

bool run_timed(const std::vector<std::string>& argv, Timed* best) {
  ProgramUsage usage;
  const auto start = std::chrono::steady_clock::now();
  const int status = run_program(argv, "", true, &usage);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "rangefit_bench: %s ended with status %d\n", argv[0].c_str(), status);
    return false;
  }
  if (wall < best->wall) {
    best->wall = wall;
    best->usage = usage;
  }
  if (usage.peak_kb > best->peak_kb) best->peak_kb = usage.peak_kb;
  return true;
}

std::vector<std::string> rangefit_command(const std::string& input, const std::string& output,
                                          const char* curve) {
  return {program_path("rangefit"), "-", "-", "-", output, input, "2.2", "0.5", "50", "0.18", "True", curve,
          "4", "50", "None", "0"};
}

void print_timed(const char* name, const Timed& t) {
  std::printf("%-28s wall %.3f s (user %.3f s, system %.3f s), peak %.0f MB\n", name, t.wall,
              t.usage.user_seconds, t.usage.system_seconds, bench::kb_to_mb(t.peak_kb));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--scene") {
    if (write_scene(argv[2], false)) return 0;
    std::fprintf(stderr, "rangefit_bench: cannot write the scene to %s\n", argv[2]);
    return 1;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  TempDir dir;
  const std::string ours_in = dir.file("scene.hdr");
  const std::string peer_in = dir.file("scene_pfs.hdr");
  if (!write_scene(ours_in, false) || !write_scene(peer_in, true)) {
    std::fprintf(stderr, "rangefit_bench: cannot write the scene\n");
    return 1;
  }
  const std::string ours_out = dir.file("ours.bmp");
  const std::string power_out = dir.file("ours_power.bmp");
  const std::string peer_out = dir.file("peer.ppm");
  const std::vector<std::string> ours = rangefit_command(ours_in, ours_out, "True");
  const std::vector<std::string> peer = {
      "/bin/sh", "-c",
      "pfsin '" + peer_in + "' | pfstmo_reinhard02 --scales | pfsgamma -g 2.2 | pfsout '" + peer_out + "'"};

  // The power curve once, for its digest.
  Timed power;
  if (!run_timed(rangefit_command(ours_in, power_out, "False"), &power)) return 1;
  Timed t_ours, t_peer;
  // Every round writes new files, as a run on a new picture does: replacing
  // a file by rename makes ext4 start writing the new one out at once, a cost
  // of the file system's, not of the tone mapping's.
  for (int round = 0; round < rounds; ++round) {
    delete_file(ours_out);
    delete_file(peer_out);
    if (!run_timed(ours, &t_ours) || !run_timed(peer, &t_peer)) return 1;
  }

  std::printf("rangefit mode \"True\" (pivot curve, size 4, strength 50) vs pfstools, %d x %d pixels, "
              "best of %d rounds, one thread\n",
              kWidth, kHeight, rounds);
  bench::print_digest("rangefit local pivot (bmp bytes)", bench::file_digest(ours_out));
  bench::print_digest("rangefit local power (bmp bytes)", bench::file_digest(power_out));
  print_timed("rangefit", t_ours);
  print_timed("rangefit, power curve", power);
  print_timed("pfstools pipeline", t_peer);
  bench::print_row("rangefit local", t_ours.wall, "pfstools-reinhard02", t_peer.wall, kTarget,
                   bench::kb_to_mb(t_ours.peak_kb));
  return 0;
}

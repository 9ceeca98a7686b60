// The measuring tools against copying their input with cp: a 24-megapixel
// raw triple file (6000 x 4000 pixels, 576 MB) in a temporary folder, each
// program run as the front end runs it, best of three, the file warm in the
// page cache for both sides.
//
// regionsum sums a polygon of the whole picture (it reads and writes no
// file); regionedit scales the same polygon into a new file and deletes its
// input, which is copied back before each round (untimed); tempcolour maps
// the picture's three channel files (the same 576 MB) through the colour
// table into a new triple file and deletes its inputs, which are made again
// before each round.
//
// Targets: regionsum faster than cp, regionedit within 2 times cp's time,
// tempcolour within 3 times.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "measure/common/rawio.h"
#include "support/numtext.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRounds = 3;
constexpr uint64_t kPixels = static_cast<uint64_t>(kWidth) * kHeight;

using Clock = std::chrono::steady_clock;

struct Timing {
  bool ok = false;
  double seconds = 0;
  double peak_mb = 0;  // the child's largest resident size
};

// Runs argv in dir, standard output discarded, and times it to its end.
Timing run_timed(const std::vector<std::string>& argv, const std::string& dir) {
  Timing t;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return t;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execve(args[0], args.data(), environ);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return t;
  t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  t.peak_mb = bench::child_peak_mb(usage);
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

// Writes a file of values made block by block by fill(first, values, n).
template <typename Fill>
bool write_stream(const std::string& path, uint64_t records, size_t per_record, Fill fill) {
  RawOutput out;
  FileError error;
  if (!create_raw_output(path, &out, &error)) return false;
  std::vector<double> block(kBlockRecords * per_record);
  for (uint64_t first = 0; first < records; first += kBlockRecords) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlockRecords, records - first));
    fill(first, block.data(), n);
    if (!write_values(&out, block.data(), n * per_record, &error)) return false;
  }
  return close_raw_output(&out, &error);
}

// A picture of varied colours, deterministic: red, green and blue drift
// across the frame so that temperatures spread over many table rows.
void scene_pixel(uint64_t p, double* rgb) {
  const double u = static_cast<double>(p % kWidth) / kWidth;
  const double v = static_cast<double>(p / kWidth) / kHeight;
  rgb[0] = 0.2 + 0.8 * u;
  rgb[1] = 0.3 + 0.5 * v;
  rgb[2] = 0.1 + 0.9 * (1.0 - u) * v;
}

bool write_triples(const std::string& path) {
  return write_stream(path, kPixels, 3, [](uint64_t first, double* v, size_t n) {
    for (size_t i = 0; i < n; ++i) scene_pixel(first + i, v + 3 * i);
  });
}

bool write_channels(const std::string& dir) {
  const char* suffix[] = {"_R.bin", "_G.bin", "_B.bin"};
  for (int c = 0; c < 3; ++c) {
    const bool ok = write_stream(dir + "/pic" + suffix[c], kPixels, 1,
                                 [c](uint64_t first, double* v, size_t n) {
                                   double rgb[3];
                                   for (size_t i = 0; i < n; ++i) {
                                     scene_pixel(first + i, rgb);
                                     v[i] = rgb[c];
                                   }
                                 });
    if (!ok) return false;
  }
  // The colour table: 40000 rows of three values.
  return write_stream(dir + "/cctlib.bin", 40000, 3, [](uint64_t first, double* v, size_t n) {
           for (size_t i = 0; i < 3 * n; ++i) v[i] = static_cast<double>(3 * first + i) * 1e-5;
         }) &&
         (write_file(dir + "/cctlib.hdr", "#?RADIANCE\n"), true);
}

// Best of kRounds; prepare() runs untimed before each round.
template <typename Prepare>
Timing best_of(const std::vector<std::string>& argv, const std::string& dir, Prepare prepare) {
  Timing best;
  for (int k = 0; k < kRounds; ++k) {
    if (!prepare()) return Timing{};
    const Timing t = run_timed(argv, dir);
    if (!t.ok) return t;
    if (!best.ok || t.seconds < best.seconds) best = t;
  }
  return best;
}

// The decimals this benchmark's rows have always had.
constexpr bench::RowDigits kRowDigits = {3, 2, 1, 1};

void print_row(const char* name, const Timing& ours, const Timing& cp, double target) {
  bench::print_row(name, ours.seconds, "cp", cp.seconds, target, ours.peak_mb, kRowDigits);
  std::fflush(stdout);
}

}  // namespace

int main() {
  TempDir dir;
  const std::string work = dir.path();
  std::printf("measure_bench: raw triple file of %d x %d pixels (%.0f MB), best of %d\n", kWidth,
              kHeight, kPixels * 24 / 1e6, kRounds);
  std::fflush(stdout);
  if (!write_triples(work + "/scene.bin")) {
    std::fprintf(stderr, "measure_bench: cannot write the picture into %s\n", work.c_str());
    return 1;
  }
  const std::string w = intToString(kWidth), h = intToString(kHeight);
  const auto always = [] { return true; };
  const std::string cp_path = "/bin/cp";

  // Warm both files' pages once, then copy as the peer.
  run_timed({cp_path, "scene.bin", "copy.bin"}, work);
  const Timing cp = best_of({cp_path, "scene.bin", "copy.bin"}, work, always);
  if (!cp.ok) {
    std::fprintf(stderr, "measure_bench: cp failed\n");
    return 1;
  }

  // An octagon over most of the frame, inside a box of the whole picture.
  const std::vector<std::string> octagon = {"1000", "200",  "5000", "200",  "5800", "1000",
                                            "5800", "3000", "5000", "3800", "1000", "3800",
                                            "200",  "3000", "200",  "1000"};
  std::vector<std::string> regionsum = {program_path("regionsum"), "0", "0", w, h, w, h, work,
                                        "scene.bin", "PolyLine", intToString(16)};
  regionsum.insert(regionsum.end(), octagon.begin(), octagon.end());
  const Timing sum = best_of(regionsum, work, always);

  std::vector<std::string> regionedit = {program_path("regionedit"), "0", "0", w, h, "False", "0",
                                         "True", "2.5", w, h, "-", work, "edit_in.bin",
                                         "edit_out.bin", "PolyLine", intToString(16)};
  regionedit.insert(regionedit.end(), octagon.begin(), octagon.end());
  const Timing edit = best_of(regionedit, work, [&] {
    return run_timed({cp_path, "scene.bin", "edit_in.bin"}, work).ok;
  });

  // tempcolour is timed once it is built beside the other tools.
  const bool have_tempcolour = file_exists(program_path("tempcolour"));
  const Timing colour = !have_tempcolour ? Timing{true, 0, 0} :
      best_of({program_path("tempcolour"), w, h, work, "-", "-", "pic"}, work,
              [&] { return write_channels(work); });

  if (!sum.ok || !edit.ok || !colour.ok) {
    std::fprintf(stderr, "measure_bench: a tool failed (regionsum %s, regionedit %s, tempcolour %s)\n",
                 sum.ok ? "ok" : "failed", edit.ok ? "ok" : "failed", colour.ok ? "ok" : "failed");
    return 1;
  }
  // The last round's map, for checking that a faster build gives the same bytes.
  if (have_tempcolour) bench::print_digest("tempcolour", bench::file_digest(work + "/pic_data.bin"));
  print_row("regionsum", sum, cp, 1.0);
  print_row("regionedit", edit, cp, 2.0);
  if (have_tempcolour) {
    print_row("tempcolour", colour, cp, 3.0);
  } else {
    std::printf("measure_bench: tempcolour is not built, so it has no figure\n");
  }
  return 0;
}

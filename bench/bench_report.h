// What every benchmark prints: digests of the results it makes (so that a
// faster build can be checked to give the same bytes), the peak memory a
// figure needs, and one summary line a figure, which scripts/setup.sh bench
// collects into its table.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

// FNV-1a over bytes, 64 bits; chain calls through `hash`.
inline uint64_t fnv1a(const void* bytes, size_t count, uint64_t hash = 14695981039346656037ull) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  return hash;
}

// FNV-1a of a whole file, or 0 when it cannot be read.
inline uint64_t file_digest(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  uint64_t hash = 14695981039346656037ull;
  unsigned char block[1 << 16];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) hash = fnv1a(block, got, hash);
  std::fclose(f);
  return hash;
}

inline void print_digest(const char* what, uint64_t digest) {
  std::printf("digest %s %016llx\n", what, static_cast<unsigned long long>(digest));
}

// A line "Name:   123 kB" of /proc/self/status, in kB (0 when absent).
inline long status_kb(const char* name) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  const size_t n = std::strlen(name);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
      kb = std::strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb;
}

// The memory a stretch of work adds to the process at its peak: the resident
// set's high-water mark is reset at the start (clear_refs 5), and the figure
// is that mark at the end less the resident set at the start.
class PeakMemory {
 public:
  PeakMemory() { restart(); }
  void restart() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    start_kb_ = status_kb("VmRSS");
  }
  double mb() const {
    const long peak = status_kb("VmHWM");
    return peak > start_kb_ ? (peak - start_kb_) / 1024.0 : 0.0;
  }

 private:
  long start_kb_ = 0;
};

// Peak resident sets as the system counts them: Linux gives ru_maxrss in
// kB, the rows print MB.
inline double kb_to_mb(long kb) { return kb / 1024.0; }

// The largest resident set of this process so far, in kB: what a child that
// measures one figure reports to the benchmark that started it.
inline long self_peak_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

inline double self_peak_mb() { return kb_to_mb(self_peak_kb()); }

// The largest resident set of a child that has ended, from the usage that
// wait4 filled in, in MB.
inline double child_peak_mb(const rusage& usage) { return kb_to_mb(usage.ru_maxrss); }

// The decimals of a summary line. Most benchmarks print the default; a few
// keep the figures they have always printed.
struct RowDigits {
  int seconds = 4;  // ours= and peer_s=
  int ratio = 3;
  int target = -1;  // below 0: three significant digits
  int peak = 0;     // peak_mb=
};

// The summary line of one figure; `target` is the ratio ours / peer to reach.
inline void print_row(const char* figure, double ours, const char* peer, double peer_s, double target,
                      double peak_mb, const RowDigits& digits = RowDigits()) {
  const double ratio = peer_s > 0 ? ours / peer_s : 0.0;
  char target_text[32];
  if (digits.target < 0) {
    std::snprintf(target_text, sizeof target_text, "%.3g", target);
  } else {
    std::snprintf(target_text, sizeof target_text, "%.*f", digits.target, target);
  }
  std::printf("row %s ours=%.*f peer=%s peer_s=%.*f ratio=%.*f target=%s met=%s peak_mb=%.*f\n", figure,
              digits.seconds, ours, peer, digits.seconds, peer_s, digits.ratio, ratio, target_text,
              peer_s > 0 && ratio <= target ? "yes" : "no", digits.peak, peak_mb);
}

// The summary line of a figure shown beside a peer but judged by no target
// (a threaded figure, where the targets judge one thread).
inline void print_row_without_target(const char* figure, double ours, const char* peer, double peer_s,
                                     double peak_mb) {
  const double ratio = peer_s > 0 ? ours / peer_s : 0.0;
  std::printf("row %s ours=%.4f peer=%s peer_s=%.4f ratio=%.3f target=- met=- peak_mb=%.0f\n", figure, ours,
              peer, peer_s, ratio, peak_mb);
}

// The summary line of a figure without a peer, and so without a ratio,
// target or verdict.
inline void print_row_without_peer(const char* figure, double ours, double peak_mb,
                                   const RowDigits& digits = RowDigits()) {
  std::printf("row %s ours=%.*f peer=none peer_s=- ratio=- target=- met=- peak_mb=%.*f\n", figure,
              digits.seconds, ours, digits.peak, peak_mb);
}

}  // namespace bench

// What every benchmark prints: digests of the results it makes (so that a
// faster build can be checked to give the same bytes), the peak memory a
// figure needs, and one summary line a figure, which scripts/setup.sh bench
// collects into its table.
#pragma once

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

// The summary line of one figure; `target` is the ratio ours / peer to reach.
inline void print_row(const char* figure, double ours, const char* peer, double peer_s, double target,
                      double peak_mb) {
  const double ratio = peer_s > 0 ? ours / peer_s : 0.0;
  std::printf("row %s ours=%.4f peer=%s peer_s=%.4f ratio=%.3f target=%.3g met=%s peak_mb=%.0f\n", figure,
              ours, peer, peer_s, ratio, target, peer_s > 0 && ratio <= target ? "yes" : "no", peak_mb);
}

}  // namespace bench

#include "assembly/reference/merge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/names.h"

// With K = 1, two stops above the reference and ISO 200 against a reference of 100, this gives 4 *
// 0.5 = 2.
double scale_factor(double K, double ev_j, double ev_ref, double iso_ref, double iso_j) {
  return (K * std::pow(2.0, ev_j - ev_ref)) * (iso_ref / iso_j);
}

void find_dark_bright(const std::vector<double>& ev, int* iDark, int* iBright) {
  *iDark = 0;
  *iBright = 0;
  if (ev.empty()) return;
  // Strict comparisons keep the first of equals: 3, 5, 5, 1 gives iDark 1 and iBright 3.
  double largest = ev[0], smallest = ev[0];
  for (size_t j = 1; j < ev.size(); ++j) {
    if (ev[j] > largest) {
      largest = ev[j];
      *iDark = static_cast<int>(j);
    }
    if (ev[j] < smallest) {
      smallest = ev[j];
      *iBright = static_cast<int>(j);
    }
  }
}

int64_t merge_pixel_count(int x, int y) {
  // Widening before multiplying keeps large sizes from overflowing int.
  const double product = static_cast<double>(x) * static_cast<double>(y);
  return product > 0 ? static_cast<int64_t>(product) : 0;
}

MergeInput make_merge_input(const std::vector<PPMImage>& pictures,
                            const std::vector<BRTImage>& maps, const std::vector<double>& scale,
                            const std::vector<double>& ev) {
  // Only pointers are stored, so the pictures and maps must outlive the input, and each must cover
  // picture 0's pixel count.
  MergeInput in;
  for (const PPMImage& p : pictures) in.samples.push_back(p.data);
  for (const BRTImage& m : maps) in.maps.push_back(m.data);
  in.scale = scale;
  in.ev = ev;
  find_dark_bright(ev, &in.iDark, &in.iBright);
  in.P = pictures.empty() ? 0 : merge_pixel_count(pictures[0].x, pictures[0].y);
  return in;
}

namespace {

// A decode's result for every stored 16-bit sample, indexed b0 + 256 b1, or
// 256 b0 + b1 (stored order). Each table is made on its first use, so that a
// run holds only the tables its decodes need.
struct SixteenBitTable {
  double v[65536];
  SixteenBitTable(SampleDecode decode, bool stored_order) {
    unsigned char s[2];
    for (int m = 0; m < 65536; ++m) {
      s[0] = static_cast<unsigned char>(m & 255);
      s[1] = static_cast<unsigned char>(m >> 8);
      v[stored_order ? 256 * s[0] + s[1] : m] = decode(s);
    }
  }
};

struct EightBitTable {
  double v[256];
  EightBitTable() {
    for (int b = 0; b < 256; ++b) {
      const unsigned char s = static_cast<unsigned char>(b);
      v[b] = sample_decode_eight(&s);
    }
  }
};

// First pixel i with (100 i) / P >= p, where rule 2 of the progress lines can
// fire for the counter p; -1 (never reached) when (100 i) / P overshoots p
// there, since the quotient only grows.
int64_t first_pixel_at(int p, int64_t P) {
  // Adding 99 rounds the division up. For p = 5, P = 40 gives pixel 2 and 200 / 40 = 5, a hit; P =
  // 30 also gives pixel 2, but 200 / 30 = 6, so the counter stays at 5.
  const int64_t i = (static_cast<int64_t>(p) * P + 99) / 100;
  return (i * 100) / P == p ? i : -1;
}

}  // namespace

const double* sample_decode_table16() {
  static const SixteenBitTable table(&sample_decode, false);
  return table.v;
}
const double* sample_decode_table_group() {
  static const SixteenBitTable table(&sample_decode_group, false);
  return table.v;
}
const double* sample_decode_table8() {
  static const EightBitTable table;
  return table.v;
}
const double* sample_decode_table16_stored() {
  static const SixteenBitTable table(&sample_decode, true);
  return table.v;
}

Progress::Progress(int64_t pixels, bool fixed_last, FILE* out)
    : P_(pixels),
      last_(pixels - 1),
      next_(pixels > 0 ? 0 : -1),
      fixed_last_(fixed_last),
      out_(out) {}

void Progress::print(int value) {
  std::fprintf(out_, "%d%%\n", value);
  std::fflush(out_);
}

void Progress::line(int64_t i) {
  // Both tests can hold at one pixel: a single-pixel picture prints two lines, the last-pixel line
  // first.
  if (i == last_) print(fixed_last_ ? 100 : p_);
  if (i == next_) {
    print(p_);
    p_ += 5;
    next_ = first_pixel_at(p_, P_);
  }
}

void Progress::through(int64_t end) {
  for (;;) {
    int64_t i = end;
    if (next_ >= passed_ && next_ < i) i = next_;
    if (last_ >= passed_ && last_ < i) i = last_;
    if (i == end) break;
    line(i);
    passed_ = i + 1;
  }
  if (end > passed_) passed_ = end;
}

void SideStream::write(const void* values, int64_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  const unsigned char* bytes = static_cast<const unsigned char*>(values);
  for (int64_t k = 0; k < n; ++k) {
    double v;
    std::memcpy(&v, bytes + 8 * k, 8);
    put(v);
  }
#else
  flush();
  if (f_ != nullptr && n > 0) std::fwrite(values, sizeof(double), static_cast<size_t>(n), f_);
#endif
}

void SideStream::flush() {
  if (f_ != nullptr && n_ > 0) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    unsigned char bytes[kCapacity * 8];
    for (int k = 0; k < n_; ++k) {
      unsigned char b[8];
      std::memcpy(b, &buf_[k], 8);
      for (int q = 0; q < 8; ++q) bytes[8 * k + q] = b[7 - q];
    }
    std::fwrite(bytes, 8, static_cast<size_t>(n_), f_);
#else
    std::fwrite(buf_, sizeof(double), static_cast<size_t>(n_), f_);
#endif
  }
  // Reset even without a file, because put counts on flush to make room in a full buffer.
  n_ = 0;
}

namespace merge_detail {

// Eight pixels at a time as two vectors of four lanes (AVX2 registers where
// the clone has them, pairs of SSE2 registers otherwise): each lane does what
// best_exposure does for its pixel, the strict < keeping the first of equal
// values and never taking a value that is no number, nor replacing one at
// map 0.
typedef double Lanes __attribute__((vector_size(32)));
typedef int64_t LaneIndices __attribute__((vector_size(32)));

[[gnu::target_clones("avx2", "default")]]
void best_exposures(const double* const* maps, int N, int64_t i0, int n, int32_t* k) {
  int t0 = 0;
  for (; t0 + 8 <= n; t0 += 8) {
    Lanes best0, best1;
    std::memcpy(&best0, maps[0] + i0 + t0, sizeof best0);
    std::memcpy(&best1, maps[0] + i0 + t0 + 4, sizeof best1);
    LaneIndices pick0 = {0, 0, 0, 0}, pick1 = {0, 0, 0, 0};
    for (int j = 1; j < N; ++j) {
      Lanes m0, m1;
      std::memcpy(&m0, maps[j] + i0 + t0, sizeof m0);
      std::memcpy(&m1, maps[j] + i0 + t0 + 4, sizeof m1);
      const LaneIndices jj = {j, j, j, j};
      const LaneIndices less0 = m0 < best0, less1 = m1 < best1;
      best0 = less0 ? m0 : best0;
      best1 = less1 ? m1 : best1;
      pick0 = less0 ? jj : pick0;
      pick1 = less1 ? jj : pick1;
    }
    for (int t = 0; t < 4; ++t) {
      k[t0 + t] = static_cast<int32_t>(pick0[t]);
      k[t0 + 4 + t] = static_cast<int32_t>(pick1[t]);
    }
  }
  for (; t0 < n; ++t0) k[t0] = best_exposure(maps, N, i0 + t0);
}

int walk_dark_high_byte(double low) {
  const double* table = sample_decode_table16_stored();
  double largest = 0.0;
  int h = -1;
  for (int b = 0; b < 256; ++b) {
    for (int m = 0; m < 256; ++m) largest = std::max(largest, table[256 * b + m]);
    if (!((0.265 * largest + 0.67 * largest) + 0.065 * largest <= low)) break;
    h = b;
  }
  return h;
}

void stream_floats(float* out, const float* from, int64_t n) {
#if defined(__SSE2__)
  // Streaming stores need 16-byte alignment: the first floats up to it (all
  // of them for a buffer that never reaches it) go the usual way.
  int64_t k = 0;
  while (k < n && reinterpret_cast<uintptr_t>(out + k) % 16 != 0) {
    out[k] = from[k];
    ++k;
  }
  for (; k + 4 <= n; k += 4) _mm_stream_ps(out + k, _mm_loadu_ps(from + k));
  _mm_sfence();
  for (; k < n; ++k) out[k] = from[k];
#else
  std::memcpy(out, from, static_cast<size_t>(n) * sizeof(float));
#endif
}

}  // namespace merge_detail

// T = 10 gives the band 0.055 to 0.89.
WalkBand walk_band(double T) { return WalkBand{T * 0.005 + 0.005, 0.99 - T * 0.01}; }

namespace {

// The totals of G maps, each summed in pixel order, side by side in one pass:
// the G chains of dependent additions overlap, and every map is read once.
template <int G>
void sum_maps(const double* const* maps, int64_t P, double* totals) {
  double t[G] = {};
  for (int64_t i = 0; i < P; ++i)
    for (int k = 0; k < G; ++k) t[k] += maps[k][i];
  for (int k = 0; k < G; ++k) totals[k] = t[k];
}

}  // namespace

WalkPlan plan_walk(const MergeInput& in) {
  WalkPlan plan;
  const int N = in.count();
  std::vector<double> totals(static_cast<size_t>(N), 0.0);
  constexpr int kGroup = 8;
  for (int j = 0; j < N; j += kGroup) {
    const double* const* m = in.maps.data() + j;
    double* t = totals.data() + j;
    switch (std::min(kGroup, N - j)) {
      case 1: sum_maps<1>(m, in.P, t); break;
      case 2: sum_maps<2>(m, in.P, t); break;
      case 3: sum_maps<3>(m, in.P, t); break;
      case 4: sum_maps<4>(m, in.P, t); break;
      case 5: sum_maps<5>(m, in.P, t); break;
      case 6: sum_maps<6>(m, in.P, t); break;
      case 7: sum_maps<7>(m, in.P, t); break;
      default: sum_maps<8>(m, in.P, t); break;
    }
  }
  double best_total = 0.0;
  for (int j = 0; j < N; ++j) {
    const double total = totals[j];
    if (j == 0 || total < best_total) {
      best_total = total;
      plan.r = j;
    }
  }
  for (double value : SelectionSort(in.ev)) plan.order.push_back(FindIndex(in.ev, value));
  return plan;
}

bool merge_by_mode(const std::string& mode, const std::vector<PPMImage>& pictures,
                   const std::vector<BRTImage>& maps, const std::vector<double>& scale,
                   const std::vector<double>& ev, double T, float* buffer, FILE* side,
                   FILE* progress) {
  // The explicit Decode16 selects the template; without it this overload could not pass on a
  // MergeInput.
  return merge_by_mode<Decode16>(mode, make_merge_input(pictures, maps, scale, ev), T, buffer,
                                 side, progress);
}

int merge_threads() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : static_cast<int>(std::min(processors, 16u));
}

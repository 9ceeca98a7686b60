#include "assembly/reference/merge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/names.h"

double scale_factor(double K, double ev_j, double ev_ref, double iso_ref, double iso_j) {
  return (K * std::pow(2.0, ev_j - ev_ref)) * (iso_ref / iso_j);
}

void find_dark_bright(const std::vector<double>& ev, int* iDark, int* iBright) {
  *iDark = 0;
  *iBright = 0;
  if (ev.empty()) return;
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
  const double product = static_cast<double>(x) * static_cast<double>(y);
  return product > 0 ? static_cast<int64_t>(product) : 0;
}

MergeInput make_merge_input(const std::vector<PPMImage>& pictures,
                            const std::vector<BRTImage>& maps, const std::vector<double>& scale,
                            const std::vector<double>& ev) {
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

// A table of a decode's results for every stored value, made at its first
// use: a run touches the memory of only the tables its decode reads.
template <int kValues>
struct DecodeTable {
  double value[kValues];
  explicit DecodeTable(SampleDecode decode) {
    unsigned char s[2] = {0, 0};
    for (int m = 0; m < kValues; ++m) {
      s[0] = static_cast<unsigned char>(m & 255);
      s[1] = static_cast<unsigned char>(m >> 8);
      value[m] = decode(s);
    }
  }
};

// First pixel i with (100 i) / P >= p, where rule 2 of the progress lines can
// fire for the counter p; -1 (never reached) when (100 i) / P overshoots p
// there, since the quotient only grows.
int64_t first_pixel_at(int p, int64_t P) {
  const int64_t i = (static_cast<int64_t>(p) * P + 99) / 100;
  return (i * 100) / P == p ? i : -1;
}

}  // namespace

const double* sample_decode_table16() {
  static const DecodeTable<65536> table(&sample_decode);
  return table.value;
}
const double* sample_decode_table_group() {
  static const DecodeTable<65536> table(&sample_decode_group);
  return table.value;
}
const double* sample_decode_table8() {
  static const DecodeTable<256> table(&sample_decode_eight);
  return table.value;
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
  if (i == last_) print(fixed_last_ ? 100 : p_);
  if (i == next_) {
    print(p_);
    p_ += 5;
    next_ = first_pixel_at(p_, P_);
  }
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
  n_ = 0;
}

WalkBand walk_band(double T) { return WalkBand{T * 0.005 + 0.005, 0.99 - T * 0.01}; }

WalkPlan plan_walk(const MergeInput& in) {
  WalkPlan plan;
  const int N = in.count();
  // Each map's total is summed in pixel order, four maps side by side: the
  // four chains of dependent additions overlap.
  std::vector<double> totals(static_cast<size_t>(N), 0.0);
  for (int j = 0; j < N; j += 4) {
    const double* m[4];
    double t[4] = {0.0, 0.0, 0.0, 0.0};
    const int group = std::min(4, N - j);
    for (int k = 0; k < 4; ++k) m[k] = in.maps[j + std::min(k, group - 1)];
    for (int64_t i = 0; i < in.P; ++i) {
      t[0] += m[0][i];
      t[1] += m[1][i];
      t[2] += m[2][i];
      t[3] += m[3][i];
    }
    for (int k = 0; k < group; ++k) totals[j + k] = t[k];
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
  return merge_by_mode<Decode16>(mode, make_merge_input(pictures, maps, scale, ev), T, buffer,
                                 side, progress);
}

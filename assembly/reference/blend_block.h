// The logistic blend of merge_blend (merge.h) over a block of pixels at a
// time, so that the per-exposure work runs four pixels to a vector: the
// scaled triples and luminances, the bands, the logistic weights (with
// std::exp's bits through exp4 of lane_exp_core.h) and the sums. Every lane
// does the IEEE operations of blend_term and BandTerm::of in their order, the
// exposures added in ascending order, so the results are those of the pixel
// loop bit for bit.
#pragma once

#include <cstddef>
#include <vector>

struct BlendBands;

class BlendBlock {
 public:
  static constexpr int kPixels = 128;

  // scale: the exposures' scale factors; iDark and iBright their partners.
  BlendBlock(const std::vector<double>& scale, int iDark, int iBright, const BlendBands& bands);

  // Decoded sample c (0 red, 1 green, 2 blue) of exposure j for the block's
  // kPixels pixels, filled by the caller before run().
  double* samples(int j, int c) { return row(4 * j + c); }

  // Blends the first m pixels of the block (m <= kPixels); afterwards
  // mean(0..2) hold the pixels' colour and mean(3) the side stream's value
  // (0 for a pixel no exposure counted at).
  void run(int m);
  const double* mean(int q) const { return rows_[0].v + (4 * count_ + q) * kPixels; }

  // The two builds behind run(), for the tests: AVX2 (only where the
  // processor has it) and the base x86-64 instructions.
  void run_avx2(int m);
  void run_plain(int m);

 private:
  struct alignas(32) Quad {
    double v[4];
  };
  double* row(int r) { return rows_[0].v + r * kPixels; }
  void run_lanes(int m);

  int count_, dark_, bright_;
  std::vector<double> scale_, inverse_;  // inverse_: 1 / s where exact, else 0
  double lower_, upper_, top_, c_width_, s0_, s1_;
  // Rows of kPixels: exposure j's X0, X1, X2, Y at 4 j .. 4 j + 3; then the
  // sums S0 .. S3 (the means after run) and the counts; then exp's results,
  // exposure j at row 4 N + 5 + j.
  std::vector<Quad> rows_;
  std::vector<int> redo_;  // lanes whose exp goes to std::exp: place in the rows
  std::vector<double> redo_arg_;
  bool avx2_;
};

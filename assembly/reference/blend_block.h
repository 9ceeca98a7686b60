// The logistic blend of merge_blend (merge.h) over a block of pixels at a
// time, so that the per-exposure work runs four pixels to a vector: the
// scaled triples and luminances, the bands, the logistic weights (with
// std::exp's bits through exp4 of lane_exp_core.h) and the sums. Every lane
// does the IEEE operations of blend_term and BandTerm::of in their order, the
// exposures added in ascending order, so the results are those of the pixel
// loop bit for bit.
#pragma once

#include <cstdint>
#include <vector>

struct BlendBands;

// What the lanes of a block work on: BlendBlock's state as plain values.
struct BlendBlockData {
  int count, dark, bright;
  const double* scale;
  const double* inverse;  // 1 / s where L / s == L * (1 / s) for every L, else 0
  double lower, upper, top, c_width, s0, s1;
  // Rows of kPixels: exposure j's X0, X1, X2, Y, its logistic weight w and
  // the argument of exp at 6 j .. 6 j + 5; then the means.
  double* rows;
  // Per exposure and four pixels: the lanes in band A, B and C as bits
  // (0-3, 4-7, 8-11).
  unsigned short* bands;
  int* redo;  // kPixels + 4 places for the lanes whose exp goes to std::exp
  const double* table;  // lane_exp_table()
  // Where run_stored reads the samples from (sample_bytes 0: the rows).
  const unsigned char* const* samples;
  int sample_bytes;
  const double* decode;
  int64_t first;
  // LuminanceBlock's: exposure j's factors at 3 j .. 3 j + 2, the partners'.
  const double* factors;
  double dark_factors[3], bright_factors[3];
};

class BlendBlock {
 public:
  static constexpr int kPixels = 128;

  // scale: the exposures' scale factors; iDark and iBright their partners.
  BlendBlock(const std::vector<double>& scale, int iDark, int iBright, const BlendBands& bands);
  BlendBlock(const BlendBlock&) = delete;
  BlendBlock& operator=(const BlendBlock&) = delete;

  // Decoded sample c (0 red, 1 green, 2 blue) of exposure j for the block's
  // kPixels pixels, filled by the caller before run().
  double* samples(int j, int c) { return d_.rows + (6 * j + c) * kPixels; }

  // Blends the first m pixels of the block (m <= kPixels); afterwards
  // mean(0..2) hold the pixels' colour and mean(3) the side stream's value
  // (0 for a pixel no exposure counted at).
  void run(int m);

  // The same straight from the stored pixels: exposure j's pixels first ..
  // first + m - 1 of samples[j], sample_bytes (1 or 2) a sample, decoded as
  // decode[s[0]] (Decode8) or decode[256 s[0] + s[1]] (Decode16Stored).
  void run_stored(const unsigned char* const* samples, int sample_bytes, const double* decode,
                  int64_t first, int m);
  const double* mean(int q) const { return d_.rows + (6 * d_.count + q) * kPixels; }

  // The two builds behind run(), for the tests: AVX2 (only where the
  // processor has it) and the base x86-64 instructions.
  void run_avx2(int m);
  void run_plain(int m);

 private:
  struct alignas(32) Quad {
    double v[4];
  };
  std::vector<double> scale_, inverse_;
  std::vector<Quad> rows_;
  std::vector<unsigned short> bands_;
  std::vector<int> redo_;
  BlendBlockData d_;
  bool avx2_;
};

// The luminance blend of merge_blend_channels (channel_blend.h) over a block
// of pixels at a time, as BlendBlock does merge_blend's: per exposure j the
// luminance Y of its samples with its own factors and, as its partners Yd
// and Yb, with the darkest's and the brightest's, blended by Y's band.
class LuminanceBlock {
 public:
  static constexpr int kPixels = BlendBlock::kPixels;

  // factors: red, green and blue of exposure j at 3 j .. 3 j + 2; iDark and
  // iBright the partners.
  LuminanceBlock(const std::vector<double>& factors, int iDark, int iBright,
                 const BlendBands& bands);
  LuminanceBlock(const LuminanceBlock&) = delete;
  LuminanceBlock& operator=(const LuminanceBlock&) = delete;

  // Decoded sample c of exposure j for the block's pixels, filled by the
  // caller before run().
  double* samples(int j, int c) { return d_.rows + (8 * j + c) * kPixels; }

  // Blends the luminances of the first m pixels; afterwards mean() holds the
  // side stream's values (0 for a pixel no exposure counted at).
  void run(int m);
  const double* mean() const { return d_.rows + 8 * d_.count * kPixels; }

  // The two builds behind run(), for the tests.
  void run_avx2(int m);
  void run_plain(int m);

 private:
  struct alignas(32) Quad {
    double v[4];
  };
  std::vector<double> factors_;
  std::vector<Quad> rows_;
  std::vector<unsigned short> bands_;
  std::vector<int> redo_;
  BlendBlockData d_;
  bool avx2_;
};

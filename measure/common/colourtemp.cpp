#include "measure/common/colourtemp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Robertson's table of isotemperature lines (A. R. Robertson, "Computation of
// correlated color temperature and distribution temperature", JOSA 58, 1968),
// with the corrected u = 0.24792 on the line of 325 mired. The line of 0 mired
// is kept as the smallest normal double so that its reciprocal stays finite.
const double rt[31] = {
    2.2250738585072014e-308, 10.0e-6, 20.0e-6, 30.0e-6, 40.0e-6, 50.0e-6,
    60.0e-6, 70.0e-6, 80.0e-6, 90.0e-6, 100.0e-6, 125.0e-6,
    150.0e-6, 175.0e-6, 200.0e-6, 225.0e-6, 250.0e-6, 275.0e-6,
    300.0e-6, 325.0e-6, 350.0e-6, 375.0e-6, 400.0e-6, 425.0e-6,
    450.0e-6, 475.0e-6, 500.0e-6, 525.0e-6, 550.0e-6, 575.0e-6,
    600.0e-6,
};

const UVT uvt[31] = {
    {0.18006, 0.26352, -0.24341}, {0.18066, 0.26589, -0.25479},
    {0.18133, 0.26846, -0.26876}, {0.18208, 0.27119, -0.28539},
    {0.18293, 0.27407, -0.30470}, {0.18388, 0.27709, -0.32675},
    {0.18494, 0.28021, -0.35156}, {0.18611, 0.28342, -0.37915},
    {0.18740, 0.28668, -0.40955}, {0.18880, 0.28997, -0.44278},
    {0.19032, 0.29326, -0.47888}, {0.19462, 0.30141, -0.58204},
    {0.19962, 0.30921, -0.70471}, {0.20525, 0.31647, -0.84901},
    {0.21142, 0.32312, -1.0182},  {0.21807, 0.32909, -1.2168},
    {0.22511, 0.33439, -1.4512},  {0.23247, 0.33904, -1.7298},
    {0.24010, 0.34308, -2.0637},  {0.24792, 0.34655, -2.4681},
    {0.25591, 0.34951, -2.9641},  {0.26400, 0.35200, -3.5814},
    {0.27218, 0.35407, -4.3633},  {0.28039, 0.35577, -5.3762},
    {0.28863, 0.35714, -6.7262},  {0.29685, 0.35823, -8.5955},
    {0.30505, 0.35907, -11.324},  {0.31320, 0.35968, -15.628},
    {0.32129, 0.36011, -23.325},  {0.32931, 0.36038, -40.770},
    {0.33724, 0.36051, -116.45},
};

namespace {

constexpr int kLines = 31;

// Length of each line's direction (1, t), for the distances to it.
struct LineNorms {
  double n[kLines];
};

LineNorms make_line_norms() {
  LineNorms norms{};
  for (int i = 0; i < kLines; ++i) norms.n[i] = std::sqrt(uvt[i].t * uvt[i].t + 1.0);
  return norms;
}

const LineNorms kLineNorms = make_line_norms();

// Signed distance (up to the line's norm) of (us, vs) from line i.
inline double line_distance(int i, double us, double vs) {
  return (vs - uvt[i].v) - (us - uvt[i].u) * uvt[i].t;
}

// The search by bisection. The distance to line i minus that to line i-1 is
// A_i - us * B_i with B_i = t[i] - t[i-1] < 0: as a function of the line it
// falls where us < A_i / B_i and rises where us > A_i / B_i. Between two
// neighbouring values of the 30 thresholds A_i / B_i the lines therefore
// split into a few runs (three for this table) in each of which the distance
// is strictly monotonic, changing by at least |B_i| * 1e-6 >= 1e-8 when us
// keeps a margin of 1e-6 from every threshold. For |us|, |vs| <= 8 each
// distance is computed to within 1e-12, so the computed distances are
// strictly monotonic within each run too: a run changes sign at most once,
// and only when its two ends differ. Bisection then meets the same first
// change, from the same computed distances, as the line by line search.
constexpr double kThresholdMargin = 1e-6;
constexpr double kBisectionBound = 8.0;
constexpr int kPairs = kLines - 1;

struct MonotonicRuns {
  int count;
  int ends[kLines];  // the lines that end each run; runs start at line 0
};

struct BisectionPlan {
  double sorted[kPairs];           // the thresholds in ascending order
  MonotonicRuns runs[kPairs + 1];  // for us below sorted[0], between, above
};

BisectionPlan make_bisection_plan() {
  BisectionPlan plan{};
  double threshold[kLines];
  for (int i = 1; i < kLines; ++i) {
    const double a =
        (uvt[i - 1].v - uvt[i].v) + (uvt[i].u * uvt[i].t - uvt[i - 1].u * uvt[i - 1].t);
    threshold[i] = a / (uvt[i].t - uvt[i - 1].t);
    plan.sorted[i - 1] = threshold[i];
  }
  std::sort(plan.sorted, plan.sorted + kPairs);
  for (int j = 0; j <= kPairs; ++j) {
    // A value of us inside interval j decides which pairs fall and rise.
    const double us = j == 0 ? plan.sorted[0] - 1.0
                    : j == kPairs ? plan.sorted[kPairs - 1] + 1.0
                                  : (plan.sorted[j - 1] + plan.sorted[j]) / 2.0;
    MonotonicRuns& runs = plan.runs[j];
    runs.count = 0;
    for (int i = 1; i < kLines; ++i) {
      const bool rising = us > threshold[i];
      if (i == kLines - 1 || (us > threshold[i + 1]) != rising) runs.ends[runs.count++] = i;
    }
  }
  return plan;
}

const BisectionPlan kPlan = make_bisection_plan();

// Index of the first line in lo+1 .. hi whose distance is negative when
// that of line lo is not, or the other way round; the distances of lo and
// hi differ in that way, and the run between them is monotonic.
int bisect(double us, double vs, int lo, int hi, double* dlo, double* dhi) {
  const bool lo_negative = *dlo < 0.0;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    const double d = line_distance(mid, us, vs);
    if ((d < 0.0) == lo_negative) {
      lo = mid;
      *dlo = d;
    } else {
      hi = mid;
      *dhi = d;
    }
  }
  return hi;
}

// The first line i >= 1 whose distance differs in sign from that of line
// i-1, with both distances; kLines when there is none. A distance of exactly
// 0 counts as non-negative, and a NaN never compares, so it never stops the
// search.
int bracketing_line(double us, double vs, double* dm, double* di) {
  if (std::fabs(us) <= kBisectionBound && std::fabs(vs) <= kBisectionBound) {
    const int j = static_cast<int>(std::upper_bound(kPlan.sorted, kPlan.sorted + kPairs, us) -
                                   kPlan.sorted);
    const bool clear = (j == 0 || us - kPlan.sorted[j - 1] >= kThresholdMargin) &&
                       (j == kPairs || kPlan.sorted[j] - us >= kThresholdMargin);
    if (clear) {
      const MonotonicRuns& runs = kPlan.runs[j];
      int lo = 0;
      double dlo = line_distance(0, us, vs);
      for (int r = 0; r < runs.count; ++r) {
        const int hi = runs.ends[r];
        double dhi = line_distance(hi, us, vs);
        if ((dhi < 0.0) != (dlo < 0.0)) {
          const int i = bisect(us, vs, lo, hi, &dlo, &dhi);
          *dm = dlo;
          *di = dhi;
          return i;
        }
        lo = hi;
        dlo = dhi;
      }
      return kLines;
    }
  }
  double previous = line_distance(0, us, vs);
  for (int i = 1; i < kLines; ++i) {
    const double d = line_distance(i, us, vs);
    if ((d < 0.0 && previous >= 0.0) || (d >= 0.0 && previous < 0.0)) {
      *dm = previous;
      *di = d;
      return i;
    }
    previous = d;
  }
  return kLines;
}

}  // namespace

float XYZtoCorColorTemp(const double xyz[3]) {
  const double x = xyz[0], y = xyz[1], z = xyz[2];
  if (x < 1e-20 && y < 1e-20 && z < 1e-20) return -1.0f;
  const double d = (15.0 * y + x) + 3.0 * z;
  const double us = 4.0 * x / d;
  const double vs = 6.0 * y / d;

  double dm = 0.0, di = 0.0;
  const int i = bracketing_line(us, vs, &dm, &di);
  if (i == kLines) return -1.0f;

  // The point's position between line i-1 (p = 0) and line i (p = 1), from
  // its true distances to the two lines.
  dm = dm / kLineNorms.n[i - 1];
  di = di / kLineNorms.n[i];
  const double p = dm / (dm - di);
  const double reciprocal = p * (rt[i] - rt[i - 1]) + rt[i - 1];
  return static_cast<float>(1.0 / reciprocal);
}

namespace {

// The line that bracketing_line meets depends only on the signs of a
// pixel's 31 computed distances: it is the first whose sign differs from
// that of the line before. Over a small square cell of the (u, v) plane
// each true distance is an affine function, so where its values at the four
// corners are all beyond kSettledMargin on one side, so is every point of
// the cell; the margin is far above the error of a computed distance (below
// 1e-12 for |u|, |v| < 1), so every pixel in the cell computes that sign. A
// cell whose signs are all settled has one answer; one with a single
// unsettled line has two, chosen by that line's computed sign at the pixel;
// a cell with more is left to bracketing_line.
//
// Cells are 1/512 on a side, a power of two, so a pixel's cell is found
// exactly: u * 512 is exact and its whole part is the column.
constexpr int kCellsPerUnit = 512;
constexpr int kCellColumns = 384;  // u in [0, 0.75)
constexpr int kCellRows = 231;     // v in [0, 0.451...)
constexpr double kSettledMargin = 1e-9;

// A cell's answer: bits 0-4 the unsettled line (0 when all are settled),
// bits 5-9 the line met when that line's distance is not negative, bits
// 10-14 the line met when it is negative; each met line is 1..31, kLines
// for none. 0 marks a cell left to bracketing_line.
using CellAnswer = uint16_t;

// The first line i >= 1 whose sign differs from that of line i-1, kLines
// when there is none; negative[k] the sign of line k.
int first_change(const bool* negative) {
  for (int i = 1; i < kLines; ++i) {
    if (negative[i] != negative[i - 1]) return i;
  }
  return kLines;
}

std::vector<CellAnswer> make_cell_answers() {
  std::vector<CellAnswer> cells(static_cast<size_t>(kCellColumns) * kCellRows);
  // The distances at the corners of one row of cells, line by line.
  const size_t corners = kCellColumns + 1;
  std::vector<double> below(corners * kLines), above(corners * kLines);
  const auto corner_row = [&](int row, std::vector<double>* distances) {
    const double vs = static_cast<double>(row) / kCellsPerUnit;
    for (size_t c = 0; c < corners; ++c) {
      const double us = static_cast<double>(c) / kCellsPerUnit;
      for (int k = 0; k < kLines; ++k) (*distances)[c * kLines + k] = line_distance(k, us, vs);
    }
  };
  corner_row(0, &below);
  for (int row = 0; row < kCellRows; ++row) {
    corner_row(row + 1, &above);
    for (int column = 0; column < kCellColumns; ++column) {
      bool negative[kLines];
      int unsettled = -1, count = 0;
      for (int k = 0; k < kLines; ++k) {
        const double d[4] = {below[column * kLines + k], below[(column + 1) * kLines + k],
                             above[column * kLines + k], above[(column + 1) * kLines + k]};
        const double low = std::min(std::min(d[0], d[1]), std::min(d[2], d[3]));
        const double high = std::max(std::max(d[0], d[1]), std::max(d[2], d[3]));
        if (low > kSettledMargin) {
          negative[k] = false;
        } else if (high < -kSettledMargin) {
          negative[k] = true;
        } else {
          unsettled = k;
          ++count;
        }
      }
      CellAnswer answer = 0;
      if (count == 0) {
        const int i = first_change(negative);
        answer = static_cast<CellAnswer>(i << 5 | i << 10);
      } else if (count == 1) {
        negative[unsettled] = false;
        const int if_not_negative = first_change(negative);
        negative[unsettled] = true;
        const int if_negative = first_change(negative);
        answer = static_cast<CellAnswer>(unsettled | if_not_negative << 5 | if_negative << 10);
      }
      cells[static_cast<size_t>(row) * kCellColumns + column] = answer;
    }
    std::swap(below, above);
  }
  return cells;
}

const CellAnswer* cell_answers() {
  static const std::vector<CellAnswer> cells = make_cell_answers();
  return cells.data();
}

// What temperature_rows notes in place of a pixel's cell where its
// chromaticity lies in none (a NaN included), and for a pixel below 1e-20 in
// X, Y and Z, which meets no line.
constexpr int kNoCell = -1;
constexpr int kDarkPixel = -2;

// The line of a search from the answer of the pixel's cell, kLines for none;
// 0 when the cell has no answer.
inline int line_from_answer(CellAnswer answer, double us, double vs) {
  const int if_not_negative = answer >> 5 & 31;
  if (if_not_negative == (answer >> 10 & 31)) return if_not_negative;
  // The shift picks one of the two answers without a branch, whose
  // direction would follow the sign of the pixel's distance.
  const int negative = line_distance(answer & 31, us, vs) < 0.0;
  return answer >> (5 + 5 * negative) & 31;
}

// What the last steps of XYZtoCorColorTemp take from the two lines i-1 and
// i that a search met, for i = 1 .. kLines. Entry kLines (no line met) holds
// values with which the same steps give the failure value -1 exactly, from
// distances of 1 and 0: p = 1, reciprocal = 1 * 0 + -1.
struct LinePair {
  double norm_m, norm_i;  // the lines' norms
  double rt_m, rt_i;      // and reciprocal temperatures
};

struct LinePairs {
  LinePair pair[kLines + 1];
};

LinePairs make_line_pairs() {
  LinePairs pairs{};
  for (int i = 1; i < kLines; ++i) {
    pairs.pair[i] = {kLineNorms.n[i - 1], kLineNorms.n[i], rt[i - 1], rt[i]};
  }
  pairs.pair[kLines] = {1.0, 1.0, -1.0, -1.0};
  return pairs;
}

const LinePairs kLinePairs = make_line_pairs();

// Pixels of one pass: each step of the work runs over all the pixels of a
// pass before the next step, so that the long divisions of one pixel
// overlap those of the others, and the steps without a search are plain
// loops that the compiler turns into vector operations (each lane doing the
// scalar operations, so the same bits).
constexpr size_t kPassPixels = 256;

// Built for AVX2 too, chosen at run time where the processor has it: the
// same operations, four lanes to a register. (Called through
// temperature_rows, so that callers elsewhere need not see the clones,
// which clang requires.)
[[gnu::target_clones("avx2", "default")]]
void rows_in_passes(const double* x, const double* y, const double* z, size_t n, int* rows) {
  const CellAnswer* cells = cell_answers();
  double us[kPassPixels], vs[kPassPixels];
  // The cell of each pixel (or kDarkPixel, kNoCell), then the line its
  // search met, kLines for none.
  int line[kPassPixels];
  // What the last steps take from each pixel's search: the distances to the
  // two lines it met, and the lines' norms and reciprocal temperatures.
  double dm[kPassPixels], di[kPassPixels], norm_m[kPassPixels], norm_i[kPassPixels],
      rt_m[kPassPixels], rt_i[kPassPixels];
  for (size_t first = 0; first < n; first += kPassPixels) {
    const size_t count = std::min(kPassPixels, n - first);
    const double* px = x + first;
    const double* py = y + first;
    const double* pz = z + first;
    for (size_t k = 0; k < count; ++k) {
      const double d = (15.0 * py[k] + px[k]) + 3.0 * pz[k];
      us[k] = 4.0 * px[k] / d;
      vs[k] = 6.0 * py[k] / d;
    }
    // The line from the pixel's cell or, where that has no answer, from
    // bracketing_line; then the two distances, computed from the line as
    // bracketing_line computes them. (Loops of their own, so that the
    // processor has many pixels' table lookups in flight at once, and the
    // first is turned into vector operations.)
    for (size_t k = 0; k < count; ++k) {
      const double column = us[k] * kCellsPerUnit, row = vs[k] * kCellsPerUnit;
      const bool inside =
          (column >= 0.0) & (column < kCellColumns) & (row >= 0.0) & (row < kCellRows);
      // Only values inside are turned into whole numbers.
      const int cell = static_cast<int>(inside ? row : 0.0) * kCellColumns +
                       static_cast<int>(inside ? column : 0.0);
      const bool dark = (px[k] < 1e-20) & (py[k] < 1e-20) & (pz[k] < 1e-20);
      line[k] = dark ? kDarkPixel : inside ? cell : kNoCell;
    }
    for (size_t k = 0; k < count; ++k) {
      const int cell = line[k];
      int i = kLines;
      if (cell >= 0) i = line_from_answer(cells[cell], us[k], vs[k]);
      if (i == 0 || cell == kNoCell) {
        double m, c;
        i = bracketing_line(us[k], vs[k], &m, &c);
      }
      line[k] = i;
    }
    for (size_t k = 0; k < count; ++k) {
      const int i = line[k];
      const LinePair& pair = kLinePairs.pair[i];
      norm_m[k] = pair.norm_m;
      norm_i[k] = pair.norm_i;
      rt_m[k] = pair.rt_m;
      rt_i[k] = pair.rt_i;
      if (i == kLines) {
        dm[k] = 1.0;
        di[k] = 0.0;
      } else {
        dm[k] = line_distance(i - 1, us[k], vs[k]);
        di[k] = line_distance(i, us[k], vs[k]);
      }
    }
    for (size_t k = 0; k < count; ++k) {
      const double m = dm[k] / norm_m[k];
      const double c = di[k] / norm_i[k];
      const double p = m / (m - c);
      const double reciprocal = p * (rt_i[k] - rt_m[k]) + rt_m[k];
      const float t = static_cast<float>(1.0 / reciprocal);
      // temperature_row, without branches: NaN and anything below 36 become
      // 36 first, then anything from 40000 up becomes 39999.
      float a = std::fabs(t);
      a = a >= static_cast<float>(kLowestTemperatureRow) ? a
                                                         : static_cast<float>(kLowestTemperatureRow);
      a = a < static_cast<float>(kTemperatureRows) ? a : static_cast<float>(kTemperatureRows - 1);
      rows[first + k] = static_cast<int>(a);
    }
  }
}

}  // namespace

void temperature_rows(const double* x, const double* y, const double* z, size_t n, int* rows) {
  rows_in_passes(x, y, z, n, rows);
}

int temperature_row(float t) {
  const float a = std::fabs(t);
  if (a >= static_cast<float>(kTemperatureRows)) return kTemperatureRows - 1;
  if (!(a >= static_cast<float>(kLowestTemperatureRow))) return kLowestTemperatureRow;
  return static_cast<int>(a);
}

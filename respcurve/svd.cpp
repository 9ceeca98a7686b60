// The decomposition follows the classic 1-based Golub-Reinsch formulation step
// for step: every sum is taken in the same order and every rounding is the
// same, so that its results are reproducible to the last bit. Speed comes from
// the layout alone: columns are contiguous, so the inner loops stream through
// memory, and independent dot products are interleaved so that their additions
// overlap instead of waiting on one another (each sum keeps its own order).
#include "respcurve/svd.h"

#include <algorithm>
#include <cmath>

namespace respcurve {

namespace {

// |p| with the sign of q; a q that is not a number counts as negative.
double sign_of(double p, double q) { return q >= 0.0 ? std::fabs(p) : -std::fabs(p); }

// For each column j = first..last of a, in blocks: prepare(column, j), then
// the dot product of its segment [lo, hi] with x (summed in increasing k from
// 0, as one sum would be), then column(j)[ulo..uhi] += factor(dot) *
// y[ulo..uhi]. Each column's dot reads only x and that column, so a block's
// dots can be taken together, their additions overlapping, and the block
// updated while still in cache.
// Always inlined, so that it is built for each processor kind that svd_build
// is built for.
template <typename Prepare, typename Factor>
[[gnu::always_inline]] inline void dots_then_update(const double* __restrict x,
                                                    const double* __restrict y, SvdMatrix* a,
                                                    int first, int last, int lo, int hi, int ulo,
                                                    int uhi, Prepare prepare, Factor factor) {
  constexpr int kBlock = 4;
  for (int j = first; j <= last; j += kBlock) {
    const int count = std::min(kBlock, last - j + 1);
    double* cols[kBlock];
    double s[kBlock] = {0.0, 0.0, 0.0, 0.0};
    for (int c = 0; c < count; ++c) {
      cols[c] = a->column(j + c);
      prepare(cols[c], j + c);
    }
    if (count == kBlock) {
      for (int k = lo; k <= hi; ++k) {
        const double xk = x[k];
        s[0] += xk * cols[0][k];
        s[1] += xk * cols[1][k];
        s[2] += xk * cols[2][k];
        s[3] += xk * cols[3][k];
      }
    } else {
      for (int c = 0; c < count; ++c)
        for (int k = lo; k <= hi; ++k) s[c] += x[k] * cols[c][k];
    }
    for (int c = 0; c < count; ++c) {
      const double f = factor(s[c]);
      double* __restrict col = cols[c];
      for (int k = ulo; k <= uhi; ++k) col[k] += f * y[k];
    }
  }
}

// The rotations of the diagonalisation, and the sign changes of V's columns,
// depend on the bidiagonal form alone, never on U or V. So they are queued and
// applied later, in their order, to one band of rows at a time: a band of
// every column stays in cache while thousands of rotations pass over it,
// where applying each rotation at once would stream both whole columns
// through memory. Every element still sees the same operations in the same
// order.
class RotationQueue {
 public:
  RotationQueue(SvdMatrix* m, int rows) : m_(m), rows_(rows) { ops_.reserve(kChunk); }

  void rotate_columns(int p, int q, double c, double s) {
    ops_.push_back(Op{p, q, c, s});
    if (ops_.size() == kChunk) flush();
  }
  void negate_column(int p) { rotate_columns(p, -1, 0.0, 0.0); }

  // Within a band, a sweep's rotations form a chain, (j, j + 1), (j + 1,
  // j + 2), ...: the second column of each is the first of the next, so it
  // is carried to the next rotation in a local buffer instead of being stored
  // and loaded again. Built for AVX2 too, as svd_build is.
  [[gnu::target_clones("avx2", "default")]] void flush() {
    double carry[kBand];
    for (int lo = 1; lo <= rows_; lo += kBand) {
      const int len = std::min(kBand, rows_ - lo + 1);
      int carried = -1;  // the column whose band is in carry, not yet stored
      for (const Op& op : ops_) {
        if (carried >= 0 && (op.p != carried || op.q < 0)) {
          std::copy(carry, carry + len, m_->column(carried) + lo);
          carried = -1;
        }
        double* __restrict p = m_->column(op.p) + lo;
        if (op.q < 0) {
          for (int r = 0; r < len; ++r) p[r] = -p[r];
          continue;
        }
        const double* __restrict q = m_->column(op.q) + lo;
        const double c = op.c, s = op.s;
        if (carried >= 0) {
          for (int r = 0; r < len; ++r) {
            const double alpha = carry[r];
            const double beta = q[r];
            p[r] = alpha * c + beta * s;
            carry[r] = beta * c - alpha * s;
          }
        } else {
          for (int r = 0; r < len; ++r) {
            const double alpha = p[r];
            const double beta = q[r];
            p[r] = alpha * c + beta * s;
            carry[r] = beta * c - alpha * s;
          }
        }
        carried = op.q;
      }
      if (carried >= 0) std::copy(carry, carry + len, m_->column(carried) + lo);
    }
    ops_.clear();
  }

 private:
  struct Op {
    int p, q;  // q < 0: negate column p
    double c, s;
  };
  static constexpr size_t kChunk = 1 << 16;
  static constexpr int kBand = 64;
  SvdMatrix* m_;
  int rows_;
  std::vector<Op> ops_;
};

}  // namespace

SvdMatrix::SvdMatrix(int rows_, int cols_)
    : rows(rows_),
      cols(cols_),
      // An even stride keeps every column on a 16-byte boundary.
      stride((static_cast<size_t>(rows_) + 2) & ~static_cast<size_t>(1)),
      cells(stride * (static_cast<size_t>(cols_) + 1), 0.0) {}

void SvdMatrix::set_zero() { std::fill(cells.begin(), cells.end(), 0.0); }

double pythag(double a, double b) {
  const double absa = std::fabs(a);
  const double absb = std::fabs(b);
  if (absa > absb) return std::sqrt(1.0 + std::pow(absb / absa, 2.0)) * absa;
  if (absb == 0.0) return 0.0;
  return std::sqrt(1.0 + std::pow(absa / absb, 2.0)) * absb;
}

// Built for AVX2 too, chosen at run time where the processor has it: wider
// vectors for the same operations (no fused multiply-add), so the same bits.
[[gnu::target_clones("avx2", "default")]]
int svd_build(SvdMatrix* matrix, std::vector<double>* singular, SvdMatrix* right) {
  SvdMatrix& a = *matrix;
  SvdMatrix& v = *right;
  const int m = a.rows;
  const int n = a.cols;
  singular->assign(static_cast<size_t>(n) + 1, 0.0);
  double* w = singular->data();
  std::vector<double> e(static_cast<size_t>(n) + 1, 0.0);  // superdiagonal
  std::vector<double> sums(static_cast<size_t>(std::max(m, n)) + 1, 0.0);
  std::vector<double> row(static_cast<size_t>(n) + 1, 0.0);
  double g = 0.0, scale = 0.0, nrm = 0.0;
  double s = 0.0, f = 0.0, h = 0.0;
  int l = 0;
  const auto unprepared = [](double*, int) {};

  // Householder reduction to upper bidiagonal form. The update that a row
  // step makes to the trailing columns is held back and applied to each
  // column by the next column step, just before that column is read: one
  // pass over the trailing matrix instead of two, and the same operations on
  // every element in the same order.
  bool pending = false;
  int pending_lo = 0;  // rows pending_lo..m of columns pending_lo..n
  std::vector<double> pending_e(static_cast<size_t>(n) + 1, 0.0);
  const auto apply_pending = [&](double* __restrict col, int k) {
    const double* __restrict rs = sums.data();
    const double ek = pending_e[k];
    for (int j = pending_lo; j <= m; ++j) col[j] += rs[j] * ek;
  };
  for (int i = 1; i <= n; ++i) {
    l = i + 1;
    bool trailing_done = false;
    if (pending) apply_pending(a.column(i), i);
    e[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m) {
      double* ci = a.column(i);
      for (int k = i; k <= m; ++k) scale += std::fabs(ci[k]);
      if (scale != 0.0) {
        for (int k = i; k <= m; ++k) {
          ci[k] /= scale;
          s += ci[k] * ci[k];
        }
        f = ci[i];
        g = -sign_of(std::sqrt(s), f);
        h = f * g - s;
        ci[i] = f - g;
        if (i != n) {
          const auto divide = [h](double dot) { return dot / h; };
          if (pending) {
            dots_then_update(ci, ci, &a, l, n, i, m, i, m, apply_pending, divide);
          } else {
            dots_then_update(ci, ci, &a, l, n, i, m, i, m, unprepared, divide);
          }
          trailing_done = true;
        }
        for (int k = i; k <= m; ++k) ci[k] *= scale;
      }
    }
    if (pending && !trailing_done) {
      for (int k = l; k <= n; ++k) apply_pending(a.column(k), k);
    }
    pending = false;
    w[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m && i != n) {
      for (int k = l; k <= n; ++k) scale += std::fabs(a(i, k));
      if (scale != 0.0) {
        for (int k = l; k <= n; ++k) {
          a(i, k) /= scale;
          s += a(i, k) * a(i, k);
        }
        f = a(i, l);
        g = -sign_of(std::sqrt(s), f);
        h = f * g - s;
        a(i, l) = f - g;
        for (int k = l; k <= n; ++k) e[k] = a(i, k) / h;
        if (i != m) {
          // Row sums of rows l..m, taken column by column: each row's sum
          // still runs over k = l..n in order.
          double* rs = sums.data();
          std::fill(rs + l, rs + m + 1, 0.0);
          for (int k = l; k <= n; ++k) {
            const double* __restrict ck = a.column(k);
            const double aik = ck[i];
            for (int j = l; j <= m; ++j) rs[j] += ck[j] * aik;
          }
          std::copy(e.begin() + l, e.end(), pending_e.begin() + l);
          pending_lo = l;
          pending = true;
        }
        for (int k = l; k <= n; ++k) a(i, k) *= scale;
      }
    }
    nrm = std::max(nrm, std::fabs(w[i]) + std::fabs(e[i]));
  }

  // Accumulation of the right-hand transformations.
  for (int i = n; i >= 1; --i) {
    double* vi = v.column(i);
    if (i < n) {
      if (g != 0.0) {
        const double ail = a(i, l);
        for (int j = l; j <= n; ++j) vi[j] = (a(i, j) / ail) / g;
        for (int k = l; k <= n; ++k) row[k] = a(i, k);
        dots_then_update(row.data(), vi, &v, l, n, l, n, l, n, unprepared,
                         [](double dot) { return dot; });
      }
      for (int j = l; j <= n; ++j) {
        v(i, j) = 0.0;
        vi[j] = 0.0;
      }
    }
    vi[i] = 1.0;
    g = e[i];
    l = i;
  }

  // Accumulation of the left-hand transformations.
  for (int i = n; i >= 1; --i) {
    l = i + 1;
    g = w[i];
    double* ci = a.column(i);
    if (i < n) {
      for (int j = l; j <= n; ++j) a(i, j) = 0.0;
    }
    if (g != 0.0) {
      g = 1.0 / g;
      if (i != n) {
        const double aii = ci[i];
        dots_then_update(ci, ci, &a, l, n, l, m, i, m, unprepared,
                         [aii, g](double dot) { return (dot / aii) * g; });
      }
      for (int j = i; j <= m; ++j) ci[j] *= g;
    } else {
      for (int j = i; j <= m; ++j) ci[j] = 0.0;
    }
    ci[i] += 1.0;
  }

  // Diagonalisation of the bidiagonal form by implicitly shifted QR sweeps.
  RotationQueue on_u(&a, m);
  RotationQueue on_v(&v, n);
  int unconverged = 0;
  for (int k = n; k >= 1; --k) {
    for (int its = 1; its <= 30; ++its) {
      bool cancel = true;
      int nm = 0;
      for (l = k; l >= 1; --l) {
        nm = l - 1;
        if (std::fabs(e[l]) + nrm == nrm) {
          cancel = false;
          break;
        }
        if (std::fabs(w[nm]) + nrm == nrm) break;
      }
      if (cancel) {
        double c = 0.0;
        s = 1.0;
        for (int i = l; i <= k; ++i) {
          f = s * e[i];
          if (std::fabs(f) + nrm == nrm) continue;
          g = w[i];
          h = pythag(f, g);
          w[i] = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          on_u.rotate_columns(nm, i, c, s);
        }
      }
      double z = w[k];
      if (l == k) {
        if (z < 0.0) {
          w[k] = -z;
          on_v.negate_column(k);
        }
        break;
      }
      if (its == 30) ++unconverged;
      double x = w[l];
      nm = k - 1;
      double y = w[nm];
      g = e[nm];
      h = e[k];
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = pythag(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + sign_of(g, f))) - h)) / x;
      double c = 1.0;
      s = 1.0;
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = pythag(f, h);
        e[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        on_v.rotate_columns(j, i, c, s);
        z = pythag(f, h);
        w[j] = z;
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        on_u.rotate_columns(j, i, c, s);
      }
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
    }
  }
  on_u.flush();
  on_v.flush();
  return unconverged;
}

void svd_solve(const SvdMatrix& u, const std::vector<double>& w, const SvdMatrix& v,
               const std::vector<double>& b, std::vector<double>* solution, double floor) {
  const int m = u.rows;
  const int n = u.cols;
  double largest = 0.0;
  for (int j = 1; j <= n; ++j) largest = std::max(largest, std::fabs(w[j]));
  const double cutoff = floor * largest;
  std::vector<double> t(static_cast<size_t>(n) + 1, 0.0);
  for (int j = 1; j <= n; ++j) {
    if (w[j] == 0.0 || std::fabs(w[j]) < cutoff) continue;
    const double* uj = u.column(j);
    double s = 0.0;
    for (int i = 1; i <= m; ++i) s += uj[i] * b[i];
    t[j] = s / w[j];
  }
  // x[j] = sum over r of V(j, r) t[r], each sum in increasing r, taken column
  // by column of V.
  solution->assign(static_cast<size_t>(n) + 1, 0.0);
  double* __restrict x = solution->data();
  for (int r = 1; r <= n; ++r) {
    const double* __restrict vr = v.column(r);
    const double tr = t[r];
    for (int j = 1; j <= n; ++j) x[j] += vr[j] * tr;
  }
}

}  // namespace respcurve

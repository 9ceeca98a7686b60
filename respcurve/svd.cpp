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

// Dot products of the column segment x[lo..hi] with the same segment of
// several columns at once: out[c] = sum over k of x[k] * cols[c][k], each
// summed in increasing k from 0.
template <int kCount>
void interleaved_dots(const double* __restrict x, const double* const* cols, int lo, int hi,
                      double* out) {
  double s[kCount];
  for (int c = 0; c < kCount; ++c) s[c] = 0.0;
  for (int k = lo; k <= hi; ++k) {
    const double xk = x[k];
    for (int c = 0; c < kCount; ++c) s[c] += xk * cols[c][k];
  }
  for (int c = 0; c < kCount; ++c) out[c] = s[c];
}

// out[j - first] = sum over k = lo..hi of x[k] * column(j)[k], for j = first..last.
void column_dots(const double* x, const SvdMatrix& a, int first, int last, int lo, int hi,
                 double* out) {
  constexpr int kBlock = 8;
  int j = first;
  const double* cols[kBlock];
  for (; j + kBlock - 1 <= last; j += kBlock) {
    for (int c = 0; c < kBlock; ++c) cols[c] = a.column(j + c);
    interleaved_dots<kBlock>(x, cols, lo, hi, out + (j - first));
  }
  for (; j <= last; ++j) {
    cols[0] = a.column(j);
    interleaved_dots<1>(x, cols, lo, hi, out + (j - first));
  }
}

// y[lo..hi] += f * x[lo..hi]
void add_scaled(double* __restrict y, const double* __restrict x, double f, int lo, int hi) {
  for (int k = lo; k <= hi; ++k) y[k] += f * x[k];
}

// The plane rotation of two columns: (p, q) becomes (p c + q s, q c - p s).
void rotate(double* __restrict p, double* __restrict q, double c, double s, int lo, int hi) {
  for (int r = lo; r <= hi; ++r) {
    const double alpha = p[r];
    const double beta = q[r];
    p[r] = alpha * c + beta * s;
    q[r] = beta * c - alpha * s;
  }
}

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

  // Householder reduction to upper bidiagonal form.
  for (int i = 1; i <= n; ++i) {
    l = i + 1;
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
          // Each column's sum reads column i and itself only, so all sums can
          // be taken before any column is updated.
          column_dots(ci, a, l, n, i, m, sums.data());
          for (int j = l; j <= n; ++j) add_scaled(a.column(j), ci, sums[j - l] / h, i, m);
        }
        for (int k = i; k <= m; ++k) ci[k] *= scale;
      }
    }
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
          for (int k = l; k <= n; ++k) {
            double* __restrict ck = a.column(k);
            const double ek = e[k];
            for (int j = l; j <= m; ++j) ck[j] += rs[j] * ek;
          }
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
        column_dots(row.data(), v, l, n, l, n, sums.data());
        for (int j = l; j <= n; ++j) add_scaled(v.column(j), vi, sums[j - l], l, n);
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
        column_dots(ci, a, l, n, l, m, sums.data());
        const double aii = ci[i];
        for (int j = l; j <= n; ++j) add_scaled(a.column(j), ci, (sums[j - l] / aii) * g, i, m);
      }
      for (int j = i; j <= m; ++j) ci[j] *= g;
    } else {
      for (int j = i; j <= m; ++j) ci[j] = 0.0;
    }
    ci[i] += 1.0;
  }

  // Diagonalisation of the bidiagonal form by implicitly shifted QR sweeps.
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
          rotate(a.column(nm), a.column(i), c, s, 1, m);
        }
      }
      double z = w[k];
      if (l == k) {
        if (z < 0.0) {
          w[k] = -z;
          double* vk = v.column(k);
          for (int j = 1; j <= n; ++j) vk[j] = -vk[j];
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
        rotate(v.column(j), v.column(i), c, s, 1, n);
        z = pythag(f, h);
        w[j] = z;
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        rotate(a.column(j), a.column(i), c, s, 1, m);
      }
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
    }
  }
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

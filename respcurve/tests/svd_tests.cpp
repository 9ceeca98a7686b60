/*
 * Checks a singular value decomposition and the least-squares solver that uses it. Small matrices
 * go through decompose, which hands them to svd_build and gets U back in the input's place, with
 * the singular values and V beside it; the factors are then compared with known ones, multiplied
 * back together or passed on to svd_solve. The last test runs svd_build and textbook_svd on the
 * same generated matrices and compares the results bit by bit, so the order of the floating-point
 * operations in textbook_svd matters. Matrix indices, w, b and x count from 1, with element 0 as
 * filler.
 */
#include "respcurve/svd.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace respcurve {
namespace {

TEST(Pythag, LengthOfTwoVectors) {
  EXPECT_EQ(pythag(3, 4), 5.0);
  EXPECT_EQ(pythag(0, 0), 0.0);
  EXPECT_EQ(pythag(-3, 0), 3.0);
  // Squaring 1e200 would give 1e400, beyond the largest double (about 1.8e308), so a plain sqrt(a
  // * a + b * b) would return infinity here.
  EXPECT_DOUBLE_EQ(pythag(1e200, 1e200), 1.414213562373095e200);  // no overflow
}

// Turns a 0-based row-major list into a 1-based matrix. In a 3 x 2 matrix, element (2, 1) comes
// from index (2 - 1) * 2 + 0 = 2. The list must hold at least rows * cols values.
SvdMatrix matrix_of(int rows, int cols, const std::vector<double>& row_major) {
  SvdMatrix a(rows, cols);
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j) a(i, j) = row_major[(i - 1) * cols + (j - 1)];
  return a;
}

struct Decomposition {
  SvdMatrix u, v;
  std::vector<double> w;
};

// The input is placed in d.u because svd_build works in place and leaves U there. A non-zero
// status is recorded as a failure, but the caller still receives the factors and goes on.
Decomposition decompose(int rows, int cols, const std::vector<double>& row_major) {
  Decomposition d{matrix_of(rows, cols, row_major), SvdMatrix(cols, cols), {}};
  EXPECT_EQ(svd_build(&d.u, &d.w, &d.v), 0);
  return d;
}

void expect_matrix(const SvdMatrix& got, const std::vector<double>& row_major, double tol) {
  for (int i = 1; i <= got.rows; ++i)
    for (int j = 1; j <= got.cols; ++j)
      EXPECT_NEAR(got(i, j), row_major[(i - 1) * got.cols + (j - 1)], tol) << i << "," << j;
}

TEST(SvdBuild, SmallMatricesKeepTheirOrderAndSigns) {
  struct Case {
    const char* what;
    int rows, cols;
    std::vector<double> a, w, u, v;
  };
  // The expected signs follow from the reflections. For (4), the reflection gives the diagonal -4
  // and U = -1; making -4 positive turns V from 1 to -1, and -1 * 4 * -1 is 4 again. In the zero
  // matrix no reflection takes place, so U and V keep unit columns.
  const Case cases[] = {
      {"(4)", 1, 1, {4}, {4}, {-1}, {-1}},
      // The diagonal value is made positive by negating V's column.
      {"(-4)", 1, 1, {-4}, {4}, {-1}, {1}},
      // Left unsorted.
      {"diag(1, 3)", 2, 2, {1, 0, 0, 3}, {1, 3}, {-1, 0, 0, -1}, {-1, 0, 0, -1}},
      {"diag(3, -2)", 2, 2, {3, 0, 0, -2}, {3, 2}, {-1, 0, 0, -1}, {-1, 0, 0, 1}},
      {"zero 3 x 2", 3, 2, {0, 0, 0, 0, 0, 0}, {0, 0}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decomposition d = decompose(c.rows, c.cols, c.a);
    for (int j = 1; j <= c.cols; ++j) EXPECT_NEAR(d.w[j], c.w[j - 1], 1e-15);
    expect_matrix(d.u, c.u, 1e-15);
    expect_matrix(d.v, c.v, 1e-15);
  }
}

TEST(SvdBuild, ThreeByTwoGivesSmallerValueFirstAndReconstructs) {
  const std::vector<double> a = {1, 2, 3, 4, 5, 6};
  const Decomposition d = decompose(3, 2, a);
  EXPECT_NEAR(d.w[1], 0.5143005806586443, 1e-15);
  EXPECT_NEAR(d.w[2], 9.525518091565106, 1e-14);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 2; ++j) {
      double sum = 0;
      // Element (i, j) of U * diag(w) * V^T; V is stored untransposed, hence v(j, k) and not v(k,
      // j).
      for (int k = 1; k <= 2; ++k) sum += d.u(i, k) * d.w[k] * d.v(j, k);
      EXPECT_NEAR(sum, a[(i - 1) * 2 + (j - 1)], 1e-13);
    }
  }
}

TEST(SvdSolve, LeastSquaresAndSkippedZeroValue) {
  {
    const Decomposition d = decompose(3, 2, {1, 0, 0, 1, 1, 1});
    std::vector<double> x;
    // The rows say x1 = 1, x2 = 2 and x1 + x2 = 3, which agree, so the least-squares answer is
    // exact.
    svd_solve(d.u, d.w, d.v, {0, 1, 2, 3}, &x);
    EXPECT_NEAR(x[1], 1.0, 1e-14);
    EXPECT_NEAR(x[2], 2.0, 1e-14);
  }
  {
    const Decomposition d = decompose(3, 2, {1, 1, 1, 1, 0, 0});
    EXPECT_NEAR(d.w[1], 2.0, 1e-15);
    EXPECT_EQ(d.w[2], 0.0);
    std::vector<double> x;
    // Both useful rows say x1 + x2 = 2, which leaves the difference x1 - x2 open. Skipping the
    // zero singular value adds nothing in that direction, which gives the shortest solution, (1,
    // 1).
    svd_solve(d.u, d.w, d.v, {0, 2, 2, 0}, &x, 0.0);  // no floor: the exact zero alone
    EXPECT_NEAR(x[1], 1.0, 1e-14);
    EXPECT_NEAR(x[2], 1.0, 1e-14);
  }
}

TEST(SvdSolve, TinySingularValueIsSkippedBelowTheFloor) {
  // Columns 1 and 2 differ by 1e-14 relative: their difference direction has
  // a singular value near 1e-14, below the floor. Without the floor it takes
  // a huge share; with it the solution is the minimum-norm one, (1, 1).
  const double d = 1e-14;
  const Decomposition dec = decompose(3, 2, {1, 1 + d, 1, 1, 1, 1 - d});
  std::vector<double> x, plain;
  const std::vector<double> b = {0, 2.0 + 1e-9, 2, 2};
  svd_solve(dec.u, dec.w, dec.v, b, &x);
  svd_solve(dec.u, dec.w, dec.v, b, &plain, 0.0);
  EXPECT_NEAR(x[1], 1.0, 1e-6);
  EXPECT_NEAR(x[2], 1.0, 1e-6);
  // The 1e-9 disturbance in b has a component of about 0.7e-9 along the weak direction; divided by
  // 1e-14 it moves x1 and x2 apart by about 1e5, so 1e3 leaves ample room for rounding.
  EXPECT_GT(std::fabs(plain[1] - plain[2]), 1e3);
}

// The decomposition in its textbook form: row pointers, 1-based, element
// (i, j) at rows[i][j]. The tested routine lays its data out differently for
// speed but must give the same results to the last bit.
double sign_of(double p, double q) { return q >= 0.0 ? std::fabs(p) : -std::fabs(p); }

// Replaces a by U and fills w and v in three stages: reflections reduce a to a bidiagonal matrix
// (diagonal in w, the entries above it in rv1), the stored reflections are multiplied out into V
// and U, and rotations then drive rv1 to zero. The caller must size v to (n + 1) x (n + 1).
// Regrouping any expression can change the last bit and break the comparison.
void textbook_svd(std::vector<std::vector<double>>& a, int m, int n, std::vector<double>& w,
                  std::vector<std::vector<double>>& v) {
  int flag, i, its, j, jj, k, l = 0, nm = 0;
  double c, f, h, s, x, y, z, nrm = 0.0, g = 0.0, scale = 0.0;
  std::vector<double> rv1(n + 1, 0.0);
  w.assign(n + 1, 0.0);
  for (i = 1; i <= n; i++) {
    l = i + 1;
    // This is the result of the previous pass's row reflection, so it must be saved before the
    // next line clears scale and g. On the first pass both are 0, which makes rv1[1] zero.
    rv1[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m) {
      for (k = i; k <= m; k++) scale += std::fabs(a[k][i]);
      if (scale) {
        for (k = i; k <= m; k++) {
          a[k][i] /= scale;
          s += a[k][i] * a[k][i];
        }
        f = a[i][i];
        // Giving g the sign opposite to f makes f - g add magnitudes instead of cancelling. For a
        // column (3, 4): scale is 7, s is 25/49, g is -5/7, and w[i] becomes 7 * -5/7 = -5.
        g = -sign_of(std::sqrt(s), f);
        h = f * g - s;
        a[i][i] = f - g;
        if (i != n) {
          for (j = l; j <= n; j++) {
            for (s = 0.0, k = i; k <= m; k++) s += a[k][i] * a[k][j];
            f = s / h;
            for (k = i; k <= m; k++) a[k][j] += f * a[k][i];
          }
        }
        for (k = i; k <= m; k++) a[k][i] *= scale;
      }
    }
    w[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m && i != n) {
      for (k = l; k <= n; k++) scale += std::fabs(a[i][k]);
      if (scale) {
        for (k = l; k <= n; k++) {
          a[i][k] /= scale;
          s += a[i][k] * a[i][k];
        }
        f = a[i][l];
        g = -sign_of(std::sqrt(s), f);
        h = f * g - s;
        a[i][l] = f - g;
        for (k = l; k <= n; k++) rv1[k] = a[i][k] / h;
        if (i != m) {
          for (j = l; j <= m; j++) {
            for (s = 0.0, k = l; k <= n; k++) s += a[j][k] * a[i][k];
            for (k = l; k <= n; k++) a[j][k] += s * rv1[k];
          }
        }
        for (k = l; k <= n; k++) a[i][k] *= scale;
      }
    }
    // The largest such sum is the yardstick for the later tests of the form x + nrm == nrm, which
    // hold when x is too small to change nrm.
    nrm = std::max(nrm, std::fabs(w[i]) + std::fabs(rv1[i]));
  }
  // V is built before U because it reads the row reflections kept right of the diagonal, which the
  // U loop clears. Here g still holds rv1[i + 1]; zero means that row had no reflection.
  for (i = n; i >= 1; i--) {
    if (i < n) {
      if (g) {
        // Two divisions avoid forming the product a[i][l] * g, which could underflow.
        for (j = l; j <= n; j++) v[j][i] = (a[i][j] / a[i][l]) / g;
        for (j = l; j <= n; j++) {
          for (s = 0.0, k = l; k <= n; k++) s += a[i][k] * v[k][j];
          for (k = l; k <= n; k++) v[k][j] += s * v[k][i];
        }
      }
      for (j = l; j <= n; j++) v[i][j] = v[j][i] = 0.0;
    }
    v[i][i] = 1.0;
    g = rv1[i];
    l = i;
  }
  for (i = n; i >= 1; i--) {
    l = i + 1;
    g = w[i];
    if (i < n)
      for (j = l; j <= n; j++) a[i][j] = 0.0;
    if (g) {
      g = 1.0 / g;
      if (i != n) {
        for (j = l; j <= n; j++) {
          // The sum can start at l, not i, because a[i][j] was cleared just above and would add
          // nothing.
          for (s = 0.0, k = l; k <= m; k++) s += a[k][i] * a[k][j];
          f = (s / a[i][i]) * g;
          for (k = i; k <= m; k++) a[k][j] += f * a[k][i];
        }
      }
      for (j = i; j <= m; j++) a[j][i] *= g;
    } else {
      for (j = i; j <= m; j++) a[j][i] = 0.0;
    }
    ++a[i][i];
  }
  for (k = n; k >= 1; k--) {
    for (its = 1; its <= 30; its++) {
      flag = 1;
      // Looks upwards for a place to split the matrix. As rv1[1] stays 0, the search ends at l = 1
      // at the latest, before w[0] is consulted.
      for (l = k; l >= 1; l--) {
        nm = l - 1;
        if (std::fabs(rv1[l]) + nrm == nrm) {
          flag = 0;
          break;
        }
        if (std::fabs(w[nm]) + nrm == nrm) break;
      }
      // Here w[l - 1] is negligible but rv1[l] is not. Rotations of column nm against columns l to
      // k remove the coupling, and U's columns are turned with them.
      if (flag) {
        c = 0.0;
        s = 1.0;
        for (i = l; i <= k; i++) {
          f = s * rv1[i];
          if (std::fabs(f) + nrm != nrm) {
            g = w[i];
            h = pythag(f, g);
            w[i] = h;
            h = 1.0 / h;
            c = g * h;
            s = -f * h;
            for (j = 1; j <= m; j++) {
              y = a[j][nm];
              z = a[j][i];
              a[j][nm] = y * c + z * s;
              a[j][i] = z * c - y * s;
            }
          }
        }
      }
      z = w[k];
      // The value has separated from the rest. A negative one is flipped together with its column
      // of V, which leaves the product unchanged.
      if (l == k) {
        if (z < 0.0) {
          w[k] = -z;
          for (j = 1; j <= n; j++) v[j][k] = -v[j][k];
        }
        break;
      }
      x = w[l];
      nm = k - 1;
      y = w[nm];
      g = rv1[nm];
      h = rv1[k];
      // Computes the shift from the bottom corner of the block, then one sweep of paired rotations
      // runs from l to k, turning V's columns first and U's second.
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = pythag(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + sign_of(g, f))) - h)) / x;
      c = s = 1.0;
      for (j = l; j <= nm; j++) {
        i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = pythag(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (jj = 1; jj <= n; jj++) {
          x = v[jj][j];
          z = v[jj][i];
          v[jj][j] = x * c + z * s;
          v[jj][i] = z * c - x * s;
        }
        z = pythag(f, h);
        w[j] = z;
        // When z is 0 the previous c and s stay in use, which avoids a division by zero.
        if (z) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (jj = 1; jj <= m; jj++) {
          y = a[jj][j];
          z = a[jj][i];
          a[jj][j] = y * c + z * s;
          a[jj][i] = z * c - y * s;
        }
      }
      rv1[l] = 0.0;
      rv1[k] = f;
      w[k] = x;
    }
  }
}

// Stricter than ==: 0.0 and -0.0 count as different, while NaNs with the same bits count as equal.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(SvdBuild, SameBitsAsTheTextbookLayout) {
  // Dense matrices of mixed magnitudes and sparse ones shaped like the
  // response system (two entries a data row, three a smoothness row), one
  // with a column that no row uses, as g(255) when no sample reaches 255.
  struct Case {
    const char* what;
    int m, n;
    bool sparse;
    int empty_column;
  };
  for (const Case& c : {Case{"dense 53 x 37", 53, 37, false, 0}, Case{"dense 30 x 30", 30, 30, false, 0},
                        Case{"sparse 90 x 60", 90, 60, true, 0},
                        Case{"sparse 150 x 100, empty column", 150, 100, true, 41}}) {
    SCOPED_TRACE(c.what);
    // The seed restarts for each case, so a case's matrix doesn't depend on the cases before it.
    uint32_t state = 12345;
    auto next = [&state] {
      // The unsigned arithmetic wraps at 2^32; dropping 8 bits leaves 24, and dividing by 2^24
      // gives a value from 0 up to but not including 1.
      state = state * 1664525u + 1013904223u;
      return (state >> 8) / 16777216.0;
    };
    std::vector<std::vector<double>> rows(c.m + 1, std::vector<double>(c.n + 1, 0.0));
    for (int i = 1; i <= c.m; ++i) {
      if (c.sparse) {
        // With 60 columns j runs from 1 to 58, so j + 2 still fits in the row.
        const int j = 1 + static_cast<int>(next() * (c.n - 2));
        rows[i][j] = 128 + 63 * next();
        rows[i][j + 1] = -2 * rows[i][j];
        if (i % 3 == 0) rows[i][j + 2] = rows[i][j];
      } else {
        for (int j = 1; j <= c.n; ++j) rows[i][j] = (next() - 0.5) * std::pow(10.0, 4 * next());
      }
    }
    if (c.empty_column > 0) {
      for (int i = 1; i <= c.m; ++i) rows[i][c.empty_column] = 0.0;
    }
    // The copy must be taken before textbook_svd runs, since that overwrites rows with U.
    SvdMatrix a(c.m, c.n), v(c.n, c.n);
    for (int i = 1; i <= c.m; ++i)
      for (int j = 1; j <= c.n; ++j) a(i, j) = rows[i][j];
    std::vector<double> w;
    ASSERT_EQ(svd_build(&a, &w, &v), 0);
    std::vector<std::vector<double>> tv(c.n + 1, std::vector<double>(c.n + 1, 0.0));
    std::vector<double> tw;
    textbook_svd(rows, c.m, c.n, tw, tv);
    int differing = 0;
    for (int j = 1; j <= c.n; ++j) {
      differing += !same_bits(w[j], tw[j]);
      for (int i = 1; i <= c.m; ++i) differing += !same_bits(a(i, j), rows[i][j]);
      for (int i = 1; i <= c.n; ++i) differing += !same_bits(v(i, j), tv[i][j]);
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace respcurve

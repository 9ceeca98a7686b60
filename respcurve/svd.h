// Least-squares solution of an overdetermined system through the singular
// value decomposition A = U diag(w) V^T (Golub and Reinsch: Householder
// bidiagonalisation, accumulation of the transformations, implicitly shifted
// QR sweeps with Givens rotations), in double precision.
#pragma once

#include <cstddef>
#include <vector>

namespace respcurve {

// A 1-based matrix: element (i, j), i = 1..rows, j = 1..cols. Row 0 and column
// 0 exist and are never used. The elements are kept column by column, each
// column contiguous, because every inner loop of the decomposition walks down
// columns: the Householder updates, the accumulations and the rotations.
struct SvdMatrix {
  int rows = 0;
  int cols = 0;
  size_t stride = 0;  // distance between columns, in doubles
  std::vector<double> cells;

  SvdMatrix() = default;
  SvdMatrix(int rows, int cols);
  double* column(int j) { return cells.data() + static_cast<size_t>(j) * stride; }
  const double* column(int j) const { return cells.data() + static_cast<size_t>(j) * stride; }
  double& operator()(int i, int j) { return column(j)[i]; }
  double operator()(int i, int j) const { return column(j)[i]; }
  void set_zero();
};

// sqrt(a^2 + b^2) without overflow or destructive underflow.
double pythag(double a, double b);

// Decomposes the rows x cols matrix a (rows >= cols, finite entries) in place:
// a becomes U, w[1..cols] the singular values in the order the diagonalisation
// leaves them (unsorted, not negative once converged), v (at least cols x
// cols) receives V itself. Returns how many singular values did not converge
// in 30 QR sweeps; each keeps the value its last sweep gave.
int svd_build(SvdMatrix* a, std::vector<double>* w, SvdMatrix* v);

// Singular values below this fraction of the largest are taken as 0: an
// unknown that no equation constrains keeps a zero column whose singular value
// is rounding noise, and dividing by it would spoil every other unknown.
constexpr double kSingularFloor = 1e-12;

// x[1..n] = V diag(1/w) U^T b, the least-squares (minimum-norm) solution, with
// 1/w taken as 0 where w is 0 or |w| < floor * max|w|. u, w, v are those that
// svd_build left; b has u.rows + 1 entries.
void svd_solve(const SvdMatrix& u, const std::vector<double>& w, const SvdMatrix& v,
               const std::vector<double>& b, std::vector<double>* x,
               double floor = kSingularFloor);

}  // namespace respcurve

#include "measure/common/region.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Abscissae at which the polygon's edges cross the line y = ty, in edge
// order, from vertex i to the vertex before it. The test row is taken to
// single precision first, as the vertices are; each crossing is then worked
// out in double precision. Edges whose ends both lie above, or both not
// above, the line (NaN ends count as not above) do not cross it.
void row_crossings(int nvert, const float* vertx, const float* verty, int ty,
                   std::vector<double>* crossings) {
  crossings->clear();
  const double y = static_cast<float>(ty);
  for (int i = 0, j = nvert - 1; i < nvert; j = i++) {
    const double xi = vertx[i], yi = verty[i], xj = vertx[j], yj = verty[j];
    if ((yi > y) != (yj > y)) crossings->push_back((xj - xi) * (y - yi) / (yj - yi) + xi);
  }
}

// The test column in single precision, as the crossing test compares it.
double test_column(int tx) { return static_cast<float>(tx); }

}  // namespace

int pnpoly(int nvert, std::vector<float> vertx, std::vector<float> verty, int tx, int ty) {
  // Never more vertices than both lists hold.
  const size_t held = vertx.size() < verty.size() ? vertx.size() : verty.size();
  if (nvert > 0 && static_cast<size_t>(nvert) > held) nvert = static_cast<int>(held);
  std::vector<double> crossings;
  row_crossings(nvert, vertx.data(), verty.data(), ty, &crossings);
  // Each crossing right of the point flips inside and outside; a NaN
  // crossing never does.
  int c = 0;
  for (double x_cross : crossings) {
    if (test_column(tx) < x_cross) c = 1 - c;
  }
  return c;
}

MeasureRegion make_region(int x_min, int y_min, int x_max, int y_max,
                          const std::string& shape_word, const std::vector<float>& coords) {
  MeasureRegion r;
  r.x_min = x_min;
  r.y_min = y_min;
  r.x_max = x_max;
  r.y_max = y_max;
  for (size_t k = 0; k + 1 < coords.size(); k += 2) {
    r.xs.push_back(coords[k]);
    r.ys.push_back(coords[k + 1]);
  }
  if (shape_word == "PolyLine") {
    r.shape = RegionShape::PolyLine;
  } else if (shape_word == "Circle" && r.xs.size() >= 2) {
    r.shape = RegionShape::Circle;
    r.cx = std::trunc(r.xs[0]);
    r.cy = std::trunc(r.ys[0]);
    // Squares, sum and root each rounded to single precision.
    const float sx = r.xs[1] * r.xs[1];
    const float sy = r.ys[1] * r.ys[1];
    r.radius = std::sqrt(sx + sy);
  } else if (shape_word == "Rect") {
    r.shape = RegionShape::Rect;
  }
  return r;
}

bool region_selects(const MeasureRegion& r, int column, int row) {
  if (column < r.x_min || column > r.x_max || row < r.y_min || row > r.y_max) return false;
  switch (r.shape) {
    case RegionShape::Rect:
      return true;
    case RegionShape::PolyLine:
      return pnpoly(static_cast<int>(r.xs.size()), r.xs, r.ys, column, row) == 1;
    case RegionShape::Circle: {
      // Whole-number differences, exact in double precision; the distance is
      // rooted in double precision and compared in single precision.
      const double dx = column - r.cx;
      const double dy = row - r.cy;
      const float d = static_cast<float>(std::sqrt(dx * dx + dy * dy));
      return d <= r.radius;
    }
    case RegionShape::Nothing:
      return false;
  }
  return false;
}

namespace {

// Appends [first, last] to the spans, joined to the last span when adjacent.
void add_span(int first, int last, std::vector<ColumnSpan>* spans) {
  if (!spans->empty() && spans->back().last + 1 == first) {
    spans->back().last = last;
  } else {
    spans->push_back({first, last});
  }
}

// The spans of columns lo..hi that the crossings select: a column is inside
// when an odd number of crossings lie right of it. The count only falls as
// the column grows, so the row splits at the first column that reaches each
// crossing, found by bisection over the same comparison.
void polygon_spans(std::vector<double>* crossings, int lo, int hi, std::vector<ColumnSpan>* spans) {
  std::vector<double>& xs = *crossings;
  size_t kept = 0;
  for (double x : xs) {
    if (!std::isnan(x)) xs[kept++] = x;
  }
  xs.resize(kept);
  std::sort(xs.begin(), xs.end());
  size_t passed = 0;  // crossings at or left of the current column
  for (int64_t c = lo; c <= hi;) {
    while (passed < xs.size() && !(test_column(static_cast<int>(c)) < xs[passed])) ++passed;
    // The last column before the next crossing is reached.
    int64_t end = hi;
    if (passed < xs.size() && !(test_column(hi) < xs[passed])) {
      int64_t a = c, b = hi;  // test_column(a) < x, test_column(b) >= x
      while (b - a > 1) {
        const int64_t m = a + (b - a) / 2;
        (test_column(static_cast<int>(m)) < xs[passed] ? a : b) = m;
      }
      end = a;
    }
    if ((xs.size() - passed) % 2 == 1) add_span(static_cast<int>(c), static_cast<int>(end), spans);
    c = end + 1;
  }
}

}  // namespace

void region_row_spans(const MeasureRegion& r, int row, int width, RowScratch* scratch,
                      std::vector<ColumnSpan>* spans) {
  spans->clear();
  if (row < r.y_min || row > r.y_max) return;
  const int lo = r.x_min > 0 ? r.x_min : 0;
  const int hi = r.x_max < width - 1 ? r.x_max : width - 1;
  if (lo > hi) return;
  switch (r.shape) {
    case RegionShape::Rect:
      spans->push_back({lo, hi});
      return;
    case RegionShape::PolyLine:
      row_crossings(static_cast<int>(r.xs.size()), r.xs.data(), r.ys.data(), row,
                    &scratch->crossings);
      polygon_spans(&scratch->crossings, lo, hi, spans);
      return;
    case RegionShape::Circle:
      for (int c = lo; c <= hi; ++c) {
        if (region_selects(r, c, row)) add_span(c, c, spans);
      }
      return;
    case RegionShape::Nothing:
      return;
  }
}

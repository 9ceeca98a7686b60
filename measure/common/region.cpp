#include "measure/common/region.h"

#include <cmath>

namespace {

int crossing_number(int nvert, const float* vertx, const float* verty, int tx, int ty) {
  // The test point is taken to single precision first, as the vertices are;
  // every crossing is then worked out in double precision.
  const double x = static_cast<float>(tx);
  const double y = static_cast<float>(ty);
  int c = 0;
  for (int i = 0, j = nvert - 1; i < nvert; j = i++) {
    const double xi = vertx[i], yi = verty[i], xj = vertx[j], yj = verty[j];
    if ((yi > y) != (yj > y)) {
      const double x_cross = (xj - xi) * (y - yi) / (yj - yi) + xi;
      if (x < x_cross) c = 1 - c;
    }
  }
  return c;
}

}  // namespace

int pnpoly(int nvert, std::vector<float> vertx, std::vector<float> verty, int tx, int ty) {
  // Never more vertices than both lists hold.
  const size_t held = vertx.size() < verty.size() ? vertx.size() : verty.size();
  if (nvert > 0 && static_cast<size_t>(nvert) > held) nvert = static_cast<int>(held);
  return crossing_number(nvert, vertx.data(), verty.data(), tx, ty);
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
      return crossing_number(static_cast<int>(r.xs.size()), r.xs.data(), r.ys.data(), column,
                             row) == 1;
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

// The region of the measuring tools: a box of inclusive bounds and a shape
// inside it (a polygon through the crossing-number test, a circle, the whole
// box, or nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Crossing-number point-in-polygon test (W. Randolph Franklin's pnpoly):
// 1 when the point (tx, ty) lies inside the polygon of nvert vertices
// (vertx[i], verty[i]), closed from the last vertex back to the first.
// Pixels on the polygon's edges of smallest column and row are inside, those
// on its edges of largest column and row are not. nvert < 1 gives 0.
int pnpoly(int nvert, std::vector<float> vertx, std::vector<float> verty, int tx, int ty);

enum class RegionShape { PolyLine, Circle, Rect, Nothing };

struct MeasureRegion {
  int x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // the box, all bounds inclusive
  RegionShape shape = RegionShape::Nothing;
  std::vector<float> xs, ys;  // polygon vertices, one pair each
  double cx = 0, cy = 0;      // circle centre, truncated toward zero
  float radius = 0;
};

// The region of a box, a shape word ("PolyLine", "Circle", "Rect"; any other
// word selects nothing) and the coordinate list x1, y1, x2, y2, ... kept in
// single precision. A last unpaired x is ignored. A circle needs its centre
// (x1, y1) and its radius vector (x2, y2): with fewer than four values it
// selects nothing.
MeasureRegion make_region(int x_min, int y_min, int x_max, int y_max,
                          const std::string& shape_word, const std::vector<float>& coords);

// Whether the pixel at (column, row) is in the box and selected by the shape.
bool region_selects(const MeasureRegion& region, int column, int row);

// The selected columns first..last of one row.
struct ColumnSpan {
  int first, last;
};

// Work room of region_row_spans, kept between rows.
struct RowScratch {
  std::vector<double> crossings;
};

// The selected pixels of one row of a picture `width` wide, as spans of
// increasing columns: exactly the columns for which region_selects holds,
// found without testing every pixel of a polygon or a box.
void region_row_spans(const MeasureRegion& region, int row, int width, RowScratch* scratch,
                      std::vector<ColumnSpan>* spans);

// Calls visit(i) for every selected pixel of the block of n pixels that
// starts at pixel number `first` of a picture `width` wide, i counted from
// the block's start, in increasing order.
template <typename Visit>
void for_each_selected(const MeasureRegion& region, uint64_t first, size_t n, int width,
                       RowScratch* scratch, std::vector<ColumnSpan>* spans, Visit visit) {
  const uint64_t end = first + n;
  for (uint64_t row_start = first - first % width; row_start < end; row_start += width) {
    region_row_spans(region, static_cast<int>(row_start / width), width, scratch, spans);
    for (const ColumnSpan& s : *spans) {
      const uint64_t a = row_start + s.first > first ? row_start + s.first : first;
      const uint64_t b = row_start + s.last + 1 < end ? row_start + s.last + 1 : end;
      for (uint64_t p = a; p < b; ++p) visit(static_cast<size_t>(p - first));
    }
  }
}

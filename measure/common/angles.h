// Angles between directions, in degrees, for anglemap.
#pragma once

struct Vec3 {
  double x;
  double y;
  double z;
};

// sqrt((x*x + y*y) + z*z).
double Vec3_Module(const Vec3& v);

// (a.y*b.y + a.x*b.x) + a.z*b.z.
double Vec3_Dot(const Vec3& a, const Vec3& b);

// The angle between a and b in degrees. The cosine goes to acos unclamped, so
// a cosine that rounds beyond [-1, 1] and a zero vector give a NaN.
double Vec3_Angle(const Vec3& a, const Vec3& b);

// The running minimum of one row in "Altitude_Angle": it starts at 180 at the
// first pixel of every row, and a NaN angle never lowers it.
struct RowMinimum {
  double m = 180.0;
  void start_row() { m = 180.0; }
  void add(double angle) {
    if (angle < m) m = angle;
  }
};

/*
 * The angle between two vectors is the arc cosine of their dot product divided by the product of
 * their lengths, turned into degrees.
 */
#include "measure/common/angles.h"

#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;
}

double Vec3_Module(const Vec3& v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }

double Vec3_Dot(const Vec3& a, const Vec3& b) { return (a.y * b.y + a.x * b.x) + a.z * b.z; }

double Vec3_Angle(const Vec3& a, const Vec3& b) {
  const double cosine = Vec3_Dot(a, b) / (Vec3_Module(a) * Vec3_Module(b));
  return std::acos(cosine) * 180.0 / kPi;
}

/*
 * Turns points about centre_ by omega_ * t radians, keeping their distance from it. As y points
 * downwards, a positive angle looks clockwise: a quarter turn takes offset (1, 0) to (0, 1), below
 * the centre.
 */
#include "synthetic/SolidBodyRotation.h"

#include <cmath>

namespace synthetic {

SolidBodyRotation::SolidBodyRotation(Vec2 centre, double radians_per_frame)
    : centre_(centre), omega_(radians_per_frame) {}

Vec2 SolidBodyRotation::position_after(Vec2 p, double t) const {
  const double a = omega_ * t;
  const double c = std::cos(a);
  const double s = std::sin(a);
  const Vec2 r = p - centre_;
  return centre_ + Vec2{c * r.x - s * r.y, s * r.x + c * r.y};
}

// The time derivative of position_after at t = 0.
Vec2 SolidBodyRotation::velocity(Vec2 p) const {
  const Vec2 r = p - centre_;
  return {-omega_ * r.y, omega_ * r.x};
}

std::string SolidBodyRotation::name() const { return "rotation"; }

std::vector<std::pair<std::string, double>> SolidBodyRotation::parameters() const {
  return {{"centre_x", centre_.x}, {"centre_y", centre_.y}, {"radians_per_frame", omega_}};
}

}  // namespace synthetic

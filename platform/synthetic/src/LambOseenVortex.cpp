#include "synthetic/LambOseenVortex.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace synthetic {

namespace {
// (1 - exp(-x)) / x without cancellation near 0.
double one_minus_exp_over(double x) { return x < 1e-12 ? 1.0 : -std::expm1(-x) / x; }
}  // namespace

LambOseenVortex::LambOseenVortex(Vec2 centre, double core_radius, double peak_speed)
    : centre_(centre), core_radius_(core_radius), peak_speed_(peak_speed) {
  if (!(core_radius > 0.0)) throw std::invalid_argument("vortex core radius must be positive");
  // v(r) = G / rc * (rc / r) * (1 - exp(-(r / rc)^2)); at the peak r / rc = a.
  const double a = peak_radius_ratio;
  const double v_over_g = (-std::expm1(-a * a)) / (a * core_radius);
  circulation_ = peak_speed / v_over_g;
}

double LambOseenVortex::angular_speed(double r) const {
  const double x = (r * r) / (core_radius_ * core_radius_);
  return circulation_ / (core_radius_ * core_radius_) * one_minus_exp_over(x);
}

Vec2 LambOseenVortex::position_after(Vec2 p, double t) const {
  const Vec2 r = p - centre_;
  const double a = angular_speed(r.norm()) * t;
  const double c = std::cos(a);
  const double s = std::sin(a);
  return centre_ + Vec2{c * r.x - s * r.y, s * r.x + c * r.y};
}

Vec2 LambOseenVortex::velocity(Vec2 p) const {
  const Vec2 r = p - centre_;
  const double w = angular_speed(r.norm());
  return {-w * r.y, w * r.x};
}

std::string LambOseenVortex::name() const { return "vortex"; }

std::vector<std::pair<std::string, double>> LambOseenVortex::parameters() const {
  return {{"centre_x", centre_.x},
          {"centre_y", centre_.y},
          {"core_radius", core_radius_},
          {"peak_speed", peak_speed_}};
}

Box LambOseenVortex::preimage_bounds(const Box& box, double) const {
  // Particles keep their distance from the centre, so whatever reaches the box comes from
  // the disc through its farthest corner.
  const double dx = std::max(std::abs(box.x0 - centre_.x), std::abs(box.x1 - centre_.x));
  const double dy = std::max(std::abs(box.y0 - centre_.y), std::abs(box.y1 - centre_.y));
  const double r = std::hypot(dx, dy);
  return {centre_.x - r, centre_.y - r, centre_.x + r, centre_.y + r};
}

}  // namespace synthetic

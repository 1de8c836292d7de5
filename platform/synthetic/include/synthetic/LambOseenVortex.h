#pragma once

#include "synthetic/Flow.h"

namespace synthetic {

// Lamb–Oseen vortex: azimuthal speed v(r) = G / r * (1 - exp(-r^2 / rc^2)) about `centre`.
// Given by its core radius rc and the largest azimuthal speed, which is reached at
// r = 1.12091 rc. Each particle keeps its radius and turns by v(r) / r * t radians, so paths
// are exact at any time step. Positive speed turns from +x towards +y.
class LambOseenVortex : public Flow {
 public:
  LambOseenVortex(Vec2 centre, double core_radius, double peak_speed);

  Vec2 position_after(Vec2 p, double t) const override;
  Vec2 velocity(Vec2 p) const override;
  std::string name() const override;
  std::vector<std::pair<std::string, double>> parameters() const override;
  Box preimage_bounds(const Box& box, double t) const override;

  // Angular speed (radians per frame) at radius r.
  double angular_speed(double r) const;

  // Radius of the largest azimuthal speed divided by the core radius.
  static constexpr double peak_radius_ratio = 1.1209064;

 private:
  Vec2 centre_;
  double core_radius_;
  double peak_speed_;
  double circulation_;  // G above, from the peak speed
};

}  // namespace synthetic

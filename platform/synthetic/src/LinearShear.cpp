/*
 * Moves points along x at a speed proportional to their distance from the line y = y0_: with rate
 * 0.1 and y0 10, y = 30 moves 2 pixels per frame.
 */
#include "synthetic/LinearShear.h"

namespace synthetic {

LinearShear::LinearShear(double rate_per_frame, double y0) : rate_(rate_per_frame), y0_(y0) {}

Vec2 LinearShear::position_after(Vec2 p, double t) const { return {p.x + rate_ * (p.y - y0_) * t, p.y}; }

Vec2 LinearShear::velocity(Vec2 p) const { return {rate_ * (p.y - y0_), 0.0}; }

std::string LinearShear::name() const { return "shear"; }

std::vector<std::pair<std::string, double>> LinearShear::parameters() const {
  return {{"rate_per_frame", rate_}, {"y0", y0_}};
}

}  // namespace synthetic

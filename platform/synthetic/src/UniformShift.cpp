/*
 * Moves every point by the same shift per frame, so velocity ignores its argument: shift (2, -1)
 * takes (5, 5) to (9, 3) after two frames.
 */
#include "synthetic/UniformShift.h"

namespace synthetic {

UniformShift::UniformShift(Vec2 shift_per_frame) : shift_(shift_per_frame) {}

Vec2 UniformShift::position_after(Vec2 p, double t) const { return p + t * shift_; }

Vec2 UniformShift::velocity(Vec2) const { return shift_; }

std::string UniformShift::name() const { return "uniform"; }

std::vector<std::pair<std::string, double>> UniformShift::parameters() const {
  return {{"dx", shift_.x}, {"dy", shift_.y}};
}

}  // namespace synthetic

#pragma once

#include "synthetic/Flow.h"

namespace synthetic {

// Rigid rotation about `centre`; positive angular speed turns clockwise on screen
// (from +x towards +y, y pointing down).
class SolidBodyRotation : public Flow {
 public:
  SolidBodyRotation(Vec2 centre, double radians_per_frame);

  Vec2 position_after(Vec2 p, double t) const override;
  Vec2 velocity(Vec2 p) const override;
  std::string name() const override;
  std::vector<std::pair<std::string, double>> parameters() const override;

 private:
  Vec2 centre_;
  double omega_;
};

}  // namespace synthetic

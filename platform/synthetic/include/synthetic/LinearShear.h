#pragma once

#include "synthetic/Flow.h"

namespace synthetic {

// Simple shear: u = rate * (y - y0), v = 0. Particles keep their row, so paths are exact.
class LinearShear : public Flow {
 public:
  LinearShear(double rate_per_frame, double y0);

  Vec2 position_after(Vec2 p, double t) const override;
  Vec2 velocity(Vec2 p) const override;
  std::string name() const override;
  std::vector<std::pair<std::string, double>> parameters() const override;

 private:
  double rate_;
  double y0_;
};

}  // namespace synthetic

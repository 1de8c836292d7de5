#pragma once

#include "synthetic/Flow.h"

namespace synthetic {

// Every point moves by the same displacement per frame.
class UniformShift : public Flow {
 public:
  explicit UniformShift(Vec2 shift_per_frame);

  Vec2 position_after(Vec2 p, double t) const override;
  Vec2 velocity(Vec2 p) const override;
  std::string name() const override;
  std::vector<std::pair<std::string, double>> parameters() const override;

  Vec2 shift() const { return shift_; }

 private:
  Vec2 shift_;
};

}  // namespace synthetic

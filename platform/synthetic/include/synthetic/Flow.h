#pragma once

#include <string>
#include <utility>
#include <vector>

#include "synthetic/Vec2.h"

namespace synthetic {

// A steady analytic flow whose particle paths are known in closed form. Time is measured in
// frame intervals: a particle at p in frame k is at position_after(p, 1) in frame k + 1.
class Flow {
 public:
  virtual ~Flow() = default;

  // Exact position after time t (t may be negative) of the particle that is at p now.
  virtual Vec2 position_after(Vec2 p, double t) const = 0;

  // Instantaneous velocity at p, pixels per frame.
  virtual Vec2 velocity(Vec2 p) const = 0;

  // Short name used on the command line and in ground-truth files ("uniform", "rotation",
  // "vortex", "shear").
  virtual std::string name() const = 0;

  // The defining parameters, by name, for ground-truth descriptions.
  virtual std::vector<std::pair<std::string, double>> parameters() const = 0;

  // A box holding every point that lies in `box` after time t. The default maps the corners
  // back, which is exact for the affine flows; flows that bend lines override it.
  virtual Box preimage_bounds(const Box& box, double t) const;

  // Exact displacement over t frames of the particle that is at p: where the particle is
  // t frames later minus where it is now. This is the ground truth of a flow estimate that
  // takes the earlier frame as input and the later one as reference.
  Vec2 displacement(Vec2 p, double t = 1.0) const { return position_after(p, t) - p; }
};

}  // namespace synthetic

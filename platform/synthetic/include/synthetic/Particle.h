#pragma once

#include <cstdint>

#include "synthetic/Vec2.h"

namespace synthetic {

// One particle as it appears in one frame.
struct Particle {
  std::uint64_t id = 0;  // the same particle carries the same id in every frame
  Vec2 position;         // exact position in this frame
  Vec2 displacement;     // exact motion from this frame to the next
  bool visible = true;   // false when the particle is out of the light sheet in this frame
};

}  // namespace synthetic

/*
 * Maps the four corners back by t and returns the box around them, which bounds the whole preimage
 * when the flow keeps straight lines straight.
 */
#include "synthetic/Flow.h"

#include <algorithm>

namespace synthetic {

Box Flow::preimage_bounds(const Box& box, double t) const {
  const Vec2 corners[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x0, box.y1}, {box.x1, box.y1}};
  Box out{1e300, 1e300, -1e300, -1e300};
  for (const Vec2& c : corners) {
    const Vec2 p = position_after(c, -t);
    out.x0 = std::min(out.x0, p.x);
    out.y0 = std::min(out.y0, p.y);
    out.x1 = std::max(out.x1, p.x);
    out.y1 = std::max(out.y1, p.y);
  }
  return out;
}

}  // namespace synthetic

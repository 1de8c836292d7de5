/*
 * Renders two frames of a known flow and scores a vector field against that flow's exact
 * displacement. The generator that drew the frames also serves as the truth for measure, which
 * turns each vector's index into a pixel position and gathers the errors of the cells it keeps.
 */
#include "FlowCases.h"

#include <cmath>

// Rendering in the initialiser list relies on generator being declared before both frames.
FlowPair::FlowPair(std::shared_ptr<const synthetic::Flow> flow, uint32_t width, uint32_t height,
                   uint64_t seed)
    : generator(
          std::move(flow),
          [&] {
            synthetic::ParticleParameters p;
            p.diameter = 2.5;
            p.density = 0.05;
            p.noise = 0.01;
            p.seed = seed;
            return p;
          }(),
          width, height),
      first(generator.render(0)),
      second(generator.render(1)) {}

FlowErrors measure(const std::vector<NV_OF_FLOW_VECTOR>& vecs, uint32_t grid_width, uint32_t grid,
                   const synthetic::ParticleImageGenerator& truth, double margin, double row0, double row1,
                   double sign, double row_offset) {
  FlowErrors out;
  double sum = 0.0;
  std::size_t bad = 0;
  // Distance from a cell's first pixel to its centre: 1.5 for a grid of 4, 0 for a grid of 1.
  const double half = 0.5 * (grid - 1.0);
  const double w = truth.width();
  for (std::size_t i = 0; i < vecs.size(); ++i) {
    const double cx = static_cast<double>(i % grid_width) * grid + half;
    const double cy = static_cast<double>(i / grid_width) * grid + half;
    if (cy < row0 || cy >= row1) continue;
    // The position in the generator's frame: shifted for the lower half of a stacked pair.
    const synthetic::Vec2 p{cx, cy - row_offset};
    const synthetic::Vec2 d = truth.displacement(p);
    const synthetic::Vec2 q{cx + sign * d.x, cy + sign * d.y};
    auto inside = [&](synthetic::Vec2 v) {
      return v.x >= margin && v.x <= w - 1 - margin && v.y >= row0 + margin && v.y <= row1 - 1 - margin;
    };
    if (!inside({cx, cy}) || !inside(q)) continue;
    // A raw 112 is 3.5 px; a sign of -1 expects the negated displacement, as in a backward field.
    const double ex = vecs[i].flowx / 32.0 - sign * d.x;
    const double ey = vecs[i].flowy / 32.0 - sign * d.y;
    const double e = std::hypot(ex, ey);
    sum += e * e;
    out.max = std::max(out.max, e);
    if (e > 0.5) ++bad;
    ++out.count;
  }
  // With no cell kept the statistics stay 0, so they mean something only beside a nonzero count.
  if (out.count) {
    out.rms = std::sqrt(sum / out.count);
    out.fraction_over_half_pixel = static_cast<double>(bad) / out.count;
  }
  return out;
}

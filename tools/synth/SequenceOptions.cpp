/*
 * Turns the flow name and its numbers into the matching flow object, filling in a centre or core
 * radius that was not given from the image size.
 */
#include "SequenceOptions.h"

#include <cmath>
#include <stdexcept>

#include "synthetic/LambOseenVortex.h"
#include "synthetic/LinearShear.h"
#include "synthetic/SolidBodyRotation.h"
#include "synthetic/UniformShift.h"

std::shared_ptr<synthetic::Flow> SequenceOptions::make_flow() const {
  // Pixel centres are at integers, so a width of 1024 has its centre at 511.5, not 512.
  const synthetic::Vec2 centre{std::isnan(centre_x) ? 0.5 * (width - 1.0) : centre_x,
                               std::isnan(centre_y) ? 0.5 * (height - 1.0) : centre_y};
  if (flow == "uniform") return std::make_shared<synthetic::UniformShift>(synthetic::Vec2{dx, dy});
  if (flow == "rotation") return std::make_shared<synthetic::SolidBodyRotation>(centre, omega);
  if (flow == "vortex") {
    // For 1024 x 512 the default radius is 64.
    const double rc = core_radius > 0.0 ? core_radius : std::min(width, height) / 8.0;
    return std::make_shared<synthetic::LambOseenVortex>(centre, rc, peak_displacement);
  }
  if (flow == "shear") return std::make_shared<synthetic::LinearShear>(shear_rate, centre.y);
  throw std::invalid_argument("unknown flow " + flow);
}

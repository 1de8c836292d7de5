#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "synthetic/Flow.h"
#include "synthetic/ParticleParameters.h"

// What morvalen-synth is asked to write.
struct SequenceOptions {
  std::string flow = "vortex";
  unsigned width = 1024;
  unsigned height = 1024;
  unsigned frames = 50;
  std::string out;
  std::string format = "png";
  std::string prefix = "frame_";
  unsigned first_number = 0;
  unsigned truth_grid = 4;

  // Flow parameters; centres default to the image centre (NaN = not given).
  double dx = 4.0;
  double dy = 0.0;
  double peak_displacement = 8.0;
  double core_radius = 0.0;  // 0: an eighth of the smaller side
  double omega = 0.01;
  double shear_rate = 0.01;
  double centre_x = std::numeric_limits<double>::quiet_NaN();
  double centre_y = std::numeric_limits<double>::quiet_NaN();

  synthetic::ParticleParameters particles;

  // The flow these options describe; throws std::invalid_argument for an unknown name.
  std::shared_ptr<synthetic::Flow> make_flow() const;
};

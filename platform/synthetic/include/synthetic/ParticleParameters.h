#pragma once

#include <cstdint>

namespace synthetic {

// How the particle images look. Intensities are fractions of the full scale of the chosen
// bit depth (1.0 = 255 for 8-bit, 65535 for 16-bit), so one parameter set serves both.
struct ParticleParameters {
  double diameter = 2.5;     // particle image diameter at 1/e^2 of the peak, pixels
  double density = 0.05;     // particles per pixel visible in each frame
  double peak = 0.8;         // peak of a particle's Gaussian profile
  double background = 0.04;  // uniform background level
  double noise = 0.01;       // standard deviation of additive Gaussian noise
  double pair_loss = 0.0;    // fraction of the particles of one frame missing in the next, [0, 1)
  std::uint64_t seed = 1;    // same seed and parameters give the same images, bit for bit
  unsigned bit_depth = 8;    // 8 or 16
};

}  // namespace synthetic

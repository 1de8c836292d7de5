#pragma once

#include <cstdint>

namespace simcam {

// What a simulated camera streams: 8-bit particle images of a Lamb-Oseen vortex centred in the
// frame, rendered fresh for every frame.
struct StreamSettings {
  unsigned width = 640;
  unsigned height = 480;
  double frame_rate = 20.0;   // frames per second; 0 streams nothing
  std::uint64_t seed = 1;     // particle seeding; cameras differ by seed
  double peak_displacement = 3.0;  // largest displacement between frames, pixels
};

}  // namespace simcam

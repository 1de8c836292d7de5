#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "synthetic/Flow.h"
#include "synthetic/Particle.h"
#include "synthetic/ParticleParameters.h"

namespace synthetic {

// Renders frame k of a particle-image sequence moved by a steady analytic flow.
//
// Particles are seeded uniformly at random in the frame-0 (Lagrangian) coordinates, cell by
// cell from the seed, and frame k shows each one at flow.position_after(p0, k): positions are
// advected exactly, never warped, so every particle's displacement between frames is known.
// Frames may be rendered in any order and from any thread; the result depends only on the
// parameters and k. Each particle is integrated over the pixel area (error-function profile),
// so sub-pixel positions are represented faithfully.
class ParticleImageGenerator {
 public:
  // Throws std::invalid_argument for a zero size, a bit depth other than 8 or 16, a
  // non-positive diameter, a negative density or noise, or a pair loss outside [0, 1).
  ParticleImageGenerator(std::shared_ptr<const Flow> flow, ParticleParameters parameters, unsigned width,
                         unsigned height);

  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  const ParticleParameters& parameters() const { return parameters_; }
  const Flow& flow() const { return *flow_; }

  // Bytes per pixel of the rendered images: 1 or 2.
  std::size_t bytes_per_pixel() const { return parameters_.bit_depth == 16 ? 2 : 1; }

  // Writes frame k into dst: height rows of width pixels (uint8_t or uint16_t, host byte
  // order), row r starting at dst + r * pitch_bytes. Bytes between the end of a row and the
  // next row are left alone. Throws std::invalid_argument when the pitch is too small.
  void render(std::uint64_t k, void* dst, std::size_t pitch_bytes) const;

  // Convenience: frame k as a dense buffer (pitch = width * bytes_per_pixel()).
  std::vector<std::uint8_t> render(std::uint64_t k) const;

  // Every particle whose image can touch frame k (visible or not), with its exact position in
  // frame k and its exact displacement to frame k + 1, ordered by id.
  std::vector<Particle> particles(std::uint64_t k) const;

  // Exact displacement from frame k to frame k + 1 at any point (the flow is steady, so k
  // does not matter; kept for symmetry with particles()).
  Vec2 displacement(Vec2 p) const { return flow_->displacement(p, 1.0); }

 private:
  std::vector<Particle> particles(std::uint64_t k, bool with_displacement) const;
  void particles_in(std::uint64_t k, Box region, bool with_displacement, std::vector<Particle>& out) const;

  std::shared_ptr<const Flow> flow_;
  ParticleParameters parameters_;
  unsigned width_;
  unsigned height_;
};

}  // namespace synthetic

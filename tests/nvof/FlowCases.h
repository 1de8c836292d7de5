#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nvOpticalFlowCommon.h"
#include "synthetic/Flow.h"
#include "synthetic/ParticleImageGenerator.h"

// Frames 0 and 1 of a particle sequence moved by `flow` (diameter 2.5 px, 0.05 per pixel,
// light noise), with the error statistics of a flow field against its exact displacement.
struct FlowPair {
  FlowPair(std::shared_ptr<const synthetic::Flow> flow, uint32_t width, uint32_t height, uint64_t seed = 7);

  synthetic::ParticleImageGenerator generator;
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
};

struct FlowErrors {
  double rms = 0.0;
  double max = 0.0;
  double fraction_over_half_pixel = 0.0;
  std::size_t count = 0;
};

// Errors of raw vectors (32 = one pixel) on a grid of cell size `grid`, over the cells whose
// centre and whose displaced centre both lie at least `margin` pixels inside the frame area
// [0, width) x [row0, row1).
FlowErrors measure(const std::vector<NV_OF_FLOW_VECTOR>& vecs, uint32_t grid_width, uint32_t grid,
                   const synthetic::ParticleImageGenerator& truth, double margin, double row0, double row1,
                   double sign = 1.0, double row_offset = 0.0);

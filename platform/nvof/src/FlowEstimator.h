#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "nvOpticalFlowCommon.h"

// Internals of the optical-flow library, kept apart from the program's own names.
namespace nvof_host {

// Dense optical flow on the CPU for 8-bit grey frames, one vector per output grid cell.
//
// Coarse to fine over an image pyramid: at the coarsest level an exhaustive integer search per
// patch, at each finer level a small integer search around the prediction from the level
// above, then inverse-compositional Lucas–Kanade refinement of a translation per patch with
// cubic B-spline sub-pixel sampling of the reference frame; outliers are replaced by the median of
// their neighbours between levels. At the finest level there is one patch per output cell,
// centred on it, and the field is smoothed lightly (3 x 3 binomial) at the end. All parallel
// work runs on the process-wide worker pool, and the result does not depend on how the work
// is spread. Calls on one estimator are serialised.
class FlowEstimator {
 public:
  FlowEstimator(uint32_t width, uint32_t height, uint32_t grid, NV_OF_PERF_LEVEL level);
  ~FlowEstimator();
  FlowEstimator(const FlowEstimator&) = delete;
  FlowEstimator& operator=(const FlowEstimator&) = delete;

  // Flow from `input` towards `reference`: for each cell the displacement d with
  // input(p) ~ reference(p + d), written as fixed point (32 = one pixel, rounded to nearest,
  // saturated) into rows of ceil(width / grid) vectors at output_pitch bytes.
  void estimate(const uint8_t* input, std::size_t input_pitch, const uint8_t* reference,
                std::size_t reference_pitch, NV_OF_FLOW_VECTOR* output, std::size_t output_pitch);

  // The same field in pixels, cells row by row (x then y per cell), before quantisation.
  void estimate_pixels(const uint8_t* input, std::size_t input_pitch, const uint8_t* reference,
                       std::size_t reference_pitch, std::vector<float>& flow);

  // Instruction sets the passes are compiled for. An estimator starts with the best one the
  // processor has; the two differ only in rounding (fused multiply-adds), each deterministic.
  enum class Isa { generic, avx2 };
  static bool supported(Isa isa);
  Isa isa() const { return isa_; }
  // Throws std::invalid_argument when the processor lacks it.
  void use_isa(Isa isa);

  uint32_t grid_width() const { return grid_width_; }
  uint32_t grid_height() const { return grid_height_; }

  // Fixed-point value of a displacement in pixels: round(32 d), saturated to int16.
  static int16_t to_fixed_point(double pixels);

 private:
  struct Workspace;

  // The field of the finest level into the workspace; the caller holds mutex_.
  void compute(const uint8_t* input, std::size_t input_pitch, const uint8_t* reference,
               std::size_t reference_pitch);

  uint32_t width_;
  uint32_t height_;
  uint32_t grid_;
  uint32_t grid_width_;
  uint32_t grid_height_;
  NV_OF_PERF_LEVEL level_;
  Isa isa_;
  std::unique_ptr<Workspace> workspace_;
  std::mutex mutex_;  // one estimate at a time: they share the workspace
};

}  // namespace nvof_host

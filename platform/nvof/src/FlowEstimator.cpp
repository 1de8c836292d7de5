#include "FlowEstimator.h"

#include <algorithm>
#include <cmath>

struct FlowEstimator::Workspace {};

FlowEstimator::FlowEstimator(uint32_t width, uint32_t height, uint32_t grid, NV_OF_PERF_LEVEL level)
    : width_(width), height_(height), grid_(grid), grid_width_((width + grid - 1) / grid),
      grid_height_((height + grid - 1) / grid), level_(level), workspace_(std::make_unique<Workspace>()) {}

FlowEstimator::~FlowEstimator() = default;

int16_t FlowEstimator::to_fixed_point(double pixels) {
  const double v = std::round(pixels * 32.0);
  return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

void FlowEstimator::estimate_pixels(const uint8_t*, std::size_t, const uint8_t*, std::size_t, std::vector<float>& flow) {
  flow.assign(static_cast<std::size_t>(grid_width_) * grid_height_ * 2, 0.0f);
}

void FlowEstimator::estimate(const uint8_t* input, std::size_t input_pitch, const uint8_t* reference,
                             std::size_t reference_pitch, NV_OF_FLOW_VECTOR* output, std::size_t output_pitch) {
  std::vector<float> flow;
  estimate_pixels(input, input_pitch, reference, reference_pitch, flow);
  for (uint32_t y = 0; y < grid_height_; ++y) {
    auto* row = reinterpret_cast<NV_OF_FLOW_VECTOR*>(reinterpret_cast<uint8_t*>(output) + y * output_pitch);
    for (uint32_t x = 0; x < grid_width_; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * grid_width_ + x) * 2;
      row[x].flowx = to_fixed_point(flow[i]);
      row[x].flowy = to_fixed_point(flow[i + 1]);
    }
  }
}

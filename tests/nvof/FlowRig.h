#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "NvOFCuda.h"

// One optical-flow instance with one input, one reference and one output buffer, driven
// through the interface classes exactly as the engine drives them.
class FlowRig {
 public:
  FlowRig(uint32_t width, uint32_t height, uint32_t grid, NV_OF_PERF_LEVEL level = NV_OF_PERF_LEVEL_MEDIUM);

  NvOF& nvof() { return *nvof_; }
  NvOFBufferCudaDevicePtr& input() { return *input_; }
  NvOFBufferCudaDevicePtr& reference() { return *reference_; }
  NvOFBufferCudaDevicePtr& output() { return *output_; }
  uint32_t grid_width() const { return output_->getWidth(); }
  uint32_t grid_height() const { return output_->getHeight(); }

  // Uploads both frames (dense rows), runs Execute and returns the output as dense rows.
  std::vector<NV_OF_FLOW_VECTOR> run(const std::vector<uint8_t>& input_frame,
                                     const std::vector<uint8_t>& reference_frame);

 private:
  static std::unique_ptr<NvOFBufferCudaDevicePtr> take(std::vector<NvOFBufferObj> buffers);

  NvOFObj nvof_;
  std::unique_ptr<NvOFBufferCudaDevicePtr> input_;
  std::unique_ptr<NvOFBufferCudaDevicePtr> reference_;
  std::unique_ptr<NvOFBufferCudaDevicePtr> output_;
};

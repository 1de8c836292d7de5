#pragma once

#include <cuda.h>

#include <memory>
#include <mutex>
#include <string>

#include "FlowEstimator.h"
#include "nvOpticalFlowCuda.h"

// Internals of the optical-flow library, kept apart from the program's own names.
namespace nvof_host {

// The object behind an NvOFHandle: validates every request as the library does, keeps the
// text of the last failure, and runs the estimator for Execute.
class OpticalFlowInstance {
 public:
  explicit OpticalFlowInstance(CUcontext context);

  NV_OF_STATUS set_streams(CUstream input, CUstream output);
  NV_OF_STATUS get_caps(NV_OF_CAPS param, uint32_t* values, uint32_t* size);
  NV_OF_STATUS init(const NV_OF_INIT_PARAMS* params);
  NV_OF_STATUS create_buffer(const NV_OF_BUFFER_DESCRIPTOR* desc, NV_OF_CUDA_BUFFER_TYPE type,
                             NvOFGPUBufferHandle* buffer);
  NV_OF_STATUS execute(const NV_OF_EXECUTE_INPUT_PARAMS* in, NV_OF_EXECUTE_OUTPUT_PARAMS* out);
  std::string last_error() const;

  // Frame sizes the library accepts.
  static constexpr uint32_t min_size = 32;
  static constexpr uint32_t max_size = 8192;

 private:
  NV_OF_STATUS fail(NV_OF_STATUS status, std::string text);
  NV_OF_STATUS check_buffer(NvOFGPUBufferHandle handle, NV_OF_BUFFER_USAGE usage, const char* role);

  CUcontext context_;
  CUstream input_stream_ = nullptr;
  CUstream output_stream_ = nullptr;
  bool initialised_ = false;
  NV_OF_INIT_PARAMS params_{};
  uint32_t grid_width_ = 0;
  uint32_t grid_height_ = 0;
  std::shared_ptr<FlowEstimator> estimator_;  // shared with runs still queued on the output stream
  mutable std::mutex mutex_;                  // one request at a time per instance; guards last_error_ too
  std::string last_error_;
};

}  // namespace nvof_host

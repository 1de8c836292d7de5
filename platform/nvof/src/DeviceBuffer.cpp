/*
 * Allocates and frees the linear device memory behind a buffer handle, each time with the buffer's
 * own context current.
 */
#include "DeviceBuffer.h"

#include <cuda_runtime_api.h>

#include <stdexcept>
#include <string>

#include "ContextScope.h"

namespace nvof_host {

DeviceBuffer::DeviceBuffer(const OpticalFlowInstance* owner, CUcontext context,
                           const NV_OF_BUFFER_DESCRIPTOR& desc, std::size_t element_size)
    : owner_(owner), context_(context), desc_(desc), element_size_(element_size) {
  const std::size_t row = static_cast<std::size_t>(desc.width) * element_size;
  // Rounds down and adds one whole unit, so a 640-byte row gets 768 bytes and a row of exactly
  // 1024 gets 1280.
  stride_ = (row / row_alignment + 1) * row_alignment;
  ContextScope scope(context_);
  const cudaError_t err = cudaMalloc(&data_, stride_ * desc.height);
  if (err != cudaSuccess) {
    data_ = nullptr;
    throw std::runtime_error(std::string("cudaMalloc failed: ") + cudaGetErrorName(err));
  }
}

DeviceBuffer::~DeviceBuffer() {
  ContextScope scope(context_);
  cudaFree(data_);
}

}  // namespace nvof_host

#pragma once

#include <cuda.h>

#include <cstddef>

#include "nvOpticalFlowCommon.h"

// Internals of the optical-flow library, kept apart from the program's own names.
namespace nvof_host {

class OpticalFlowInstance;

// A buffer handed out by the library: linear device memory with a padded row stride.
class DeviceBuffer {
 public:
  // Allocates height rows of `stride` bytes on the context; throws std::runtime_error when the
  // allocation fails.
  DeviceBuffer(const OpticalFlowInstance* owner, CUcontext context, const NV_OF_BUFFER_DESCRIPTOR& desc,
               std::size_t element_size);
  ~DeviceBuffer();
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;

  // Rows are padded to a multiple of this many bytes, and always by at least one byte, so
  // that no reader gets away with assuming dense rows.
  static constexpr std::size_t row_alignment = 256;

  const OpticalFlowInstance* owner() const { return owner_; }
  const NV_OF_BUFFER_DESCRIPTOR& descriptor() const { return desc_; }
  std::size_t element_size() const { return element_size_; }
  std::size_t stride() const { return stride_; }
  void* data() const { return data_; }

 private:
  const OpticalFlowInstance* owner_;
  CUcontext context_;
  NV_OF_BUFFER_DESCRIPTOR desc_;
  std::size_t element_size_;
  std::size_t stride_;
  void* data_ = nullptr;
};

}  // namespace nvof_host

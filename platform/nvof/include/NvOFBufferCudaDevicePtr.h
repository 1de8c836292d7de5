#pragma once

#include <memory>

#include "NvOFBuffer.h"
#include "NvOFCudaAPI.h"

// A library buffer held in CUDA linear device memory with a padded row stride.
class NvOFBufferCudaDevicePtr : public NvOFBuffer {
 public:
  NvOFBufferCudaDevicePtr(std::shared_ptr<NvOFCudaAPI> ofAPI, const NV_OF_BUFFER_DESCRIPTOR& desc,
                          uint32_t elementSize);
  ~NvOFBufferCudaDevicePtr() override;

  CUdeviceptr getCudaDevicePtr() const { return m_devPtr; }
  NV_OF_CUDA_BUFFER_STRIDE_INFO getStrideInfo() const { return m_strideInfo; }

  void UploadData(const void* pData) override;
  void DownloadData(void* pData) override;

 private:
  std::shared_ptr<NvOFCudaAPI> m_ofAPI;
  CUdeviceptr m_devPtr = 0;
  NV_OF_CUDA_BUFFER_STRIDE_INFO m_strideInfo{};
};

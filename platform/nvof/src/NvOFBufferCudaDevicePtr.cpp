/*
 * Owns one linear device buffer of the optical-flow library and copies its whole content to or
 * from tightly packed host memory.
 */
#include "NvOFBufferCudaDevicePtr.h"

#include <cuda_runtime_api.h>

#include <string>

#include "ContextScope.h"
#include "NvOFException.h"

// The shared API object keeps the library handle open until the last buffer is gone, since the
// destructor still calls through it.
NvOFBufferCudaDevicePtr::NvOFBufferCudaDevicePtr(std::shared_ptr<NvOFCudaAPI> ofAPI,
                                                 const NV_OF_BUFFER_DESCRIPTOR& desc, uint32_t elementSize)
    : NvOFBuffer(desc, elementSize), m_ofAPI(std::move(ofAPI)) {
  auto* api = m_ofAPI->GetAPI();
  m_ofAPI->CheckStatus(api->nvOFCreateGPUBufferCuda(m_ofAPI->GetHandle(), &desc,
                                                    NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR, &m_hGPUBuffer),
                       "nvOFCreateGPUBufferCuda", __FILE__, __LINE__);
  m_devPtr = api->nvOFGPUBufferGetCUdeviceptr(m_hGPUBuffer);
  const NV_OF_STATUS status = api->nvOFGPUBufferGetStrideInfo(m_hGPUBuffer, &m_strideInfo);
  if (status != NV_OF_SUCCESS) {
    // The destructor does not run for a constructor that throws, so the buffer is released here
    // before CheckStatus raises the error.
    api->nvOFDestroyGPUBufferCuda(m_hGPUBuffer);
    m_ofAPI->CheckStatus(status, "nvOFGPUBufferGetStrideInfo", __FILE__, __LINE__);
  }
}

NvOFBufferCudaDevicePtr::~NvOFBufferCudaDevicePtr() {
  m_ofAPI->GetAPI()->nvOFDestroyGPUBufferCuda(m_hGPUBuffer);
}

void NvOFBufferCudaDevicePtr::UploadData(const void* pData) {
  nvof_host::ContextScope scope(m_ofAPI->GetCudaContext());
  // Host rows are dense while device rows are padded, hence two pitches: 1920 one-byte pixels take
  // 1920 bytes per row in pData but 2048 with the padding of DeviceBuffer.
  const size_t row = static_cast<size_t>(getWidth()) * getElementSize();
  const cudaError_t err =
      cudaMemcpy2D(reinterpret_cast<void*>(m_devPtr), m_strideInfo.strideInfo[0].strideXInBytes, pData, row,
                   row, getHeight(), cudaMemcpyHostToDevice);
  if (err != cudaSuccess)
    NVOF_THROW_ERROR(std::string("upload failed: ") + cudaGetErrorName(err), NV_OF_ERR_GENERIC);
}

void NvOFBufferCudaDevicePtr::DownloadData(void* pData) {
  nvof_host::ContextScope scope(m_ofAPI->GetCudaContext());
  const size_t row = static_cast<size_t>(getWidth()) * getElementSize();
  // pData needs room for row times getHeight() bytes; the padding of the device rows is not
  // copied.
  const cudaError_t err =
      cudaMemcpy2D(pData, row, reinterpret_cast<const void*>(m_devPtr),
                   m_strideInfo.strideInfo[0].strideXInBytes, row, getHeight(), cudaMemcpyDeviceToHost);
  if (err != cudaSuccess)
    NVOF_THROW_ERROR(std::string("download failed: ") + cudaGetErrorName(err), NV_OF_ERR_GENERIC);
}

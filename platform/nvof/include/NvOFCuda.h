#pragma once

#include <memory>
#include <vector>

#include "NvOF.h"
#include "NvOFBufferCudaDevicePtr.h"
#include "NvOFCudaAPI.h"

// The optical-flow instance of the CUDA flavour.
class NvOFCuda : public NvOF {
 public:
  // An instance for frames of nWidth x nHeight on cuContext. The library waits for work queued
  // on inputStream before it reads the input buffers and signals its results on outputStream.
  static NvOFObj Create(CUcontext cuContext, uint32_t nWidth, uint32_t nHeight, NV_OF_BUFFER_FORMAT eInBufFmt,
                        NV_OF_CUDA_BUFFER_TYPE eInBufType, NV_OF_CUDA_BUFFER_TYPE eOutBufType,
                        NV_OF_MODE eMode, NV_OF_PERF_LEVEL preset, CUstream inputStream = nullptr,
                        CUstream outputStream = nullptr);

  ~NvOFCuda() override = default;

 private:
  NvOFCuda(CUcontext cuContext, uint32_t nWidth, uint32_t nHeight, NV_OF_BUFFER_FORMAT eInBufFmt,
           NV_OF_CUDA_BUFFER_TYPE eInBufType, NV_OF_CUDA_BUFFER_TYPE eOutBufType, NV_OF_MODE eMode,
           NV_OF_PERF_LEVEL preset, CUstream inputStream, CUstream outputStream);

  void DoGetOutputGridSizes(uint32_t* vals, uint32_t* size) override;
  void DoInit(const NV_OF_INIT_PARAMS& initParams) override;
  void DoExecute(const NV_OF_EXECUTE_INPUT_PARAMS& executeInParams,
                 NV_OF_EXECUTE_OUTPUT_PARAMS& executeOutParams) override;
  std::vector<NvOFBufferObj> DoAllocBuffers(NV_OF_BUFFER_DESCRIPTOR ofBufferDesc, uint32_t elementSize,
                                            uint32_t numBuffers) override;

  std::shared_ptr<NvOFCudaAPI> m_ofAPI;
  NV_OF_CUDA_BUFFER_TYPE m_eInBufType;
  NV_OF_CUDA_BUFFER_TYPE m_eOutBufType;
};

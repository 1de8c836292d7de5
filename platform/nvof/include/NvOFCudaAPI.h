#pragma once

#include "nvOpticalFlowCuda.h"

// Owns one optical-flow handle of the CUDA flavour: obtains the library's function table,
// creates the handle on a context and binds the input and output streams to it.
class NvOFCudaAPI {
 public:
  NvOFCudaAPI(CUcontext cuContext, CUstream inputStream = nullptr, CUstream outputStream = nullptr);
  ~NvOFCudaAPI();
  NvOFCudaAPI(const NvOFCudaAPI&) = delete;
  NvOFCudaAPI& operator=(const NvOFCudaAPI&) = delete;

  NV_OF_CUDA_API_FUNCTION_LIST* GetAPI() { return &m_ofAPI; }
  NvOFHandle GetHandle() const { return m_hOF; }
  CUcontext GetCudaContext() const { return m_cuContext; }
  // The input stream for input buffers, the output stream for every other use.
  CUstream GetCudaStream(NV_OF_BUFFER_USAGE usage) const;

  // Throws NvOFException naming the call and carrying the library's text of the failure.
  void CheckStatus(NV_OF_STATUS status, const char* call, const char* file, int line) const;

 private:
  CUcontext m_cuContext;
  CUstream m_inputStream;
  CUstream m_outputStream;
  NvOFHandle m_hOF = nullptr;
  NV_OF_CUDA_API_FUNCTION_LIST m_ofAPI{};
};

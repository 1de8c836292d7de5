/*
 * Opens the library for one CUDA context, keeps its function table and handle, and closes the
 * handle on destruction.
 */
#include "NvOFCudaAPI.h"

#include <string>

#include "NvOF.h"

NvOFCudaAPI::NvOFCudaAPI(CUcontext cuContext, CUstream inputStream, CUstream outputStream)
    : m_cuContext(cuContext), m_inputStream(inputStream), m_outputStream(outputStream) {
  NVOF_API_CALL(NvOFAPICreateInstanceCuda(NV_OF_API_VERSION, &m_ofAPI));
  NVOF_API_CALL(m_ofAPI.nvCreateOpticalFlowCuda(m_cuContext, &m_hOF));
  const NV_OF_STATUS status = m_ofAPI.nvOFSetIOCudaStreams(m_hOF, m_inputStream, m_outputStream);
  if (status != NV_OF_SUCCESS) {
    // The destructor does not run when the constructor throws, so the handle is closed here.
    m_ofAPI.nvOFDestroy(m_hOF);
    NVOF_THROW_ERROR("nvOFSetIOCudaStreams failed", status);
  }
}

NvOFCudaAPI::~NvOFCudaAPI() {
  if (m_hOF) m_ofAPI.nvOFDestroy(m_hOF);
}

CUstream NvOFCudaAPI::GetCudaStream(NV_OF_BUFFER_USAGE usage) const {
  // Usages other than input, hints included, get the output stream.
  return usage == NV_OF_BUFFER_USAGE_INPUT ? m_inputStream : m_outputStream;
}

void NvOFCudaAPI::CheckStatus(NV_OF_STATUS status, const char* call, const char* file, int line) const {
  if (status == NV_OF_SUCCESS) return;
  char text[512] = {};
  uint32_t size = sizeof(text);
  // Without a handle or a readable message, the exception reports the status alone.
  if (!m_hOF || m_ofAPI.nvOFGetLastError(m_hOF, text, &size) != NV_OF_SUCCESS) text[0] = '\0';
  throw NvOFException::makeNvOFException(text, status, call, file, line);
}

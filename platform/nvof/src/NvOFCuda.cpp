/*
 * Implements the Do methods of NvOF on top of the CUDA function table. One NvOFCudaAPI object
 * holds the library handle and is shared with each buffer created here, so the handle stays open
 * until the instance and its buffers are all gone. Library calls pass their status through
 * CheckStatus, which turns a failure into an exception.
 */
#include "NvOFCuda.h"

NvOFObj NvOFCuda::Create(CUcontext cuContext, uint32_t nWidth, uint32_t nHeight,
                         NV_OF_BUFFER_FORMAT eInBufFmt, NV_OF_CUDA_BUFFER_TYPE eInBufType,
                         NV_OF_CUDA_BUFFER_TYPE eOutBufType, NV_OF_MODE eMode, NV_OF_PERF_LEVEL preset,
                         CUstream inputStream, CUstream outputStream) {
  return NvOFObj(new NvOFCuda(cuContext, nWidth, nHeight, eInBufFmt, eInBufType, eOutBufType, eMode, preset,
                              inputStream, outputStream));
}

// The library is opened in the initialiser list, before the buffer types are checked; if the check
// throws, the finished m_ofAPI member is destroyed and closes the handle again.
NvOFCuda::NvOFCuda(CUcontext cuContext, uint32_t nWidth, uint32_t nHeight, NV_OF_BUFFER_FORMAT eInBufFmt,
                   NV_OF_CUDA_BUFFER_TYPE eInBufType, NV_OF_CUDA_BUFFER_TYPE eOutBufType, NV_OF_MODE eMode,
                   NV_OF_PERF_LEVEL preset, CUstream inputStream, CUstream outputStream)
    : NvOF(nWidth, nHeight, eInBufFmt, eMode, preset),
      m_ofAPI(std::make_shared<NvOFCudaAPI>(cuContext, inputStream, outputStream)),
      m_eInBufType(eInBufType),
      m_eOutBufType(eOutBufType) {
  // Only linear device memory is offered; CUDA arrays are not.
  for (NV_OF_CUDA_BUFFER_TYPE type : {eInBufType, eOutBufType}) {
    if (type != NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR)
      NVOF_THROW_ERROR("unsupported CUDA buffer type " + std::to_string(static_cast<int>(type)),
                       NV_OF_ERR_UNSUPPORTED_FEATURE);
  }
}

// Follows the convention of nvOFGetCaps: with vals null only the count comes back in size,
// otherwise size holds the room in vals on entry.
void NvOFCuda::DoGetOutputGridSizes(uint32_t* vals, uint32_t* size) {
  m_ofAPI->CheckStatus(m_ofAPI->GetAPI()->nvOFGetCaps(m_ofAPI->GetHandle(),
                                                      NV_OF_CAPS_SUPPORTED_OUTPUT_GRID_SIZES, vals, size),
                       "nvOFGetCaps", __FILE__, __LINE__);
}

void NvOFCuda::DoInit(const NV_OF_INIT_PARAMS& initParams) {
  m_ofAPI->CheckStatus(m_ofAPI->GetAPI()->nvOFInit(m_ofAPI->GetHandle(), &initParams), "nvOFInit", __FILE__,
                       __LINE__);
}

void NvOFCuda::DoExecute(const NV_OF_EXECUTE_INPUT_PARAMS& executeInParams,
                         NV_OF_EXECUTE_OUTPUT_PARAMS& executeOutParams) {
  m_ofAPI->CheckStatus(
      m_ofAPI->GetAPI()->nvOFExecute(m_ofAPI->GetHandle(), &executeInParams, &executeOutParams),
      "nvOFExecute", __FILE__, __LINE__);
}

std::vector<NvOFBufferObj> NvOFCuda::DoAllocBuffers(NV_OF_BUFFER_DESCRIPTOR ofBufferDesc,
                                                    uint32_t elementSize, uint32_t numBuffers) {
  std::vector<NvOFBufferObj> buffers;
  // With the space reserved, emplace_back does not have to grow the vector after new has returned,
  // when a failed growth would lose the fresh buffer.
  buffers.reserve(numBuffers);
  for (uint32_t i = 0; i < numBuffers; ++i)
    buffers.emplace_back(new NvOFBufferCudaDevicePtr(m_ofAPI, ofBufferDesc, elementSize));
  return buffers;
}

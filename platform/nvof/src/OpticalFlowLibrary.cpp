// The C entry points of the optical-flow library, handed out as one function table. Each
// forwards to the OpticalFlowInstance or DeviceBuffer behind the opaque handle.

#include <cstring>
#include <new>

#include "DeviceBuffer.h"
#include "OpticalFlowInstance.h"
#include "nvOpticalFlowCuda.h"

namespace {

using nvof_host::DeviceBuffer;
using nvof_host::OpticalFlowInstance;

// The handle is the object's own address, as create_optical_flow stores it, so the cast merely
// reverses that; callers check for null first.
OpticalFlowInstance* instance(NvOFHandle handle) { return reinterpret_cast<OpticalFlowInstance*>(handle); }
DeviceBuffer* buffer(NvOFGPUBufferHandle handle) { return reinterpret_cast<DeviceBuffer*>(handle); }

NV_OF_STATUS NVOFAPI create_optical_flow(CUcontext context, NvOFHandle* handle) {
  if (!handle) return NV_OF_ERR_INVALID_PTR;
  if (!context) return NV_OF_ERR_DEVICE_DOES_NOT_EXIST;
  auto* created = new (std::nothrow) OpticalFlowInstance(context);
  // The nothrow form turns a failed allocation into null, reported here as a status; on each error
  // path *handle keeps its previous value. The caller owns the instance until it passes the handle
  // to destroy.
  if (!created) return NV_OF_ERR_OUT_OF_MEMORY;
  *handle = reinterpret_cast<NvOFHandle>(created);
  return NV_OF_SUCCESS;
}

NV_OF_STATUS NVOFAPI set_io_streams(NvOFHandle handle, CUstream input, CUstream output) {
  if (!handle) return NV_OF_ERR_INVALID_PTR;
  return instance(handle)->set_streams(input, output);
}

NV_OF_STATUS NVOFAPI get_caps(NvOFHandle handle, NV_OF_CAPS param, uint32_t* values, uint32_t* size) {
  if (!handle) return NV_OF_ERR_INVALID_PTR;
  return instance(handle)->get_caps(param, values, size);
}

NV_OF_STATUS NVOFAPI init(NvOFHandle handle, const NV_OF_INIT_PARAMS* params) {
  if (!handle) return NV_OF_ERR_INVALID_PTR;
  return instance(handle)->init(params);
}

NV_OF_STATUS NVOFAPI create_gpu_buffer(NvOFHandle handle, const NV_OF_BUFFER_DESCRIPTOR* desc,
                                       NV_OF_CUDA_BUFFER_TYPE type, NvOFGPUBufferHandle* result) {
  if (!handle) return NV_OF_ERR_INVALID_PTR;
  return instance(handle)->create_buffer(desc, type, result);
}

// Returns null whatever the handle; buffer_device_ptr is the call that gives access to a buffer's
// memory.
CUarray NVOFAPI buffer_cuarray(NvOFGPUBufferHandle) { return nullptr; }

CUdeviceptr NVOFAPI buffer_device_ptr(NvOFGPUBufferHandle handle) {
  return handle ? reinterpret_cast<CUdeviceptr>(buffer(handle)->data()) : 0;
}

NV_OF_STATUS NVOFAPI buffer_stride_info(NvOFGPUBufferHandle handle, NV_OF_CUDA_BUFFER_STRIDE_INFO* info) {
  if (!handle || !info) return NV_OF_ERR_INVALID_PTR;
  *info = {};
  // Just plane 0 is described and the rest stays zeroed. The Y stride is the descriptor's height,
  // so it counts rows, while the X stride is the length of one row.
  info->numPlanes = 1;
  info->strideInfo[0].strideXInBytes = static_cast<uint32_t>(buffer(handle)->stride());
  info->strideInfo[0].strideYInBytes = buffer(handle)->descriptor().height;
  return NV_OF_SUCCESS;
}

NV_OF_STATUS NVOFAPI execute(NvOFHandle handle, const NV_OF_EXECUTE_INPUT_PARAMS* in,
                             NV_OF_EXECUTE_OUTPUT_PARAMS* out) {
  if (!handle) return NV_OF_ERR_INVALID_PTR;
  return instance(handle)->execute(in, out);
}

// Needs no instance handle, and the instance is not told. The handle dangles afterwards and must
// not be passed to any entry again.
NV_OF_STATUS NVOFAPI destroy_gpu_buffer(NvOFGPUBufferHandle handle) {
  if (!handle) return NV_OF_ERR_INVALID_PTR;
  delete buffer(handle);
  return NV_OF_SUCCESS;
}

NV_OF_STATUS NVOFAPI destroy(NvOFHandle handle) {
  if (!handle) return NV_OF_ERR_INVALID_PTR;
  // This drops the instance's reference to the estimator; runs still queued on the output stream
  // share it and keep it alive.
  delete instance(handle);
  return NV_OF_SUCCESS;
}

NV_OF_STATUS NVOFAPI get_last_error(NvOFHandle handle, char text[], uint32_t* size) {
  if (!handle || !text || !size) return NV_OF_ERR_INVALID_PTR;
  if (*size == 0) return NV_OF_ERR_INVALID_PARAM;
  const std::string message = instance(handle)->last_error();
  // One byte is reserved for the terminator, and the zero check above keeps *size - 1 from
  // wrapping. A 10-character message with *size 4 copies 3 characters and reports 4; with *size 64
  // it copies all 10 and reports 11.
  const std::size_t n = std::min<std::size_t>(message.size(), *size - 1);
  std::memcpy(text, message.data(), n);
  text[n] = '\0';
  *size = static_cast<uint32_t>(n + 1);
  return NV_OF_SUCCESS;
}

}  // namespace

// apiVer holds the minor version in its low four bits and the major version above them: 0x52 reads
// as major 5, minor 2. A rejected version leaves the table untouched.
extern "C" NV_OF_STATUS NVOFAPI NvOFAPICreateInstanceCuda(uint32_t apiVer,
                                                          NV_OF_CUDA_API_FUNCTION_LIST* functionList) {
  if (!functionList) return NV_OF_ERR_INVALID_PTR;
  // Same major version, minor version not newer than ours.
  if ((apiVer >> 4) != NV_OF_API_MAJOR_VERSION || (apiVer & 0xf) > NV_OF_API_MINOR_VERSION)
    return NV_OF_ERR_INVALID_VERSION;
  // The table is not cleared first, so a member not assigned below keeps whatever the caller had
  // in it.
  functionList->nvCreateOpticalFlowCuda = create_optical_flow;
  functionList->nvOFInit = init;
  functionList->nvOFCreateGPUBufferCuda = create_gpu_buffer;
  functionList->nvOFGPUBufferGetCUarray = buffer_cuarray;
  functionList->nvOFGPUBufferGetCUdeviceptr = buffer_device_ptr;
  functionList->nvOFGPUBufferGetStrideInfo = buffer_stride_info;
  functionList->nvOFSetIOCudaStreams = set_io_streams;
  functionList->nvOFGetCaps = get_caps;
  functionList->nvOFExecute = execute;
  functionList->nvOFDestroyGPUBufferCuda = destroy_gpu_buffer;
  functionList->nvOFDestroy = destroy;
  functionList->nvOFGetLastError = get_last_error;
  return NV_OF_SUCCESS;
}

#pragma once

// The CUDA flavour of the optical-flow library: buffers are CUDA device memory and the work is
// ordered by CUDA streams. The library hands out its entry points as one function table.

#include <cuda.h>

#include "nvOpticalFlowCommon.h"

// Driver types the buffers are expressed in, declared as the driver declares them (repeating
// an identical typedef is harmless when cuda.h has them too).
typedef unsigned long long CUdeviceptr;
typedef struct CUarray_st* CUarray;

#ifdef __cplusplus
extern "C" {
#endif

typedef enum _NV_OF_CUDA_BUFFER_TYPE {
  NV_OF_CUDA_BUFFER_TYPE_UNDEFINED = 0,
  NV_OF_CUDA_BUFFER_TYPE_CUARRAY = 1,
  NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR = 2,
  NV_OF_CUDA_BUFFER_TYPE_MAX,
} NV_OF_CUDA_BUFFER_TYPE;

typedef struct _NV_OF_BUFFER_STRIDE {
  uint32_t strideXInBytes;  // bytes from one row to the next
  uint32_t strideYInBytes;  // bytes from one plane to the next
} NV_OF_BUFFER_STRIDE;

typedef struct _NV_OF_CUDA_BUFFER_STRIDE_INFO {
  NV_OF_BUFFER_STRIDE strideInfo[3];
  uint32_t numPlanes;
} NV_OF_CUDA_BUFFER_STRIDE_INFO;

typedef NV_OF_STATUS(NVOFAPI* PFNNVCREATEOPTICALFLOWCUDA)(CUcontext device, NvOFHandle* hOf);
typedef NV_OF_STATUS(NVOFAPI* PFNNVOFSETIOCUDASTREAMS)(NvOFHandle hOf, CUstream inputStream,
                                                       CUstream outputStream);
typedef NV_OF_STATUS(NVOFAPI* PFNNVOFGETCAPS)(NvOFHandle hOf, NV_OF_CAPS capsParam, uint32_t* capsVal,
                                              uint32_t* size);
typedef NV_OF_STATUS(NVOFAPI* PFNNVOFINIT)(NvOFHandle hOf, const NV_OF_INIT_PARAMS* initParams);
typedef NV_OF_STATUS(NVOFAPI* PFNNVOFCREATEGPUBUFFERCUDA)(NvOFHandle hOf,
                                                          const NV_OF_BUFFER_DESCRIPTOR* bufferDesc,
                                                          NV_OF_CUDA_BUFFER_TYPE bufferType,
                                                          NvOFGPUBufferHandle* hOfGpuBuffer);
typedef CUarray(NVOFAPI* PFNNVOFGPUBUFFERGETCUARRAY)(NvOFGPUBufferHandle ofGpuBuffer);
typedef CUdeviceptr(NVOFAPI* PFNNVOFGPUBUFFERGETCUDEVICEPTR)(NvOFGPUBufferHandle ofGpuBuffer);
typedef NV_OF_STATUS(NVOFAPI* PFNVOFGPUBUFFERGETSTRIDEINFO)(NvOFGPUBufferHandle ofGpuBuffer,
                                                            NV_OF_CUDA_BUFFER_STRIDE_INFO* strideInfo);
typedef NV_OF_STATUS(NVOFAPI* PFNNVOFEXECUTE)(NvOFHandle hOf,
                                              const NV_OF_EXECUTE_INPUT_PARAMS* executeInParams,
                                              NV_OF_EXECUTE_OUTPUT_PARAMS* executeOutParams);
typedef NV_OF_STATUS(NVOFAPI* PFNNVOFDESTROYGPUBUFFERCUDA)(NvOFGPUBufferHandle buffer);
typedef NV_OF_STATUS(NVOFAPI* PFNNVOFDESTROY)(NvOFHandle hOf);
// Copies the text of the last failure on hOf; on entry *textSize is the room in lastError,
// on return the length written including the terminating zero.
typedef NV_OF_STATUS(NVOFAPI* PFNNVOFGETLASTERROR)(NvOFHandle hOf, char lastError[], uint32_t* textSize);

typedef struct _NV_OF_CUDA_API_FUNCTION_LIST {
  PFNNVCREATEOPTICALFLOWCUDA nvCreateOpticalFlowCuda;
  PFNNVOFINIT nvOFInit;
  PFNNVOFCREATEGPUBUFFERCUDA nvOFCreateGPUBufferCuda;
  PFNNVOFGPUBUFFERGETCUARRAY nvOFGPUBufferGetCUarray;
  PFNNVOFGPUBUFFERGETCUDEVICEPTR nvOFGPUBufferGetCUdeviceptr;
  PFNVOFGPUBUFFERGETSTRIDEINFO nvOFGPUBufferGetStrideInfo;
  PFNNVOFSETIOCUDASTREAMS nvOFSetIOCudaStreams;
  PFNNVOFGETCAPS nvOFGetCaps;
  PFNNVOFEXECUTE nvOFExecute;
  PFNNVOFDESTROYGPUBUFFERCUDA nvOFDestroyGPUBufferCuda;
  PFNNVOFDESTROY nvOFDestroy;
  PFNNVOFGETLASTERROR nvOFGetLastError;
} NV_OF_CUDA_API_FUNCTION_LIST;

// Fills the function table for the given interface version; NV_OF_ERR_INVALID_VERSION when the
// library does not speak that version.
NV_OF_STATUS NVOFAPI NvOFAPICreateInstanceCuda(uint32_t apiVer, NV_OF_CUDA_API_FUNCTION_LIST* functionList);

#ifdef __cplusplus
}
#endif

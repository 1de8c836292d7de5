// Host platform: the CUDA runtime API calls this program uses, declared from the runtime's
// public documentation. Implemented in platform/cuda/src on the CPU (see platform/README.md).
#pragma once

#include <cstddef>

#include "driver_types.h"
#include "vector_types.h"

extern "C" {

// Reading the error also resets it to cudaSuccess, so a second call in a row reports success;
// cudaPeekAtLastError leaves it in place for a later check.
cudaError_t cudaGetLastError(void);
cudaError_t cudaPeekAtLastError(void);
const char* cudaGetErrorName(cudaError_t error);
const char* cudaGetErrorString(cudaError_t error);

cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaDeviceSynchronize(void);
cudaError_t cudaMemGetInfo(size_t* free, size_t* total);
cudaError_t cudaDriverGetVersion(int* version);
cudaError_t cudaRuntimeGetVersion(int* version);

cudaError_t cudaMalloc(void** dev_ptr, size_t size);
// width is in bytes and height in rows. The pitch handed back is also in bytes and may exceed
// width for alignment, so row r starts at dev_ptr + r * pitch: 1000 floats per row means width
// 4000 and a pitch of at least 4000.
cudaError_t cudaMallocPitch(void** dev_ptr, size_t* pitch, size_t width, size_t height);
cudaError_t cudaFree(void* dev_ptr);
cudaError_t cudaMallocHost(void** ptr, size_t size);
cudaError_t cudaHostAlloc(void** ptr, size_t size, unsigned int flags);
cudaError_t cudaFreeHost(void* ptr);
// The allocation takes its place in the stream's order, so work on another stream may use the
// pointer only after synchronising with this point.
cudaError_t cudaMallocAsync(void** dev_ptr, size_t size, cudaStream_t stream);
cudaError_t cudaFreeAsync(void* dev_ptr, cudaStream_t stream);

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind);
// The call may return before the bytes have moved, so both buffers must stay valid, and the source
// unchanged, until the stream is synchronised. With deferred execution on, the copy really does
// wait until then.
cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind,
                            cudaStream_t stream = 0);
// width counts bytes and must not exceed either pitch; height counts rows. A 640 x 480 float image
// is copied with width 2560 and height 480, whatever padding each side has.
cudaError_t cudaMemcpy2D(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width, size_t height,
                         enum cudaMemcpyKind kind);
cudaError_t cudaMemcpy2DAsync(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width,
                              size_t height, enum cudaMemcpyKind kind, cudaStream_t stream = 0);
// Only the low byte of value is used, repeated count times: 1 fills an int with 0x01010101, not 1.
// A value of 0 clears ints and floats alike.
cudaError_t cudaMemset(void* dev_ptr, int value, size_t count);
cudaError_t cudaMemsetAsync(void* dev_ptr, int value, size_t count, cudaStream_t stream = 0);
cudaError_t cudaMemset2D(void* dev_ptr, size_t pitch, int value, size_t width, size_t height);
cudaError_t cudaMemset2DAsync(void* dev_ptr, size_t pitch, int value, size_t width, size_t height,
                              cudaStream_t stream = 0);

cudaError_t cudaStreamCreate(cudaStream_t* stream);
cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags);
cudaError_t cudaStreamDestroy(cudaStream_t stream);
cudaError_t cudaStreamSynchronize(cudaStream_t stream);
// cudaErrorNotReady here means that work is still pending, not that something failed, so callers
// must tell it apart from real errors.
cudaError_t cudaStreamQuery(cudaStream_t stream);
// Orders later work on the stream after the event without blocking the calling thread.
cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags = 0);

cudaError_t cudaEventCreate(cudaEvent_t* event);
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream = 0);
cudaError_t cudaEventQuery(cudaEvent_t event);
cudaError_t cudaEventSynchronize(cudaEvent_t event);
// The result is in milliseconds. Both events must have been recorded and completed, and created
// without cudaEventDisableTiming.
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end);
cudaError_t cudaEventDestroy(cudaEvent_t event);

cudaError_t cudaFuncSetCacheConfig(const void* func, enum cudaFuncCache config);

// Graphics interop (the GL-specific registration is in cuda_gl_interop.h).
cudaError_t cudaGraphicsMapResources(int count, cudaGraphicsResource_t* resources, cudaStream_t stream = 0);
// Ends the access begun by cudaGraphicsMapResources. Writes to the mapped array belong between the
// two calls, since the upload to the GL texture happens here; GL should use the texture only
// afterwards.
cudaError_t cudaGraphicsUnmapResources(int count, cudaGraphicsResource_t* resources, cudaStream_t stream = 0);
// Needs a mapped resource, and the array is valid only until the unmap, so fetch it again after
// each map.
cudaError_t cudaGraphicsSubResourceGetMappedArray(cudaArray_t* array, cudaGraphicsResource_t resource,
                                                  unsigned int array_index, unsigned int mip_level);
cudaError_t cudaGraphicsUnregisterResource(cudaGraphicsResource_t resource);
// w_offset and width are in bytes, h_offset and height in rows. The array has no pitch of its own
// to pass; only the source's is given.
cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, size_t w_offset, size_t h_offset, const void* src, size_t spitch,
                                size_t width, size_t height, enum cudaMemcpyKind kind);
cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t dst, size_t w_offset, size_t h_offset, const void* src,
                                     size_t spitch, size_t width, size_t height, enum cudaMemcpyKind kind,
                                     cudaStream_t stream = 0);

}  // extern "C"

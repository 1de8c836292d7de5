#pragma once

#include <cuda.h>
#include <cuda_runtime.h>

#include <memory>
#include <mutex>

#include "CudaImageRef.h"
#include "ImageFormat.h"
#include "VecEngineBuffer.h"

class CPUImageOwned;
class PinnedImageOwned;

// A device image that owns its memory, allocated and freed stream-ordered on its stream.
// The memory belongs to the context current when it was allocated; the image may die on
// any thread, so it is freed with that context current.
class CudaImageOwned : public VecEngineBuffer {
public:
    ImageFormat format;
    void* device_ptr = nullptr;
    cudaStream_t stream = nullptr;

    // Empty image of the given format (its pitch kept).
    CudaImageOwned(const ImageFormat& format, cudaStream_t stream);
    // Upload of a host image, packed on the device.
    CudaImageOwned(const std::shared_ptr<CPUImageOwned>& cpu_image, cudaStream_t stream);
    // Adopts device memory allocated with cudaMallocAsync in the calling thread's current
    // context; frees it when destroyed.
    CudaImageOwned(void* device_ptr, const ImageFormat& format, cudaStream_t stream);
    ~CudaImageOwned() override;

    CudaImageOwned(const CudaImageOwned&) = delete;
    CudaImageOwned& operator=(const CudaImageOwned&) = delete;

    CudaImageRef image_ref() override;
    // The page-locked host copy, downloaded synchronously on the first call and cached; the
    // image must not change afterwards.
    std::shared_ptr<PinnedImageOwned> host_copy();

private:
    // Records the calling thread's context as the owner of device_ptr (freed on failure).
    void adopt_current_context();

    CUcontext context = nullptr;  // owner of device_ptr
    std::mutex mutex;
    std::shared_ptr<PinnedImageOwned> cached_host_copy;
};

#pragma once

#include <cuda_runtime.h>

#include <cstddef>

#include "CudaImageRef.h"

// Row y of a device image seen as an array of T; usable inside kernels and on the host.
template <typename T>
__host__ __device__ inline T* image_row(const CudaImageRef& image, unsigned y) {
    return reinterpret_cast<T*>(static_cast<unsigned char*>(image.device_ptr) + static_cast<size_t>(y) * image.format.pitch);
}

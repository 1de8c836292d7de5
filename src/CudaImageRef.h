#pragma once

#include <cuda_runtime.h>

#include <cstddef>
#include <memory>

#include "ImageFormat.h"

class CudaImageOwned;
class PinnedImageOwned;

// Non-owning view of a device image; every operation runs on the view's stream.
class CudaImageRef {
public:
    void* device_ptr = nullptr;  // row 0
    cudaStream_t stream = nullptr;
    ImageFormat format;

    CudaImageRef() = default;
    CudaImageRef(void* device_ptr, cudaStream_t stream, const ImageFormat& format);
    CudaImageRef(const CudaImageOwned& image);
    CudaImageRef(const std::shared_ptr<CudaImageOwned>& image);

    // Sets every byte of the image, padding included, to value.
    void fill(int value) const;
    // Device-to-device copy of width_bytes() x height; the destination must be at least
    // as wide (in bytes) and as high, else std::invalid_argument.
    void copy_to(const CudaImageRef& destination) const;
    void copy_to(void* destination, size_t destination_pitch) const;
    // A new device image with the same format (same pitch) and stream.
    std::shared_ptr<CudaImageOwned> clone() const;
    // A new page-locked host image with packed rows; the copy is queued on the stream.
    std::shared_ptr<PinnedImageOwned> download_async() const;
    // As download_async, then waits for the stream.
    std::shared_ptr<PinnedImageOwned> download() const;
    // The same view on the calling thread's default stream.
    CudaImageRef on_per_thread_stream() const;
};

/*
 * Queues fills and copies of a pitched device image on the view's CUDA stream. Copies move
 * width_bytes() of each row and step by each side's own pitch, so the two sides may be padded
 * differently. Only download waits for the stream; after the other operations the work may still
 * be pending, so the memory involved must stay alive until the stream has been synchronised.
 */
#include "CudaImageRef.h"

#include <stdexcept>

#include "CheckError.h"
#include "CudaImageOwned.h"
#include "PinnedImageOwned.h"

CudaImageRef::CudaImageRef(void* device_ptr, cudaStream_t stream, const ImageFormat& format)
    : device_ptr(device_ptr), stream(stream), format(format) {}

CudaImageRef::CudaImageRef(const CudaImageOwned& image)
    : device_ptr(image.device_ptr), stream(image.stream), format(image.format) {}

CudaImageRef::CudaImageRef(const std::shared_ptr<CudaImageOwned>& image) : CudaImageRef(*image) {}

void CudaImageRef::fill(int val) const {
    CHECK_CUDA(cudaMemsetAsync(this->device_ptr, val, this->format.total_size(), this->stream));
}

void CudaImageRef::copy_to(const CudaImageRef& destination) const {
    // Sizes are compared in bytes, not pixels: a row of 100 two-byte pixels fits a row of 200
    // one-byte pixels. The copy is queued on the source's stream; destination.stream plays no part
    // in its ordering.
    if (destination.format.width_bytes() < format.width_bytes() || destination.format.height < format.height) {
        throw std::invalid_argument("copy destination smaller than source");
    }
    copy_to(destination.device_ptr, destination.format.pitch);
}

void CudaImageRef::copy_to(void* destination, size_t destination_pitch) const {
    CHECK_CUDA(cudaMemcpy2DAsync(destination, destination_pitch, this->device_ptr, this->format.pitch,
                                 this->format.width_bytes(), this->format.height, cudaMemcpyDeviceToDevice,
                                 this->stream));
}

std::shared_ptr<CudaImageOwned> CudaImageRef::clone() const {
    void* copy_data = nullptr;
    CHECK_CUDA(cudaMallocAsync(&copy_data, this->format.total_size(), this->stream));
    // Owned before the copy, so a failing copy frees the memory.
    auto copy = std::make_shared<CudaImageOwned>(copy_data, format, stream);
    // Row padding is not copied, so those bytes of the clone stay uninitialised.
    CHECK_CUDA(cudaMemcpy2DAsync(copy_data, this->format.pitch, this->device_ptr, this->format.pitch,
                                 this->format.width_bytes(), this->format.height, cudaMemcpyDeviceToDevice,
                                 this->stream));
    return copy;
}

std::shared_ptr<PinnedImageOwned> CudaImageRef::download_async() const {
    ImageFormat cpu_format = format.packed();
    auto cpu_img = std::make_shared<PinnedImageOwned>(cpu_format);
    // The returned pixels are valid only once this stream has reached the copy, and the host image
    // must be kept until then.
    CHECK_CUDA(cudaMemcpy2DAsync(cpu_img->data, cpu_format.pitch, this->device_ptr, this->format.pitch,
                                 this->format.width_bytes(), this->format.height, cudaMemcpyDeviceToHost,
                                 this->stream));
    return cpu_img;
}

std::shared_ptr<PinnedImageOwned> CudaImageRef::download() const {
    auto cpu_img = download_async();
    CHECK_CUDA(cudaStreamSynchronize(this->stream));
    return cpu_img;
}

CudaImageRef CudaImageRef::on_per_thread_stream() const {
    return CudaImageRef(device_ptr, cudaStreamPerThread, format);
}

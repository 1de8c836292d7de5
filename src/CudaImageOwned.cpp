#include "CudaImageOwned.h"

#include "CPUImageOwned.h"
#include "CheckError.h"
#include "PinnedImageOwned.h"

CudaImageOwned::CudaImageOwned(const ImageFormat& format, cudaStream_t stream) : format(format), stream(stream) {
    CHECK_CUDA(cudaMallocAsync(&this->device_ptr, format.total_size(), stream));
}

CudaImageOwned::CudaImageOwned(const std::shared_ptr<CPUImageOwned>& cpu_image, cudaStream_t stream)
    : format(cpu_image->format.width, cpu_image->format.height, cpu_image->format.pixel_format,
             static_cast<uint32_t>(cpu_image->format.width_bytes())),
      stream(stream) {
    CHECK_CUDA(cudaMallocAsync(&this->device_ptr, this->format.total_size(), stream));
    try {
        CHECK_CUDA(cudaMemcpy2DAsync(this->device_ptr, this->format.pitch, cpu_image->data, cpu_image->format.pitch,
                                     cpu_image->format.width_bytes(), cpu_image->format.height,
                                     cudaMemcpyHostToDevice, stream));
    } catch (...) {
        // The destructor does not run for a failed constructor.
        cudaFreeAsync(this->device_ptr, this->stream);
        throw;
    }
}

CudaImageOwned::CudaImageOwned(void* device_ptr, const ImageFormat& format, cudaStream_t stream)
    : format(format), device_ptr(device_ptr), stream(stream) {}

CudaImageOwned::~CudaImageOwned() {
    if (this->device_ptr != nullptr) {
        CHECK_CUDA(cudaFreeAsync(this->device_ptr, this->stream));
    }
}

CudaImageRef CudaImageOwned::image_ref() {
    return CudaImageRef(device_ptr, stream, format);
}

std::shared_ptr<PinnedImageOwned> CudaImageOwned::host_copy() {
    std::lock_guard lock(mutex);
    if (!cached_host_copy) {
        cached_host_copy = image_ref().download();
    }
    return cached_host_copy;
}

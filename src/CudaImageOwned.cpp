#include "CudaImageOwned.h"

#include "CPUImageOwned.h"
#include "CheckError.h"
#include "CudaContextScope.h"
#include "PinnedImageOwned.h"

CudaImageOwned::CudaImageOwned(const ImageFormat& format, cudaStream_t stream) : format(format), stream(stream) {
    CHECK_CUDA(cudaMallocAsync(&this->device_ptr, format.total_size(), stream));
    adopt_current_context();
}

CudaImageOwned::CudaImageOwned(const std::shared_ptr<CPUImageOwned>& cpu_image, cudaStream_t stream)
    : format(cpu_image->format.width, cpu_image->format.height, cpu_image->format.pixel_format,
             static_cast<uint32_t>(cpu_image->format.width_bytes())),
      stream(stream) {
    CHECK_CUDA(cudaMallocAsync(&this->device_ptr, this->format.total_size(), stream));
    adopt_current_context();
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
    : format(format), device_ptr(device_ptr), stream(stream) {
    adopt_current_context();
}

CudaImageOwned::~CudaImageOwned() {
    if (this->device_ptr == nullptr) {
        return;
    }
    release_in_context(context, "CudaImageOwned", [this] { CHECK_CUDA(cudaFreeAsync(this->device_ptr, this->stream)); });
}

void CudaImageOwned::adopt_current_context() {
    // Taken after the allocation: on a thread without a context the runtime has bound its
    // primary context by now, and that is where the memory lives.
    try {
        context = CudaContextScope::current();
    } catch (...) {
        cudaFreeAsync(this->device_ptr, this->stream);
        throw;
    }
}

CudaImageRef CudaImageOwned::image_ref() {
    return CudaImageRef(device_ptr, stream, format);
}

std::shared_ptr<PinnedImageOwned> CudaImageOwned::host_copy() {
    std::lock_guard lock(mutex);
    if (!cached_host_copy) {
        // Saver writers ask from threads of their own.
        CudaContextScope scope(context);
        cached_host_copy = image_ref().download();
    }
    return cached_host_copy;
}

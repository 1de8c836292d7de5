/*
 * Pairs the page-locked allocation with its release, including when construction fails halfway.
 */
#include "PinnedImageOwned.h"

#include "CheckError.h"
#include "CudaContextScope.h"

PinnedImageOwned::PinnedImageOwned(const ImageFormat& format) {
    this->format = format;
    void* ptr = nullptr;
    uint64_t size = format.total_size();
    CHECK_CUDA(cudaMallocHost(&ptr, size));
    data = static_cast<uint8_t*>(ptr);
    try {
        context = CudaContextScope::current();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the buffer has to
        // be released here.
        cudaFreeHost(ptr);
        throw;
    }
}

PinnedImageOwned::~PinnedImageOwned() {
    if (this->data != nullptr) {
        release_in_context(context, "PinnedImageOwned", [this] { CHECK_CUDA(cudaFreeHost(this->data)); });
    }
}

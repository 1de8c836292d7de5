#include "PinnedImageOwned.h"

#include "CheckError.h"

PinnedImageOwned::PinnedImageOwned(const ImageFormat& format) {
    this->format = format;
    void* ptr = nullptr;
    uint64_t size = format.total_size();
    CHECK_CUDA(cudaMallocHost(&ptr, size));
    data = static_cast<uint8_t*>(ptr);
}

PinnedImageOwned::~PinnedImageOwned() {
    if (this->data != nullptr) {
        CHECK_CUDA(cudaFreeHost(this->data));
    }
}

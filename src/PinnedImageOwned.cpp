#include "PinnedImageOwned.h"

#include "CheckError.h"

PinnedImageOwned::PinnedImageOwned(const ImageFormat& format) {
    this->format = format;
    void* ptr = nullptr;
    CHECK_CUDA(cudaMallocHost(&ptr, format.total_size()));
    data = static_cast<uint8_t*>(ptr);
}

PinnedImageOwned::~PinnedImageOwned() {
    if (this->data != nullptr) {
        CHECK_CUDA(cudaFreeHost(this->data));
    }
}

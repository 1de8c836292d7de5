#include "MallocImageOwned.h"

#include <cstdlib>
#include <new>

MallocImageOwned::MallocImageOwned(const ImageFormat& format) {
    this->format = format;
    // malloc(0) may return null legitimately; ask for one byte so an empty image still has
    // an address.
    uint64_t size = format.total_size();
    data = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (data == nullptr) {
        throw std::bad_alloc();
    }
}

MallocImageOwned::~MallocImageOwned() {
    std::free(data);
}

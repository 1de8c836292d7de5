#pragma once

#include <cuda.h>

#include "CPUImageOwned.h"

// Host image in page-locked memory (cudaMallocHost, total_size() bytes), so that
// asynchronous copies to and from the device are possible. Freed with the context of the
// allocation current, whichever thread drops the image.
class PinnedImageOwned : public CPUImageOwned {
public:
    explicit PinnedImageOwned(const ImageFormat& format);
    ~PinnedImageOwned() override;

private:
    CUcontext context = nullptr;
};

#pragma once

#include "CPUImageOwned.h"

// Host image in page-locked memory (cudaMallocHost, total_size() bytes), so that
// asynchronous copies to and from the device are possible.
class PinnedImageOwned : public CPUImageOwned {
public:
    explicit PinnedImageOwned(const ImageFormat& format);
    ~PinnedImageOwned() override;
};

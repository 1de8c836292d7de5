#pragma once

#include <atomic>
#include <memory>

#include "CudaImageOwned.h"

// Settings of the vector mask, shared with the pipeline manager and the post-processing
// panel. The panel replaces `mask` from the window thread while the engine thread reads
// it, so the pointer itself is atomic (`settings->mask = image` and `settings->mask.load()`).
struct VectorMaskSettings {
    bool enabled = false;
    std::atomic<std::shared_ptr<CudaImageOwned>> mask;  // U8 mask image; non-zero pixels mask vectors
};

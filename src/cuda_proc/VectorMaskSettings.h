#pragma once

#include <atomic>
#include <memory>

#include "CudaImageOwned.h"
#include "cuda_proc/GuardedSharedPtr.h"

// Settings of the vector mask, shared with the pipeline manager and the post-processing
// panel. The panel switches `enabled` and replaces `mask` from the window thread while the
// engine thread reads them, so the switch is atomic and the pointer is guarded
// (`settings->mask = image`, `settings->mask.load()`).
struct VectorMaskSettings {
    std::atomic<bool> enabled{false};
    GuardedSharedPtr<CudaImageOwned> mask;  // U8 mask image; non-zero pixels mask vectors
};

#pragma once

#include <atomic>
#include <cstdint>

struct HighPassFilterNPPSettings {
    // Index into HPF_NPP_MASKS: 0 is 3x3 (sigma 1.0) ... 6 is 15x15 (sigma 4.6). Changed by
    // the window while the engine runs.
    std::atomic<int32_t> filter_size{6};
};

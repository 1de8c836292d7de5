#pragma once

#include <cstdint>

struct HighPassFilterNPPSettings {
    // Index into HPF_NPP_MASKS: 0 is 3x3 (sigma 1.0) ... 6 is 15x15 (sigma 4.6).
    int32_t filter_size = 6;
};

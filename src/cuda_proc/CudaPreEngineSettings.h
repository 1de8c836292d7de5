#pragma once

#include <cstdint>

struct CudaPreEngineSettings {
    // 0 "Continuous", 1 "A/B Pairs", 2 "A/B Pairs (offset 1)".
    int32_t pair_mode = 0;
    bool high_pass_enabled = true;
    bool clahe_enabled = true;
};

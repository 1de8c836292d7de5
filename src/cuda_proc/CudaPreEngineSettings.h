#pragma once

#include <atomic>
#include <cstdint>

// The window changes these while the pre-processing engine runs; the engine reads each once
// per frame (snapshot).
struct CudaPreEngineSettings {
    // 0 "Continuous", 1 "A/B Pairs", 2 "A/B Pairs (offset 1)".
    std::atomic<int32_t> pair_mode{0};
    std::atomic<bool> high_pass_enabled{true};
    std::atomic<bool> clahe_enabled{true};

    struct Values {
        int32_t pair_mode;
        bool high_pass_enabled;
        bool clahe_enabled;
    };
    Values snapshot() const { return {pair_mode.load(), high_pass_enabled.load(), clahe_enabled.load()}; }
};

#pragma once

#include <atomic>
#include <cstdint>

// Settings of the window correlation, shared with the pipeline manager and the
// post-processing panel, which changes them while the step runs; read once per frame.
struct ShakeTheWindowSettings {
    std::atomic<int32_t> window_index{2};  // index into ShakeTheWindow's window sizes (0 to 4)
};

#pragma once

#include <cstdint>

// Settings of the window correlation, shared with the pipeline manager and the
// post-processing panel; read once per frame.
struct ShakeTheWindowSettings {
    int32_t window_index = 2;  // index into ShakeTheWindow's window sizes (0 to 4)
};

#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Changed by the window while the engine runs. The grid is one atomic value, so a frame
// never sees the new count across with the old count down.
struct CLAHESettings {
    // Tiles across, tiles down.
    std::atomic<std::array<uint32_t, 2>> tile_grid{std::array<uint32_t, 2>{8, 8}};
    // Histogram clip limit relative to a flat histogram; <= 0 switches clipping off.
    std::atomic<double> clip_limit{2.0};
};

static_assert(std::atomic<std::array<uint32_t, 2>>::is_always_lock_free, "the tile grid is read in the frame loop");


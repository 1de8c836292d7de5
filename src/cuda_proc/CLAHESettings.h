#pragma once

#include <array>
#include <cstdint>

struct CLAHESettings {
    // Tiles across, tiles down.
    std::array<uint32_t, 2> tile_grid{8, 8};
    // Histogram clip limit relative to a flat histogram; <= 0 switches clipping off.
    double clip_limit = 2.0;
};

#pragma once

#include <cstdint>
#include <string>

// What the CLAHE step can work with. The checks return an empty text when the values are
// usable, else the reason in words for the user (no option name, so that the command line
// and the window can each put it in their own context).

// Each tile keeps at least this many pixels a side: a smaller tile has too few pixels for a
// histogram worth equalising.
inline constexpr uint32_t CLAHE_MIN_TILE_SIDE = 4;
// Tiles a side: the step launches one block per tile, and its histogram buffer holds one row
// per tile.
inline constexpr uint32_t CLAHE_MAX_TILES_A_SIDE = 4096;
// Tiles in all: keeps the histogram buffer of 8-bit images within 64 MB (1 KB per tile).
inline constexpr uint64_t CLAHE_MAX_TILES = 65536;

// The grid and clip limit alone, before any image is known: the first problem of the two below.
std::string clahe_settings_problem(uint32_t tiles_across, uint32_t tiles_down, double clip_limit);
std::string clahe_tiles_problem(uint32_t tiles_across, uint32_t tiles_down);
std::string clahe_clip_problem(double clip_limit);

// The grid on an image of width x height pixels: every tile at least CLAHE_MIN_TILE_SIDE a side.
std::string clahe_grid_problem(uint32_t tiles_across, uint32_t tiles_down, uint32_t width, uint32_t height);

struct CLAHEGrid {
    uint32_t across = 1;
    uint32_t down = 1;
    bool operator==(const CLAHEGrid&) const = default;
};

// The grid the step uses on an image of width x height with `bins` histogram bins: the asked
// grid, reduced on each side where its tiles would fall under CLAHE_MIN_TILE_SIDE, and as a
// whole where the histogram buffer would pass CLAHE_MAX_TILES rows of 256 bins. Never 0.
CLAHEGrid clahe_usable_grid(uint32_t tiles_across, uint32_t tiles_down, uint32_t width, uint32_t height,
                            uint32_t bins);

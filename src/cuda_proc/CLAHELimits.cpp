/*
 * Checks a requested CLAHE grid and clip limit, and fits a grid to a given image. The problem
 * functions only describe what is wrong, with an empty string for usable values; clahe_usable_grid
 * reduces the grid instead and reports nothing. Both image-dependent functions take their limit
 * per side from most_tiles, so a grid without zeros that clahe_grid_problem accepts passes the
 * clamp unchanged.
 */
#include "CLAHELimits.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

std::string grid_text(uint32_t across, uint32_t down) {
    return std::to_string(across) + " x " + std::to_string(down);
}

// Most tiles a side of `side` pixels can hold with CLAHE_MIN_TILE_SIDE each; at least one.
uint32_t most_tiles(uint32_t side) { return std::max<uint32_t>(1, side / CLAHE_MIN_TILE_SIDE); }

}  // namespace

std::string clahe_settings_problem(uint32_t tiles_across, uint32_t tiles_down, double clip_limit) {
    std::string problem = clahe_tiles_problem(tiles_across, tiles_down);
    return problem.empty() ? clahe_clip_problem(clip_limit) : problem;
}

std::string clahe_tiles_problem(uint32_t tiles_across, uint32_t tiles_down) {
    if (tiles_across == 0 || tiles_down == 0)
        return "the CLAHE grid needs at least 1 tile a side, got " + grid_text(tiles_across, tiles_down);
    // Both limits matter: 300 x 300 keeps each side under 4096 but makes 90000 tiles, over the
    // 65536 allowed.
    if (tiles_across > CLAHE_MAX_TILES_A_SIDE || tiles_down > CLAHE_MAX_TILES_A_SIDE ||
        static_cast<uint64_t>(tiles_across) * tiles_down > CLAHE_MAX_TILES)
        return "the CLAHE grid " + grid_text(tiles_across, tiles_down) + " has too many tiles; at most " +
               std::to_string(CLAHE_MAX_TILES_A_SIDE) + " a side and " + std::to_string(CLAHE_MAX_TILES) +
               " in all";
    return {};
}

std::string clahe_clip_problem(double clip_limit) {
    // NaN needs its own test, as it compares false with 0. Infinity passes.
    if (std::isnan(clip_limit) || clip_limit < 0.0) {
        std::ostringstream text;
        text << "the CLAHE clip limit cannot be negative, got " << clip_limit << " (0 switches clipping off)";
        return text.str();
    }
    return {};
}

std::string clahe_grid_problem(uint32_t tiles_across, uint32_t tiles_down, uint32_t width, uint32_t height) {
    const uint32_t most_across = most_tiles(width);
    const uint32_t most_down = most_tiles(height);
    if (tiles_across <= most_across && tiles_down <= most_down)
        return {};
    return "the CLAHE grid " + grid_text(tiles_across, tiles_down) + " leaves tiles under " +
           std::to_string(CLAHE_MIN_TILE_SIDE) + " pixels a side on the " + grid_text(width, height) +
           " pixel image; at most " + grid_text(most_across, most_down) + " tiles";
}

CLAHEGrid clahe_usable_grid(uint32_t tiles_across, uint32_t tiles_down, uint32_t width, uint32_t height,
                            uint32_t bins) {
    CLAHEGrid grid{std::clamp<uint32_t>(tiles_across, 1, most_tiles(width)),
                   std::clamp<uint32_t>(tiles_down, 1, most_tiles(height))};
    // The histogram buffer holds one row of `bins` counts per tile.
    const uint64_t most = std::max<uint64_t>(1, CLAHE_MAX_TILES * 256 / std::max<uint32_t>(bins, 1));
    // Halves the longer side, across on a tie, until the rows fit. With 65536 bins 256 rows fit,
    // so 32 x 32 (1024) becomes 16 x 32 (512), then 16 x 16 (256). As `most` is at least 1, the
    // side being halved is at least 2, so the loop ends.
    while (static_cast<uint64_t>(grid.across) * grid.down > most) {
        if (grid.across >= grid.down)
            grid.across = std::max<uint32_t>(1, grid.across / 2);
        else
            grid.down = std::max<uint32_t>(1, grid.down / 2);
    }
    return grid;
}

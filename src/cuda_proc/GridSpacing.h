#pragma once

#include <cstdint>

// Pixels per vector of a field covering an image: the image-to-field width ratio rounded to
// the nearest integer, in unsigned arithmetic (1, 2 or 4 for the accelerator's grids); 0 for a
// field without columns.
inline uint32_t grid_spacing(uint32_t image_width, uint32_t field_width) {
    return field_width == 0 ? 0 : (field_width / 2 + image_width) / field_width;
}

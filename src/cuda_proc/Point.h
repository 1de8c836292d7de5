#pragma once

#include <cstdint>

// A pair of unsigned sizes or coordinates, as the kernels take them.
struct Point {
    uint32_t x;
    uint32_t y;
};

#pragma once

#include <cstdint>

#include <cuda_runtime.h>

#include "CudaImageRef.h"
#include "Point.h"

// Threads of one tileHistogramKernel block; one block per tile.
inline constexpr unsigned CLAHE_HIST_BLOCK_X = 32;
inline constexpr unsigned CLAHE_HIST_BLOCK_Y = 8;

// Per tile: histogram, clipped at `clip` (0: no clipping) with the excess spread over all
// bins, and its cumulative sum, written to the tile's row of `hist` (one U32 per bin).
template <typename T>
__global__ void tileHistogramKernel(CudaImageRef input, CudaImageRef hist, Point tile_grid,
                                    Point tile_size, uint32_t clip);

// Per pixel: the cumulative tables of the four nearest tiles, bilinearly weighted and
// multiplied by `scale`.
template <typename T>
__global__ void transformKernel(CudaImageRef input, CudaImageRef output, CudaImageRef hist,
                                Point tile_grid, Point tile_size, float scale);

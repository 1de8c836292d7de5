#pragma once

// Kernels for the executor benchmark.

#include <cuda_runtime.h>

// Barrier-free per-pixel kernel: out = 255 - in over a width x height 8-bit image, 16 x 16 blocks.
cudaError_t launch_invert(const unsigned char* in, unsigned char* out, int width, int height, cudaStream_t stream);
// The same work with one barrier and a 16 x 16 shared tile per block (each thread writes the
// pixel its mirror neighbour in the tile loaded).
cudaError_t launch_invert_tiled(const unsigned char* in, unsigned char* out, int width, int height,
                                cudaStream_t stream);

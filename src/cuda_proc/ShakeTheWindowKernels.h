#pragma once

#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "CudaImageRef.h"

#include <cstdint>

// shakeTheWindowKernel<W, N, W / 2, __half, __half2, unsigned char> (deformed previous, deformed
// current, predictor, output, predictor spacing): one thread block of W x N threads per output
// vector correlates the W x W windows of the two deformed images around the vector's grid
// point (W / 2 pixels apart) and adds the residual displacement to the predictor (sampled
// every `predictor spacing` pixels). The instance for a window size of the table, null for
// any other; reached through this function, since a kernel template's launch stub is local to
// the file that instantiates it.
using ShakeTheWindowKernel = void (*)(CudaImageRef, CudaImageRef, CudaImageRef, CudaImageRef, unsigned);
ShakeTheWindowKernel shake_the_window_kernel(uint32_t window_size);

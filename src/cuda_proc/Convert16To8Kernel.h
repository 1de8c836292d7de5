#pragma once

#include <cuda_runtime.h>

#include "CudaImageRef.h"

// out = scale * in^exponent, rounded and clamped to 0..255.
__global__ void convert16To8Kernel(CudaImageRef input, float exponent, float scale,
                                   CudaImageRef output);

#pragma once

#include <cuda_runtime.h>

#include "CudaImageRef.h"

// Forward-backward consistency check of the accelerator's stacked output. Forward and
// backward are S16x2 views (fixed point, 32 = one pixel); fields are F16x2 in pixels; masks
// are U8 (1 = the vector passed the check). The threshold is squared, in pixels squared.

__global__ void nvofaCheckKernel(CudaImageRef forward, CudaImageRef backward, CudaImageRef output,
                                 float threshold_squared, CudaImageRef mask);

__global__ void nvofaCheckHistoryKernel(CudaImageRef forward, CudaImageRef backward, CudaImageRef intermediate,
                                        CudaImageRef mask, CudaImageRef previous, CudaImageRef previous_mask,
                                        float threshold_squared, float alpha);

template <int BLOCK_W, int BLOCK_H>
__global__ void nvofaTileKernel(CudaImageRef forward, CudaImageRef backward, CudaImageRef intermediate,
                                CudaImageRef output);

extern template __global__ void nvofaTileKernel<16, 16>(CudaImageRef, CudaImageRef, CudaImageRef, CudaImageRef);

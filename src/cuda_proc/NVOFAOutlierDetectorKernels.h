#pragma once

#include <cuda_runtime.h>

#include "CudaImageRef.h"

// Forward-backward consistency check of the accelerator's stacked output. Forward and
// backward are S16x2 views (fixed point, 32 = one pixel); fields are F16x2 in pixels; masks
// are U8 (1 = the vector passed the check). The threshold is squared, in pixels squared. The
// last argument of each is the pixels between the fields' cells (0: unknown), with which the
// backward vector is read where the forward one ends.

__global__ void nvofaCheckKernel(CudaImageRef forward, CudaImageRef backward, CudaImageRef output,
                                 float threshold_squared, CudaImageRef mask, unsigned spacing);

__global__ void nvofaCheckHistoryKernel(CudaImageRef forward, CudaImageRef backward, CudaImageRef intermediate,
                                        CudaImageRef mask, CudaImageRef previous, CudaImageRef previous_mask,
                                        float threshold_squared, float alpha, unsigned spacing);

// nvofaTileKernel<16, 16> (forward, backward, intermediate, output, spacing). The template's instances
// live in the kernel file; callers elsewhere reach them through this function, since a
// kernel template's launch stub is local to the file that instantiates it.
using NvofaTileKernel = void (*)(CudaImageRef, CudaImageRef, CudaImageRef, CudaImageRef, unsigned);
NvofaTileKernel nvofa_tile_kernel();

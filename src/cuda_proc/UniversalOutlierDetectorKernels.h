#pragma once

#include <cuda_runtime.h>

#include "CudaImageRef.h"

// Normalised median test over (2R + 1) x (2R + 1) neighbourhoods of an F16x2 field, followed by
// the moving average with the previous output (an empty view for none).
template <int BLOCK_W, int BLOCK_H, int R>
__global__ void universalOutlierKernel(CudaImageRef input, CudaImageRef output, float threshold_squared, float noise,
                                       CudaImageRef previous, float alpha);

extern template __global__ void universalOutlierKernel<16, 16, 1>(CudaImageRef, CudaImageRef, float, float,
                                                                  CudaImageRef, float);
extern template __global__ void universalOutlierKernel<16, 16, 2>(CudaImageRef, CudaImageRef, float, float,
                                                                  CudaImageRef, float);

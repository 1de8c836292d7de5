#pragma once

#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "CudaImageRef.h"

// One thread block of WINDOW x ROWS threads per output vector: correlates the WINDOW x WINDOW
// windows of the two deformed images around the vector's grid point (STEP pixels apart) and
// adds the residual displacement to the predictor (sampled every `predictor_spacing` pixels).
template <int WINDOW, int ROWS, int STEP, typename Component, typename Vector, typename Pixel>
__global__ void shakeTheWindowKernel(CudaImageRef deformed_previous, CudaImageRef deformed_current,
                                     CudaImageRef predictor, CudaImageRef output, unsigned predictor_spacing);

#define MORVALEN_SHAKE_THE_WINDOW_INSTANCE(PREFIX, W, N)                                                    \
    PREFIX template __global__ void shakeTheWindowKernel<W, N, W / 2, __half, __half2, unsigned char>( \
        CudaImageRef, CudaImageRef, CudaImageRef, CudaImageRef, unsigned);

MORVALEN_SHAKE_THE_WINDOW_INSTANCE(extern, 16, 16)
MORVALEN_SHAKE_THE_WINDOW_INSTANCE(extern, 24, 10)
MORVALEN_SHAKE_THE_WINDOW_INSTANCE(extern, 32, 8)
MORVALEN_SHAKE_THE_WINDOW_INSTANCE(extern, 48, 5)
MORVALEN_SHAKE_THE_WINDOW_INSTANCE(extern, 64, 4)

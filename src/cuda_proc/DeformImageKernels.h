#pragma once

#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "CudaImageRef.h"

// Moves an image by factor times the displacement field (vectors `spacing` pixels apart).
template <int BLOCK_W, int BLOCK_H, int BORDER, typename Pixel, typename Component, typename Vector>
__global__ void deformImageKernel(CudaImageRef image, CudaImageRef vectors, float factor, CudaImageRef output,
                                  unsigned spacing);

extern template __global__ void deformImageKernel<16, 16, 4, unsigned char, __half, __half2>(CudaImageRef, CudaImageRef,
                                                                                              float, CudaImageRef,
                                                                                              unsigned);

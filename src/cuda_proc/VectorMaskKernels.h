#pragma once

#include <cuda_runtime.h>

#include "CudaImageRef.h"

// Sets F16x2 vectors to NaN where their cell of spacing x spacing pixels of the U8 mask is marked.
__global__ void vectorMaskKernel(CudaImageRef vectors, CudaImageRef mask, unsigned spacing);

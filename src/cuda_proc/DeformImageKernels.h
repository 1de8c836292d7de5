#pragma once

#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "CudaImageRef.h"

// deformImageKernel<16, 16, 4, unsigned char, __half, __half2> (image, vectors, factor, output,
// spacing): moves an image by factor times the displacement field (vectors `spacing` pixels
// apart). Reached through this function, since a kernel template's launch stub is local to
// the file that instantiates it.
using DeformImageKernel = void (*)(CudaImageRef, CudaImageRef, float, CudaImageRef, unsigned);
DeformImageKernel deform_image_kernel();

#pragma once

#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "CudaImageRef.h"

// Launch shape of the deformation: each thread makes deform_run neighbouring pixels of a row,
// a block deform_block_width by deform_block_height threads.
constexpr unsigned deform_run = 16;
constexpr unsigned deform_block_width = 4;
constexpr unsigned deform_block_height = 16;

// deformImageKernel<deform_block_width, deform_block_height, deform_run, unsigned char, __half,
// __half2> (image, vectors, factor, output, spacing): moves an image by factor times the
// displacement field (vectors `spacing` pixels apart). Reached through this function, since a
// kernel template's launch stub is local to the file that instantiates it.
using DeformImageKernel = void (*)(CudaImageRef, CudaImageRef, float, CudaImageRef, unsigned);
DeformImageKernel deform_image_kernel();

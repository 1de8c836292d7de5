// Host platform: CUDA-OpenGL interop. The GL handle types are plain unsigned integers, so
// this header needs no GL header of its own and fits beside any GL loader.
#pragma once

#include "cuda_runtime_api.h"

extern "C" {
// Registers a GL texture; the host platform records its size and internal format and,
// on unmap, uploads what was written into the mapped array with glTextureSubImage2D.
cudaError_t cudaGraphicsGLRegisterImage(cudaGraphicsResource_t* resource, unsigned int image, unsigned int target,
                                        unsigned int flags);
cudaError_t cudaGraphicsGLRegisterBuffer(cudaGraphicsResource_t* resource, unsigned int buffer, unsigned int flags);
}

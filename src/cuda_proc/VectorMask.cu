#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "DeviceImageRow.h"
#include "cuda_proc/VectorFieldSampling.h"
#include "cuda_proc/VectorMaskKernels.h"

// Vector (x, y) covers mask pixels [x s, (x + 1) s) x [y s, (y + 1) s), cut to the mask; it is
// masked when any pixel of that cell is non-zero, so a thin wall inside a cell still masks the
// vector. A cell that lies beyond the mask (a mask smaller than the field's images, or of
// another aspect ratio) masks nothing; the mask is never read outside its bounds.
__global__ void vectorMaskKernel(CudaImageRef vectors, CudaImageRef mask, unsigned spacing) {
    const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= vectors.format.width || y >= vectors.format.height) return;
    const unsigned long long s = spacing > 0 ? spacing : 1;
    const unsigned long long x_begin = x * s;
    const unsigned long long y_begin = y * s;
    const unsigned long long mask_width = mask.format.width;
    const unsigned long long mask_height = mask.format.height;
    if (x_begin >= mask_width || y_begin >= mask_height) return;
    const unsigned long long x_end = x_begin + s < mask_width ? x_begin + s : mask_width;
    const unsigned long long y_end = y_begin + s < mask_height ? y_begin + s : mask_height;
    for (unsigned long long my = y_begin; my < y_end; ++my) {
        const unsigned char* row = image_row<const unsigned char>(mask, static_cast<unsigned>(my));
        for (unsigned long long mx = x_begin; mx < x_end; ++mx) {
            if (row[mx] != 0) {
                vector_field::store(vectors, x, y, vector_field::missing());
                return;
            }
        }
    }
}

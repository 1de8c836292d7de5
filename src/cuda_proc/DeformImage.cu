#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "DeviceImageRow.h"
#include "cuda_proc/DeformImageKernels.h"
#include "cuda_proc/VectorFieldSampling.h"

namespace {

__device__ inline int clamp_index(int value, int size) { return value < 0 ? 0 : (value >= size ? size - 1 : value); }

}  // namespace

// Symmetric half-way deformation: output(x, y) = image((x, y) + factor * d(x, y)), with d the
// field interpolated bilinearly at the pixel (missing vectors left out, an unknown
// displacement taken as zero) and the image sampled bilinearly with its edge pixels repeated
// outside. The block stages its pixels with a border of BORDER in shared memory, so samples
// that move less than BORDER - 1 pixels, the usual case after half a displacement, are read
// from the tile; farther ones are read from the image.
template <int BLOCK_W, int BLOCK_H, int BORDER, typename Pixel, typename Component, typename Vector>
__global__ void deformImageKernel(CudaImageRef image, CudaImageRef vectors, float factor, CudaImageRef output,
                                  unsigned spacing) {
    constexpr int tile_w = BLOCK_W + 2 * BORDER;
    constexpr int tile_h = BLOCK_H + 2 * BORDER;
    __shared__ Pixel tile[tile_h][tile_w];

    const int width = static_cast<int>(image.format.width);
    const int height = static_cast<int>(image.format.height);
    const int origin_x = static_cast<int>(blockIdx.x) * BLOCK_W - BORDER;
    const int origin_y = static_cast<int>(blockIdx.y) * BLOCK_H - BORDER;
    const int thread = static_cast<int>(threadIdx.y) * BLOCK_W + static_cast<int>(threadIdx.x);
    for (int i = thread; i < tile_w * tile_h; i += BLOCK_W * BLOCK_H) {
        const int gx = clamp_index(origin_x + i % tile_w, width);
        const int gy = clamp_index(origin_y + i / tile_w, height);
        tile[i / tile_w][i % tile_w] = image_row<const Pixel>(image, gy)[gx];
    }
    __syncthreads();

    const int x = origin_x + BORDER + static_cast<int>(threadIdx.x);
    const int y = origin_y + BORDER + static_cast<int>(threadIdx.y);
    if (x >= width || y >= height) return;

    float2 d;
    vector_field::sample(vectors, spacing, static_cast<float>(x), static_cast<float>(y), d);
    const float sx = static_cast<float>(x) + factor * d.x;
    const float sy = static_cast<float>(y) + factor * d.y;
    const float fx0 = floorf(sx);
    const float fy0 = floorf(sy);
    const float fx = sx - fx0;
    const float fy = sy - fy0;
    // Far outside the image every sample is an edge pixel; keep the indices in int range.
    const int x0 = static_cast<int>(fminf(fmaxf(fx0, -2.0f), static_cast<float>(width + 1)));
    const int y0 = static_cast<int>(fminf(fmaxf(fy0, -2.0f), static_cast<float>(height + 1)));

    auto pixel = [&](int px, int py) -> float {
        const int tx = px - origin_x;
        const int ty = py - origin_y;
        if (tx >= 0 && ty >= 0 && tx < tile_w && ty < tile_h) return static_cast<float>(tile[ty][tx]);
        return static_cast<float>(image_row<const Pixel>(image, clamp_index(py, height))[clamp_index(px, width)]);
    };
    const float top = (1.0f - fx) * pixel(x0, y0) + fx * pixel(x0 + 1, y0);
    const float bottom = (1.0f - fx) * pixel(x0, y0 + 1) + fx * pixel(x0 + 1, y0 + 1);
    const float value = (1.0f - fy) * top + fy * bottom;
    const float largest = output.format.max_value > 0 ? static_cast<float>(output.format.max_value) : 255.0f;
    image_row<Pixel>(output, y)[x] = static_cast<Pixel>(fminf(fmaxf(value + 0.5f, 0.0f), largest));
}

template __global__ void deformImageKernel<16, 16, 4, unsigned char, __half, __half2>(CudaImageRef, CudaImageRef, float,
                                                                                       CudaImageRef, unsigned);

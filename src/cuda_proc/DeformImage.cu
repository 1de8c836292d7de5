#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "DeviceImageRow.h"
#include "cuda_proc/DeformImageKernels.h"
#include "cuda_proc/VectorFieldSampling.h"

namespace {

__device__ inline int clamp_index(int value, int size) { return value < 0 ? 0 : (value >= size ? size - 1 : value); }

// Lanczos window of three lobes: the weights of the six samples at -2 ... 3 for a position t in
// [0, 1) after sample 0, normalised to sum to 1. Particle images of two to three pixels carry
// much of their energy near the sampling limit; linear or cubic interpolation moves such an
// image by up to a fifth less than asked at fractional positions, and since the two images of
// a pair are sampled at +t and -t, the window correlation reads that as a residual of several
// hundredths of a pixel. Three lobes cut it tenfold.
__device__ inline void lanczos3_weights(float t, float (&w)[6]) {
    constexpr float pi = 3.14159265358979f;
    // With x = m - t for the whole offsets m: sin(pi x) = -(-1)^m sin(pi t), and
    // sin(pi x / 3) = sin(pi m / 3) cos(pi t / 3) - cos(pi m / 3) sin(pi t / 3).
    constexpr float half_root3 = 0.866025403784439f;
    constexpr float sin_m[6] = {-half_root3, -half_root3, 0.0f, half_root3, half_root3, 0.0f};
    constexpr float cos_m[6] = {-0.5f, 0.5f, 1.0f, 0.5f, -0.5f, -1.0f};
    const float sin_t = sinf(pi * t);
    const float sin_l = sinf(pi * t / 3.0f);
    const float cos_l = cosf(pi * t / 3.0f);
    float sum = 0.0f;
    for (int i = 0; i < 6; ++i) {
        const int m = i - 2;
        const float x = static_cast<float>(m) - t;
        float v = 1.0f;
        if (fabsf(x) > 1e-4f) {
            const float sin_x = (m % 2 == 0) ? -sin_t : sin_t;
            v = 3.0f * sin_x * (sin_m[i] * cos_l - cos_m[i] * sin_l) / (pi * pi * x * x);
        }
        w[i] = v;
        sum += v;
    }
    for (int i = 0; i < 6; ++i) w[i] /= sum;
}

}  // namespace

// Symmetric half-way deformation: output(x, y) = image((x, y) + factor * d(x, y)), with d the
// field interpolated bilinearly at the pixel (missing vectors left out, an unknown
// displacement taken as zero) and the image sampled with the six-tap Lanczos kernel above,
// its edge pixels repeated outside. The block stages its pixels with a border of BORDER in
// shared memory, so a pixel whose six by six samples lie in the tile (a move of less than
// BORDER - 3 pixels, more near the block's middle: the usual case after half a displacement)
// reads them from there; others read the image.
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
    const int x0 = static_cast<int>(fminf(fmaxf(fx0, -3.0f), static_cast<float>(width + 2)));
    const int y0 = static_cast<int>(fminf(fmaxf(fy0, -3.0f), static_cast<float>(height + 2)));

    float wx[6];
    float wy[6];
    lanczos3_weights(fx, wx);
    lanczos3_weights(fy, wy);
    float value = 0.0f;
    const int tx = x0 - 2 - origin_x;
    const int ty = y0 - 2 - origin_y;
    if (tx >= 0 && ty >= 0 && tx + 6 <= tile_w && ty + 6 <= tile_h) {
        for (int j = 0; j < 6; ++j) {
            float row = 0.0f;
            for (int i = 0; i < 6; ++i) row += wx[i] * static_cast<float>(tile[ty + j][tx + i]);
            value += wy[j] * row;
        }
    } else {
        for (int j = 0; j < 6; ++j) {
            const Pixel* line = image_row<const Pixel>(image, clamp_index(y0 - 2 + j, height));
            float row = 0.0f;
            for (int i = 0; i < 6; ++i) row += wx[i] * static_cast<float>(line[clamp_index(x0 - 2 + i, width)]);
            value += wy[j] * row;
        }
    }
    const float largest = output.format.max_value > 0 ? static_cast<float>(output.format.max_value) : 255.0f;
    image_row<Pixel>(output, y)[x] = static_cast<Pixel>(fminf(fmaxf(value + 0.5f, 0.0f), largest));
}

DeformImageKernel deform_image_kernel() { return deformImageKernel<16, 16, 4, unsigned char, __half, __half2>; }

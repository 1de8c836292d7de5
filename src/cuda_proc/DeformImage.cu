#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "DeviceImageRow.h"
#include "cuda_proc/DeformImageKernels.h"
#include "cuda_proc/VectorFieldSampling.h"

namespace {

__device__ inline int clamp_index(int value, int size) { return value < 0 ? 0 : (value >= size ? size - 1 : value); }

// Lanczos window of TAPS / 2 lobes: the weights of the TAPS samples at 1 - TAPS / 2 ... TAPS / 2
// for a position t in [0, 1) after sample 0, normalised to sum to 1. Particle images of two to
// three pixels carry much of their energy near the sampling limit; linear or cubic
// interpolation moves such an image by up to a fifth less than asked at fractional positions,
// and since the two images of a pair are sampled at +t and -t, the window correlation reads
// that as a residual of several hundredths of a pixel. Three lobes cut it tenfold.
template <int TAPS>
__device__ inline void lanczos_weights(float t, float (&w)[TAPS]) {
    constexpr int lobes = TAPS / 2;
    constexpr float pi = 3.14159265358979f;
    // With x = m - t for the whole offsets m: sin(pi x) = -(-1)^m sin(pi t), and
    // sin(pi x / lobes) from the sine and cosine of pi t / lobes by the angle-sum rule.
    const float sin_t = sinf(pi * t);
    const float sin_l = sinf(pi * t / lobes);
    const float cos_l = cosf(pi * t / lobes);
    float sum = 0.0f;
    for (int i = 0; i < TAPS; ++i) {
        const int m = i - (lobes - 1);
        const float x = static_cast<float>(m) - t;
        float v = 1.0f;
        if (fabsf(x) > 1e-4f) {
            const float sin_x = (m % 2 == 0) ? -sin_t : sin_t;
            const float a = pi * static_cast<float>(m) / lobes;
            const float sin_xl = sinf(a) * cos_l - cosf(a) * sin_l;
            v = lobes * sin_x * sin_xl / (pi * pi * x * x);
        }
        w[i] = v;
        sum += v;
    }
    for (int i = 0; i < TAPS; ++i) w[i] /= sum;
}

}  // namespace

// Symmetric half-way deformation: output(x, y) = image((x, y) + factor * d(x, y)), with d the
// field interpolated bilinearly at the pixel (missing vectors left out, an unknown
// displacement taken as zero) and the image sampled with the six-tap Lanczos kernel above,
// its edge pixels repeated outside. The block stages its pixels with a border of BORDER in
// shared memory, so the samples of pixels that move less than BORDER - 3 pixels (more near the
// block's middle), the usual case after half a displacement, are read from the tile; farther
// ones are read from the image.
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

    auto pixel = [&](int px, int py) -> float {
        const int tx = px - origin_x;
        const int ty = py - origin_y;
        if (tx >= 0 && ty >= 0 && tx < tile_w && ty < tile_h) return static_cast<float>(tile[ty][tx]);
        return static_cast<float>(image_row<const Pixel>(image, clamp_index(py, height))[clamp_index(px, width)]);
    };
    constexpr int taps = 6;
    float wx[taps];
    float wy[taps];
    lanczos_weights(fx, wx);
    lanczos_weights(fy, wy);
    float value = 0.0f;
    for (int j = 0; j < taps; ++j) {
        float row = 0.0f;
        for (int i = 0; i < taps; ++i) row += wx[i] * pixel(x0 - (taps / 2 - 1) + i, y0 - (taps / 2 - 1) + j);
        value += wy[j] * row;
    }
    const float largest = output.format.max_value > 0 ? static_cast<float>(output.format.max_value) : 255.0f;
    image_row<Pixel>(output, y)[x] = static_cast<Pixel>(fminf(fmaxf(value + 0.5f, 0.0f), largest));
}

DeformImageKernel deform_image_kernel() { return deformImageKernel<16, 16, 4, unsigned char, __half, __half2>; }

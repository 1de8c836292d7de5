#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "DeviceImageRow.h"
#include "cuda_proc/DeformImageKernels.h"
#include "cuda_proc/VectorFieldSampling.h"

namespace {

__device__ inline int clamp_index(int value, int size) { return value < 0 ? 0 : (value >= size ? size - 1 : value); }

// Lanczos window of three lobes: the weights of the six samples at -2 ... 3 for a position t in
// [0, 1) after sample 0. Particle images of two to three pixels carry much of their energy near
// the sampling limit; linear or cubic interpolation moves such an image by up to a fifth less
// than asked at fractional positions, and since the two images of a pair are sampled at +t and
// -t, the window correlation reads that as a residual of several hundredths of a pixel. Three
// lobes cut it tenfold (two lobes only halve it).
//
// The weights come from a table at 1/64 pixel steps, built at compile time and interpolated
// linearly: that moves the centroid of the weights by less than 3e-5 pixels, and costs a third
// of evaluating the window per pixel.
constexpr int lanczos_steps = 64;

struct LanczosTable {
    // Normalised weights at t = k / lanczos_steps, each row padded with two zeros to eight, so
    // that the lookup blends whole rows in one vector operation.
    float w[lanczos_steps + 1][8];
};

// Weights at t in [0, 1], normalised to sum 1. With x = m - t for the whole offsets m:
// sin(pi x) = -(-1)^m sin(pi t), and sin(pi x / 3) = sin(pi m / 3) cos(pi t / 3) -
// cos(pi m / 3) sin(pi t / 3); sin(pi t) follows from sin(pi t / 3) by the triple angle, and
// pi t / 3 is at most pi / 3, where the Taylor series below are exact in double precision.
constexpr void lanczos3_weights(double t, float (&out)[8]) {
    if (t <= 0.0 || t >= 1.0) {
        for (int i = 0; i < 8; ++i) out[i] = i == (t <= 0.0 ? 2 : 3) ? 1.0f : 0.0f;
        return;
    }
    constexpr double pi = 3.14159265358979323846;
    constexpr double half_root3 = 0.86602540378443864676;
    constexpr double sin_m[6] = {-half_root3, -half_root3, 0.0, half_root3, half_root3, 0.0};
    constexpr double cos_m[6] = {-0.5, 0.5, 1.0, 0.5, -0.5, -1.0};
    const double u = pi * t / 3.0;
    double sin_l = 0.0;
    double cos_l = 0.0;
    double term_s = u;
    double term_c = 1.0;
    for (int k = 0; k < 12; ++k) {
        sin_l += term_s;
        cos_l += term_c;
        term_s *= -u * u / ((2 * k + 2) * (2 * k + 3));
        term_c *= -u * u / ((2 * k + 1) * (2 * k + 2));
    }
    const double sin_t = sin_l * (3.0 - 4.0 * sin_l * sin_l);
    double w[6] = {};
    double sum = 0.0;
    for (int i = 0; i < 6; ++i) {
        const double x = static_cast<double>(i - 2) - t;
        const double sign = (i % 2 == 0) ? -1.0 : 1.0;  // -(-1)^m with m = i - 2
        w[i] = sign * sin_t * (sin_m[i] * cos_l - cos_m[i] * sin_l) / (x * x);
        sum += w[i];
    }
    for (int i = 0; i < 6; ++i) out[i] = static_cast<float>(w[i] / sum);
    out[6] = out[7] = 0.0f;
}

constexpr LanczosTable make_lanczos_table() {
    LanczosTable table{};
    for (int k = 0; k <= lanczos_steps; ++k) lanczos3_weights(static_cast<double>(k) / lanczos_steps, table.w[k]);
    return table;
}

__device__ const LanczosTable lanczos_table = make_lanczos_table();

// The weights for t in [0, 1) in w[0 .. 5]; they sum to one up to rounding. w[6] and w[7] are 0.
__device__ __forceinline__ void lanczos3_lookup(float t, float (&w)[8]) {
    const float position = t * static_cast<float>(lanczos_steps);
    int k = static_cast<int>(position);
    k = k < 0 ? 0 : (k > lanczos_steps - 1 ? lanczos_steps - 1 : k);
    const float f = position - static_cast<float>(k);
    const float* lower = lanczos_table.w[k];
    const float* upper = lanczos_table.w[k + 1];
    for (int i = 0; i < 8; ++i) w[i] = lower[i] + f * (upper[i] - lower[i]);
}

// Displacement at image position (px, py), as vector_field::sample gives it: the grid position
// comes from a multiplication by the reciprocal spacing (exact for the usual power-of-two
// spacings), and where all four surrounding vectors are valid, which is nearly everywhere, their
// bilinear blend is taken directly, its weights summing to one. Missing vectors go the general way.
__device__ __forceinline__ float2 field_displacement(const CudaImageRef& field, unsigned spacing, float inverse_spacing,
                                                     float half_cell, float px, float py) {
    const int width = static_cast<int>(field.format.width);
    const int height = static_cast<int>(field.format.height);
    if (width <= 0 || height <= 0) return make_float2(0.0f, 0.0f);
    const float gx = vector_field::clamp((px - half_cell) * inverse_spacing, 0.0f, static_cast<float>(width - 1));
    const float gy = vector_field::clamp((py - half_cell) * inverse_spacing, 0.0f, static_cast<float>(height - 1));
    // Both are non-negative, so truncation is the floor.
    const int x0 = static_cast<int>(gx);
    const int y0 = static_cast<int>(gy);
    const int x1 = x0 + 1 < width ? x0 + 1 : x0;
    const int y1 = y0 + 1 < height ? y0 + 1 : y0;
    const __half2* top = image_row<const __half2>(field, static_cast<unsigned>(y0));
    const __half2* bottom = image_row<const __half2>(field, static_cast<unsigned>(y1));
    const float2 a = vector_field::to_float2(top[x0]);
    const float2 b = vector_field::to_float2(top[x1]);
    const float2 c = vector_field::to_float2(bottom[x0]);
    const float2 e = vector_field::to_float2(bottom[x1]);
    // A NaN or infinity in any component makes the sum non-finite.
    if (!vector_field::is_finite((a.x + a.y) + (b.x + b.y) + ((c.x + c.y) + (e.x + e.y)))) {
        float2 d;
        vector_field::sample(field, spacing, px, py, d);
        return d;
    }
    const float fx = gx - static_cast<float>(x0);
    const float fy = gy - static_cast<float>(y0);
    const float upper_x = a.x + fx * (b.x - a.x);
    const float upper_y = a.y + fx * (b.y - a.y);
    const float lower_x = c.x + fx * (e.x - c.x);
    const float lower_y = c.y + fx * (e.y - c.y);
    return make_float2(upper_x + fy * (lower_x - upper_x), upper_y + fy * (lower_y - upper_y));
}

// The row loop fully unrolled, on either compiler: the host compiler keeps a six-trip loop
// rolled at -O2, and its counting and addressing then cost a fifth of the blend.
#if defined(__CUDA_ARCH__)
#define DEFORM_UNROLL _Pragma("unroll")
#else
#define DEFORM_UNROLL _Pragma("GCC unroll 6")
#endif

// The six rows of samples from row(0) down, eight columns of each (the last two unused),
// blended down with the weights wy into one value per column. Eight columns rather than six:
// a loop the host compiler's vectoriser takes, where it leaves a six-wide one alone.
template <typename Pixel, typename Rows>
__device__ __forceinline__ void blend_rows(const Rows& row, const float (&wy)[8], float (&columns)[8]) {
    DEFORM_UNROLL
    for (int j = 0; j < 6; ++j) {
        const Pixel* p = row(j);
        for (int i = 0; i < 8; ++i) columns[i] += wy[j] * static_cast<float>(p[i]);
    }
}

}  // namespace

// Symmetric half-way deformation: output(x, y) = image((x, y) + factor * d(x, y)), with d the
// field interpolated bilinearly at the pixel (missing vectors left out, an unknown
// displacement taken as zero) and the image sampled with the six-tap Lanczos kernel above,
// its edge pixels repeated outside.
//
// Blocks whose tile (the block with a border of BORDER) lies inside the image read their
// samples straight from it: neighbouring pixels share nearly all of them, so the cache serves
// them, and such a block needs no barrier (on a processor, its threads then run as a plain
// loop). Blocks at the image's edges stage the tile in shared memory with the edge pixels
// repeated, so a pixel whose six by six samples lie in the tile (a move of less than
// BORDER - 3 pixels, more near the block's middle: the usual case after half a displacement)
// needs no clamping. Samples reaching beyond both go the clamped way.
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
    // The same for every thread of the block, so all of them or none reach the barrier.
    const bool staged = origin_x < 0 || origin_y < 0 || origin_x + tile_w > width || origin_y + tile_h > height;
    if (staged) {
        for (int i = static_cast<int>(threadIdx.y) * BLOCK_W + static_cast<int>(threadIdx.x); i < tile_w * tile_h;
             i += BLOCK_W * BLOCK_H) {
            const int gx = clamp_index(origin_x + i % tile_w, width);
            const int gy = clamp_index(origin_y + i / tile_w, height);
            tile[i / tile_w][i % tile_w] = image_row<const Pixel>(image, gy)[gx];
        }
        __syncthreads();
    }

    const int x = origin_x + BORDER + static_cast<int>(threadIdx.x);
    const int y = origin_y + BORDER + static_cast<int>(threadIdx.y);
    if (x >= width || y >= height) return;
    const float s = spacing > 0 ? static_cast<float>(spacing) : 1.0f;
    const float2 d =
        field_displacement(vectors, spacing, 1.0f / s, 0.5f * (s - 1.0f), static_cast<float>(x), static_cast<float>(y));
    // Far outside the image every sample is an edge pixel, so the position is clamped to
    // where that is already so (which also keeps the indices in int range).
    const float sx = vector_field::clamp(static_cast<float>(x) + factor * d.x, -3.0f, static_cast<float>(width + 2));
    const float sy = vector_field::clamp(static_cast<float>(y) + factor * d.y, -3.0f, static_cast<float>(height + 2));
    const int x0 = vector_field::floor_int(sx);
    const int y0 = vector_field::floor_int(sy);
    float wx[8];
    float wy[8];
    lanczos3_lookup(sx - static_cast<float>(x0), wx);
    lanczos3_lookup(sy - static_cast<float>(y0), wy);

    // Separable: the six rows are blended down first, into one value per column, then the
    // columns across.
    float columns[8] = {};
    const int left = x0 - 2;
    const int top = y0 - 2;
    const int tx = left - origin_x;
    const int ty = top - origin_y;
    if (staged && tx >= 0 && ty >= 0 && tx + 8 <= tile_w && ty + 6 <= tile_h) {
        blend_rows<Pixel>([&](int j) { return &tile[ty + j][tx]; }, wy, columns);
    } else if (left >= 0 && top >= 0 && left + 8 <= width && top + 6 <= height) {
        blend_rows<Pixel>([&](int j) { return image_row<const Pixel>(image, static_cast<unsigned>(top + j)) + left; },
                          wy, columns);
    } else {
        int offsets[6];
        for (int i = 0; i < 6; ++i) offsets[i] = clamp_index(left + i, width);
        for (int j = 0; j < 6; ++j) {
            const Pixel* line = image_row<const Pixel>(image, static_cast<unsigned>(clamp_index(top + j, height)));
            for (int i = 0; i < 6; ++i) columns[i] += wy[j] * static_cast<float>(line[offsets[i]]);
        }
    }
    const float value = (((wx[0] * columns[0] + wx[1] * columns[1]) + (wx[2] * columns[2] + wx[3] * columns[3])) +
                         (wx[4] * columns[4] + wx[5] * columns[5]));
    const float largest = output.format.max_value > 0 ? static_cast<float>(output.format.max_value) : 255.0f;
    image_row<Pixel>(output, y)[x] = static_cast<Pixel>(vector_field::clamp(value + 0.5f, 0.0f, largest));
}

DeformImageKernel deform_image_kernel() { return deformImageKernel<16, 16, 4, unsigned char, __half, __half2>; }

#pragma once

// Device helpers shared by the post-processing kernels: access to half-float vector
// fields, missing (NaN) vectors, and sampling a vector field at an image position.

#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "CudaImageRef.h"
#include "DeviceImageRow.h"

namespace vector_field {

// False for NaN and infinities (x - x is 0 only for finite x).
__host__ __device__ inline bool is_finite(float value) { return value - value == 0.0f; }
__host__ __device__ inline bool is_finite(float2 v) { return is_finite(v.x) && is_finite(v.y); }

// v limited to [lo, hi], lo for NaN; plain comparisons, which compile to min/max instructions
// where the library calls fminf and fmaxf would not be inlined.
__host__ __device__ inline float clamp(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// Largest integer not above v, for v well within int range.
__host__ __device__ inline int floor_int(float v) {
    const int i = static_cast<int>(v);
    return static_cast<float>(i) > v ? i - 1 : i;
}

__device__ inline float2 missing() {
    const float nan = __int_as_float(0x7fc00000);
    return make_float2(nan, nan);
}

__device__ inline float2 to_float2(__half2 v) { return __half22float2(v); }
__device__ inline __half2 to_half2(float2 v) { return __floats2half2_rn(v.x, v.y); }

__device__ inline float2 load(const CudaImageRef& field, unsigned x, unsigned y) {
    return to_float2(image_row<const __half2>(field, y)[x]);
}

__device__ inline void store(const CudaImageRef& field, unsigned x, unsigned y, float2 v) {
    image_row<__half2>(field, y)[x] = to_half2(v);
}

// Stages the tile_w x tile_h vectors of `field` whose top left is (origin_x, origin_y) in
// `tile`, positions outside the field as missing. Every thread of the block takes part (thread
// is its index among `threads`); the caller synchronises before reading.
template <int tile_w, int tile_h>
__device__ inline void load_tile(const CudaImageRef& field, __half2 (&tile)[tile_h][tile_w], int origin_x, int origin_y,
                                 int thread, int threads) {
    const int width = static_cast<int>(field.format.width);
    const int height = static_cast<int>(field.format.height);
    for (int i = thread; i < tile_w * tile_h; i += threads) {
        const int gx = origin_x + i % tile_w;
        const int gy = origin_y + i / tile_w;
        const bool in_field = gx >= 0 && gy >= 0 && gx < width && gy < height;
        tile[i / tile_w][i % tile_w] = in_field ? image_row<const __half2>(field, gy)[gx] : to_half2(missing());
    }
}

// The field's vectors describe cells of `spacing` by `spacing` pixels, each vector at the
// centre of its cell. Returns the displacement at image position (px, py): bilinear over the
// four surrounding vectors, leaving out missing ones and renormalising the weights; when all
// four are missing, the inverse-square-distance mean of the valid vectors of the 4 x 4 ring
// around them. False (and a zero vector) when none of those is valid, so callers treat an
// unknown displacement as zero and stay finite.
__device__ inline bool sample(const CudaImageRef& field, unsigned spacing, float px, float py, float2& out) {
    out = make_float2(0.0f, 0.0f);
    const int width = static_cast<int>(field.format.width);
    const int height = static_cast<int>(field.format.height);
    if (width <= 0 || height <= 0) return false;
    const float s = spacing > 0 ? static_cast<float>(spacing) : 1.0f;
    const float half_cell = 0.5f * (s - 1.0f);
    const float gx = clamp((px - half_cell) / s, 0.0f, static_cast<float>(width - 1));
    const float gy = clamp((py - half_cell) / s, 0.0f, static_cast<float>(height - 1));
    // Both are clamped to be non-negative, so truncation is the floor.
    const int x0 = static_cast<int>(gx);
    const int y0 = static_cast<int>(gy);
    const int x1 = x0 + 1 < width ? x0 + 1 : x0;
    const int y1 = y0 + 1 < height ? y0 + 1 : y0;
    const float fx = gx - static_cast<float>(x0);
    const float fy = gy - static_cast<float>(y0);

    const int xs[2] = {x0, x1};
    const int ys[2] = {y0, y1};
    const float wx[2] = {1.0f - fx, fx};
    const float wy[2] = {1.0f - fy, fy};
    float sum_w = 0.0f;
    float2 sum = make_float2(0.0f, 0.0f);
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const float w = wx[i] * wy[j];
            if (w <= 0.0f) continue;
            const float2 v = load(field, xs[i], ys[j]);
            if (!is_finite(v)) continue;
            sum.x += w * v.x;
            sum.y += w * v.y;
            sum_w += w;
        }
    }
    if (sum_w <= 0.0f) {
        for (int y = y0 - 1; y <= y0 + 2; ++y) {
            if (y < 0 || y >= height) continue;
            for (int x = x0 - 1; x <= x0 + 2; ++x) {
                if (x < 0 || x >= width) continue;
                const float2 v = load(field, x, y);
                if (!is_finite(v)) continue;
                const float dx = static_cast<float>(x) - gx;
                const float dy = static_cast<float>(y) - gy;
                const float w = 1.0f / (dx * dx + dy * dy + 0.25f);
                sum.x += w * v.x;
                sum.y += w * v.y;
                sum_w += w;
            }
        }
    }
    if (sum_w <= 0.0f) return false;
    out = make_float2(sum.x / sum_w, sum.y / sum_w);
    return true;
}

}  // namespace vector_field

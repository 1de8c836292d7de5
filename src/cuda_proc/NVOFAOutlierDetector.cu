#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "DeviceImageRow.h"
#include "cuda_proc/NVOFAOutlierDetectorKernels.h"
#include "cuda_proc/VectorFieldSampling.h"

namespace {

// The accelerator's fixed-point format: 32 steps per pixel.
constexpr float raw_per_pixel = 32.0f;

__device__ inline float2 load_raw(const CudaImageRef& field, unsigned x, unsigned y) {
    const short* row = image_row<const short>(field, y);
    return make_float2(static_cast<float>(row[2 * x]) / raw_per_pixel, static_cast<float>(row[2 * x + 1]) / raw_per_pixel);
}

// The backward vector where the forward vector f of cell (x, y) ends: at cell (x, y) + f / s,
// with cells `spacing` pixels apart, blended bilinearly from the four cells around it (the
// field's edge cells repeated beyond it). Reading it at the same cell instead would miss by
// the field's gradient times the displacement, which in a vortex of a few pixels' speed
// exceeds the threshold and rejects correct vectors. A spacing of 0 (unknown) reads the cell.
__device__ inline float2 backward_at_end(const CudaImageRef& backward, unsigned x, unsigned y, float2 f,
                                         unsigned spacing) {
    if (spacing == 0) return load_raw(backward, x, y);
    const unsigned width = backward.format.width;
    const unsigned height = backward.format.height;
    const float s = static_cast<float>(spacing);
    const float gx = vector_field::clamp(static_cast<float>(x) + f.x / s, 0.0f, static_cast<float>(width - 1));
    const float gy = vector_field::clamp(static_cast<float>(y) + f.y / s, 0.0f, static_cast<float>(height - 1));
    const unsigned x0 = static_cast<unsigned>(gx);  // non-negative: truncation is the floor
    const unsigned y0 = static_cast<unsigned>(gy);
    const unsigned x1 = x0 + 1 < width ? x0 + 1 : x0;
    const unsigned y1 = y0 + 1 < height ? y0 + 1 : y0;
    const float fx = gx - static_cast<float>(x0);
    const float fy = gy - static_cast<float>(y0);
    const float2 a = load_raw(backward, x0, y0);
    const float2 b = load_raw(backward, x1, y0);
    const float2 c = load_raw(backward, x0, y1);
    const float2 d = load_raw(backward, x1, y1);
    const float top_x = a.x + fx * (b.x - a.x);
    const float top_y = a.y + fx * (b.y - a.y);
    const float bottom_x = c.x + fx * (d.x - c.x);
    const float bottom_y = c.y + fx * (d.y - c.y);
    return make_float2(top_x + fy * (bottom_x - top_x), top_y + fy * (bottom_y - top_y));
}

// Squared length of forward + backward, in pixels squared, for the forward vector f of cell
// (x, y) and the backward vector where it ends.
__device__ inline float disagreement_squared(const CudaImageRef& backward, unsigned x, unsigned y, float2 f,
                                             unsigned spacing) {
    const float2 b = backward_at_end(backward, x, y, f, spacing);
    const float dx = f.x + b.x;
    const float dy = f.y + b.y;
    return dx * dx + dy * dy;
}

// The forward vector at (x, y) in pixels; true when it agrees with the backward one.
__device__ inline bool check(const CudaImageRef& forward, const CudaImageRef& backward, unsigned x, unsigned y,
                             float threshold_squared, unsigned spacing, float2& f) {
    f = load_raw(forward, x, y);
    return disagreement_squared(backward, x, y, f, spacing) <= threshold_squared;
}

__device__ inline bool inside(const CudaImageRef& image, unsigned x, unsigned y) {
    return image.device_ptr != nullptr && x < image.format.width && y < image.format.height;
}

}  // namespace

// A vector passes when |forward + backward|^2 <= threshold_squared; it is written in pixels,
// a rejected vector as missing (NaN).
__global__ void nvofaCheckKernel(CudaImageRef forward, CudaImageRef backward, CudaImageRef output,
                                 float threshold_squared, CudaImageRef mask, unsigned spacing) {
    const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= output.format.width || y >= output.format.height) return;
    float2 f;
    const bool valid = check(forward, backward, x, y, threshold_squared, spacing, f);
    vector_field::store(output, x, y, valid ? f : vector_field::missing());
    image_row<unsigned char>(mask, y)[x] = valid ? 1 : 0;
}

// The same check, then the exponential moving average with the previous frame's field:
// alpha * new + (1 - alpha) * previous where the previous vector is usable (inside the previous
// field, passed its own check and is not NaN), the new vector alone where it is not. A rejected
// vector stays missing here; the tile pass fills it from its neighbours.
__global__ void nvofaCheckHistoryKernel(CudaImageRef forward, CudaImageRef backward, CudaImageRef intermediate,
                                        CudaImageRef mask, CudaImageRef previous, CudaImageRef previous_mask,
                                        float threshold_squared, float alpha, unsigned spacing) {
    const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= intermediate.format.width || y >= intermediate.format.height) return;
    float2 f;
    const bool valid = check(forward, backward, x, y, threshold_squared, spacing, f);
    float2 result = vector_field::missing();
    if (valid) {
        result = f;
        const bool previous_checked =
            inside(previous, x, y) && inside(previous_mask, x, y) && image_row<const unsigned char>(previous_mask, y)[x] != 0;
        if (previous_checked) {
            const float2 p = vector_field::load(previous, x, y);
            if (vector_field::is_finite(p)) {
                result = make_float2(alpha * f.x + (1.0f - alpha) * p.x, alpha * f.y + (1.0f - alpha) * p.y);
            }
        }
    }
    vector_field::store(intermediate, x, y, result);
    image_row<unsigned char>(mask, y)[x] = valid ? 1 : 0;
}

// Second pass over BLOCK_W x BLOCK_H tiles of the intermediate field, staged with a border of
// 3 vectors: a valid vector is kept; a missing one becomes the weighted mean of the valid
// vectors of its 7 x 7 neighbourhood, each weighted by the inverse of its squared distance and
// of (1 + its own forward-backward disagreement squared), so that neighbours the accelerator
// agrees with itself about count most. Without a valid neighbour it stays missing.
template <int BLOCK_W, int BLOCK_H>
__global__ void nvofaTileKernel(CudaImageRef forward, CudaImageRef backward, CudaImageRef intermediate,
                                CudaImageRef output, unsigned spacing) {
    constexpr int border = 3;
    constexpr int tile_w = BLOCK_W + 2 * border;
    constexpr int tile_h = BLOCK_H + 2 * border;
    __shared__ __half2 tile[tile_h][tile_w];

    const int width = static_cast<int>(intermediate.format.width);
    const int height = static_cast<int>(intermediate.format.height);
    const int origin_x = static_cast<int>(blockIdx.x) * BLOCK_W - border;
    const int origin_y = static_cast<int>(blockIdx.y) * BLOCK_H - border;
    const int thread = static_cast<int>(threadIdx.y) * BLOCK_W + static_cast<int>(threadIdx.x);
    vector_field::load_tile(intermediate, tile, origin_x, origin_y, thread, BLOCK_W * BLOCK_H);
    __syncthreads();

    const int x = origin_x + border + static_cast<int>(threadIdx.x);
    const int y = origin_y + border + static_cast<int>(threadIdx.y);
    if (x >= width || y >= height) return;
    const int tx = static_cast<int>(threadIdx.x) + border;
    const int ty = static_cast<int>(threadIdx.y) + border;
    const float2 centre = vector_field::to_float2(tile[ty][tx]);
    if (vector_field::is_finite(centre)) {
        vector_field::store(output, x, y, centre);
        return;
    }
    float2 sum = make_float2(0.0f, 0.0f);
    float sum_w = 0.0f;
    for (int dy = -border; dy <= border; ++dy) {
        for (int dx = -border; dx <= border; ++dx) {
            const float2 v = vector_field::to_float2(tile[ty + dy][tx + dx]);
            if (!vector_field::is_finite(v)) continue;
            const unsigned nx = static_cast<unsigned>(x + dx);
            const unsigned ny = static_cast<unsigned>(y + dy);
            const float e2 = disagreement_squared(backward, nx, ny, load_raw(forward, nx, ny), spacing);
            const float w = 1.0f / (static_cast<float>(dx * dx + dy * dy) * (1.0f + e2));
            sum.x += w * v.x;
            sum.y += w * v.y;
            sum_w += w;
        }
    }
    vector_field::store(output, x, y, sum_w > 0.0f ? make_float2(sum.x / sum_w, sum.y / sum_w) : vector_field::missing());
}

NvofaTileKernel nvofa_tile_kernel() { return nvofaTileKernel<16, 16>; }

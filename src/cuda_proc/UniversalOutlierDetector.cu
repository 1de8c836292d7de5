#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "DeviceImageRow.h"
#include "cuda_proc/UniversalOutlierDetectorKernels.h"
#include "cuda_proc/VectorFieldSampling.h"

namespace {

// Median of the first n values (n >= 1); sorts them in place.
template <int CAPACITY>
__device__ inline float median(float (&values)[CAPACITY], int n) {
    for (int i = 1; i < n; ++i) {
        const float v = values[i];
        int j = i - 1;
        while (j >= 0 && values[j] > v) {
            values[j + 1] = values[j];
            --j;
        }
        values[j + 1] = v;
    }
    return (n % 2 == 1) ? values[n / 2] : 0.5f * (values[n / 2 - 1] + values[n / 2]);
}

template <int CAPACITY>
__device__ inline float median_residual(const float (&values)[CAPACITY], int n, float centre_median) {
    float residuals[CAPACITY];
    for (int i = 0; i < n; ++i) residuals[i] = fabsf(values[i] - centre_median);
    return median(residuals, n);
}

}  // namespace

// The normalised median test of Westerweel and Scarano, per component: with m the median of
// the neighbours (centre left out) and r the median of their absolute deviations from m, the
// centre's residual is |u - m| / (r + noise); the vector fails when the sum of both components'
// squared residuals exceeds threshold_squared.
// Neighbours are taken in point-symmetric pairs (offsets d and -d), so that on a linear field
// the median is the centre's own value and a gradient is never mistaken for an outlier. Past
// the field's edge a neighbour q is continued linearly through its nearest edge vector b,
// 2 u(b) - u(2 b - q), except where b is the centre itself, so a spike on the edge or in a
// corner cannot vouch for itself. Missing (NaN) neighbours are left out; where no complete
// pair remains, the unpaired neighbours are used. A failed or missing vector becomes the
// neighbours' median (missing when it has none).
// Blend: alpha * tested + (1 - alpha) * previous where both are valid, the valid one of the two
// otherwise; a NaN previous vector (masked last frame) counts as missing.
template <int BLOCK_W, int BLOCK_H, int R>
__global__ void universalOutlierKernel(CudaImageRef input, CudaImageRef output, float threshold_squared, float noise,
                                       CudaImageRef previous, float alpha) {
    constexpr int tile_w = BLOCK_W + 2 * R;
    constexpr int tile_h = BLOCK_H + 2 * R;
    constexpr int side = 2 * R + 1;
    constexpr int capacity = side * side - 1;
    __shared__ __half2 tile[tile_h][tile_w];

    const int width = static_cast<int>(input.format.width);
    const int height = static_cast<int>(input.format.height);
    const int origin_x = static_cast<int>(blockIdx.x) * BLOCK_W - R;
    const int origin_y = static_cast<int>(blockIdx.y) * BLOCK_H - R;
    const int thread = static_cast<int>(threadIdx.y) * BLOCK_W + static_cast<int>(threadIdx.x);
    vector_field::load_tile(input, tile, origin_x, origin_y, thread, BLOCK_W * BLOCK_H);
    __syncthreads();

    const int x = origin_x + R + static_cast<int>(threadIdx.x);
    const int y = origin_y + R + static_cast<int>(threadIdx.y);
    if (x >= width || y >= height) return;
    auto in_field = [&](int px, int py) { return px >= 0 && py >= 0 && px < width && py < height; };
    // Field vector at (px, py), inside the field; from the tile where it holds it.
    auto vector_at = [&](int px, int py) -> float2 {
        const int tx = px - origin_x;
        const int ty = py - origin_y;
        if (tx >= 0 && ty >= 0 && tx < tile_w && ty < tile_h) return vector_field::to_float2(tile[ty][tx]);
        return vector_field::load(input, px, py);
    };

    const float2 centre = vector_at(x, y);
    const bool centre_valid = vector_field::is_finite(centre);

    // Every offset's neighbour, or missing.
    float2 around[side][side];
    for (int dy = -R; dy <= R; ++dy) {
        for (int dx = -R; dx <= R; ++dx) {
            float2 v = vector_field::missing();
            const int qx = x + dx;
            const int qy = y + dy;
            if (dx == 0 && dy == 0) {
                // the centre is not its own neighbour
            } else if (in_field(qx, qy)) {
                v = vector_at(qx, qy);
            } else {
                const int bx = qx < 0 ? 0 : (qx >= width ? width - 1 : qx);
                const int by = qy < 0 ? 0 : (qy >= height ? height - 1 : qy);
                const int mx = 2 * bx - qx;
                const int my = 2 * by - qy;
                if ((bx != x || by != y) && in_field(mx, my)) {
                    const float2 edge = vector_at(bx, by);
                    const float2 mirrored = vector_at(mx, my);
                    v = make_float2(2.0f * edge.x - mirrored.x, 2.0f * edge.y - mirrored.y);
                }
            }
            around[dy + R][dx + R] = v;
        }
    }

    float us[capacity];
    float vs[capacity];
    int n = 0;
    for (int pass = 0; pass < 2 && n == 0; ++pass) {
        for (int dy = -R; dy <= R; ++dy) {
            for (int dx = -R; dx <= R; ++dx) {
                const float2 v = around[dy + R][dx + R];
                if (!vector_field::is_finite(v)) continue;
                if (pass == 0 && !vector_field::is_finite(around[R - dy][R - dx])) continue;
                us[n] = v.x;
                vs[n] = v.y;
                ++n;
            }
        }
    }

    float2 tested = centre;
    if (n > 0) {
        const float median_u = median(us, n);
        const float median_v = median(vs, n);
        bool passed = false;
        if (centre_valid) {
            const float ru = (centre.x - median_u) / (median_residual(us, n, median_u) + noise);
            const float rv = (centre.y - median_v) / (median_residual(vs, n, median_v) + noise);
            passed = ru * ru + rv * rv <= threshold_squared;
        }
        if (!passed) tested = make_float2(median_u, median_v);
    }

    float2 result = tested;
    if (previous.device_ptr != nullptr && static_cast<unsigned>(x) < previous.format.width &&
        static_cast<unsigned>(y) < previous.format.height) {
        const float2 before = vector_field::load(previous, x, y);
        if (vector_field::is_finite(before)) {
            result = vector_field::is_finite(tested)
                         ? make_float2(alpha * tested.x + (1.0f - alpha) * before.x, alpha * tested.y + (1.0f - alpha) * before.y)
                         : before;
        }
    }
    vector_field::store(output, x, y, result);
}

UniversalOutlierKernel universal_outlier_kernel(uint32_t radius) {
    switch (radius) {
    case 1: return universalOutlierKernel<16, 16, 1>;
    case 2: return universalOutlierKernel<16, 16, 2>;
    default: return nullptr;
    }
}

#include "CLAHEKernels.h"

#include "DeviceImageRow.h"

#include <cstdint>

#include <cub/block/block_reduce.cuh>
#include <cub/block/block_scan.cuh>

namespace {

template <typename T>
constexpr uint32_t clahe_bins = sizeof(T) == 1 ? 256u : 65536u;

// One row of the histogram buffer per tile.
__device__ inline uint32_t* hist_row(const CudaImageRef& hist, uint32_t tile) {
    return image_row<uint32_t>(hist, tile);
}

// Mirror a coordinate past the image edge back inside without repeating the edge sample,
// so the last, partial tiles still hold a full tile of samples.
__device__ inline uint32_t reflect101(uint32_t v, uint32_t n) {
    if (n == 1) {
        return 0;
    }
    const uint32_t period = 2 * (n - 1);
    v %= period;
    return v < n ? v : period - v;
}

} // namespace

template <typename T>
__global__ void tileHistogramKernel(CudaImageRef input, CudaImageRef hist, Point tile_grid,
                                    Point tile_size, uint32_t clip) {
    constexpr uint32_t bins = clahe_bins<T>;
    constexpr uint32_t threads = CLAHE_HIST_BLOCK_X * CLAHE_HIST_BLOCK_Y;
    constexpr uint32_t per_thread = bins / threads;
    using Reduce = cub::BlockReduce<uint32_t, CLAHE_HIST_BLOCK_X, cub::BLOCK_REDUCE_WARP_REDUCTIONS,
                                    CLAHE_HIST_BLOCK_Y>;
    using Scan = cub::BlockScan<uint32_t, CLAHE_HIST_BLOCK_X, cub::BLOCK_SCAN_RAKING,
                                CLAHE_HIST_BLOCK_Y>;
    __shared__ typename Reduce::TempStorage reduce_storage;
    __shared__ typename Scan::TempStorage scan_storage;
    __shared__ uint32_t total_excess;

    const uint32_t tid = threadIdx.y * CLAHE_HIST_BLOCK_X + threadIdx.x;
    uint32_t* table = hist_row(hist, blockIdx.y * tile_grid.x + blockIdx.x);
    // 256 counts fit in shared memory; 65536 are counted in the tile's row in place.
    uint32_t* counts;
    if constexpr (bins == 256) {
        __shared__ uint32_t shared_counts[256];
        counts = shared_counts;
    } else {
        counts = table;
    }

    for (uint32_t b = tid; b < bins; b += threads) {
        counts[b] = 0;
    }
    __syncthreads();

    const uint32_t x0 = blockIdx.x * tile_size.x;
    const uint32_t y0 = blockIdx.y * tile_size.y;
    const uint32_t width = input.format.width;
    const uint32_t height = input.format.height;
    for (uint32_t ty = threadIdx.y; ty < tile_size.y; ty += CLAHE_HIST_BLOCK_Y) {
        const T* row = image_row<const T>(input, reflect101(y0 + ty, height));
        for (uint32_t tx = threadIdx.x; tx < tile_size.x; tx += CLAHE_HIST_BLOCK_X) {
            atomicAdd(&counts[row[reflect101(x0 + tx, width)]], 1u);
        }
    }
    __syncthreads();

    // Each thread owns a contiguous run of bins from here on.
    const uint32_t first = tid * per_thread;
    if (clip > 0) {
        uint32_t excess = 0;
        for (uint32_t k = 0; k < per_thread; ++k) {
            const uint32_t c = counts[first + k];
            if (c > clip) {
                excess += c - clip;
                counts[first + k] = clip;
            }
        }
        const uint32_t total = Reduce(reduce_storage).Sum(excess);
        if (tid == 0) {
            total_excess = total;
        }
        __syncthreads();
        // The excess is spread evenly; what does not divide goes one count each to
        // evenly spaced bins.
        const uint32_t batch = total_excess / bins;
        const uint32_t residual = total_excess - batch * bins;
        const uint32_t step = residual > 0 ? (bins / residual > 0 ? bins / residual : 1) : 1;
        for (uint32_t k = 0; k < per_thread; ++k) {
            const uint32_t b = first + k;
            counts[b] += batch + ((residual > 0 && b % step == 0 && b / step < residual) ? 1u : 0u);
        }
    }

    uint32_t run_sum = 0;
    for (uint32_t k = 0; k < per_thread; ++k) {
        run_sum += counts[first + k];
    }
    uint32_t running;
    Scan(scan_storage).ExclusiveSum(run_sum, running);
    for (uint32_t k = 0; k < per_thread; ++k) {
        running += counts[first + k];
        table[first + k] = running;
    }
}

template <typename T>
__global__ void transformKernel(CudaImageRef input, CudaImageRef output, CudaImageRef hist,
                                Point tile_grid, Point tile_size, float scale) {
    const uint32_t x = blockIdx.x * blockDim.x + threadIdx.x;
    const uint32_t y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= input.format.width || y >= input.format.height) {
        return;
    }
    const T value = image_row<const T>(input, y)[x];

    // Tile centres sit at (i + 0.5) tile sizes; outside the outermost centres a pixel
    // uses the edge tiles only.
    const float txf = static_cast<float>(x) * (1.0f / static_cast<float>(tile_size.x)) - 0.5f;
    const float tyf = static_cast<float>(y) * (1.0f / static_cast<float>(tile_size.y)) - 0.5f;
    const int tx = static_cast<int>(floorf(txf));
    const int ty = static_cast<int>(floorf(tyf));
    const float xa = txf - static_cast<float>(tx);
    const float ya = tyf - static_cast<float>(ty);
    const int last_x = static_cast<int>(tile_grid.x) - 1;
    const int last_y = static_cast<int>(tile_grid.y) - 1;
    const uint32_t tx1 = static_cast<uint32_t>(tx < 0 ? 0 : tx);
    const uint32_t tx2 = static_cast<uint32_t>(tx + 1 > last_x ? last_x : tx + 1);
    const uint32_t ty1 = static_cast<uint32_t>(ty < 0 ? 0 : ty);
    const uint32_t ty2 = static_cast<uint32_t>(ty + 1 > last_y ? last_y : ty + 1);

    auto lut = [&](uint32_t tile_x, uint32_t tile_y) {
        return static_cast<float>(hist_row(hist, tile_y * tile_grid.x + tile_x)[value]);
    };
    // Blends written as a + w (b - a): equal tables give exactly a, also where the compiler
    // contracts the products into fused multiply-adds (nvcc does by default), so one tile maps
    // every pixel of a value to the same output.
    const float top_left = lut(tx1, ty1);
    const float bottom_left = lut(tx1, ty2);
    const float top = top_left + xa * (lut(tx2, ty1) - top_left);
    const float bottom = bottom_left + xa * (lut(tx2, ty2) - bottom_left);
    const float mapped = floorf((top + ya * (bottom - top)) * scale + 0.5f);
    constexpr float top_value = static_cast<float>(clahe_bins<T> - 1);
    image_row<T>(output, y)[x] =
        static_cast<T>(mapped < 0.0f ? 0.0f : (mapped > top_value ? top_value : mapped));
}

template __global__ void tileHistogramKernel<uint8_t>(CudaImageRef, CudaImageRef, Point, Point,
                                                      uint32_t);
template __global__ void tileHistogramKernel<uint16_t>(CudaImageRef, CudaImageRef, Point, Point,
                                                       uint32_t);
template __global__ void transformKernel<uint8_t>(CudaImageRef, CudaImageRef, CudaImageRef, Point,
                                                  Point, float);
template __global__ void transformKernel<uint16_t>(CudaImageRef, CudaImageRef, CudaImageRef, Point,
                                                   Point, float);

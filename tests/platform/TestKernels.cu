#include "TestKernels.h"

#include <cub/block/block_reduce.cuh>
#include <cub/block/block_scan.cuh>
#include <cuda/functional>
#include <cuda_fp16.h>

#include "KernelLaunch.h"

namespace {

__global__ void transposeKernel(const float* in, float* out, int width, int height) {
    __shared__ float tile[32][33];
    const int x = blockIdx.x * 32 + threadIdx.x;
    for (int j = 0; j < 32; j += 8) {
        const int y = blockIdx.y * 32 + threadIdx.y + j;
        if (x < width && y < height) tile[threadIdx.y + j][threadIdx.x] = in[y * width + x];
    }
    __syncthreads();
    const int ox = blockIdx.y * 32 + threadIdx.x;
    for (int j = 0; j < 32; j += 8) {
        const int oy = blockIdx.x * 32 + threadIdx.y + j;
        if (ox < height && oy < width) out[oy * height + ox] = tile[threadIdx.x][threadIdx.y + j];
    }
}

__global__ void blockSumKernel(const int* in, int n, int* sums) {
    using Reduce = cub::BlockReduce<int, 256>;
    __shared__ typename Reduce::TempStorage storage;
    const int i = blockIdx.x * 256 + threadIdx.x;
    const int valid = n - static_cast<int>(blockIdx.x) * 256;
    const int sum = Reduce(storage).Sum(i < n ? in[i] : 0, valid < 256 ? valid : 256);
    if (threadIdx.x == 0) sums[blockIdx.x] = sum;
}

__global__ void blockScanKernel(const int* in, int* exclusive, int* inclusive, int* totals) {
    using Scan = cub::BlockScan<int, 128>;
    __shared__ typename Scan::TempStorage storage;
    const int i = blockIdx.x * 128 + threadIdx.x;
    int ex = 0, inc = 0, total = 0;
    Scan(storage).ExclusiveSum(in[i], ex, total);
    __syncthreads();
    Scan(storage).InclusiveSum(in[i], inc);
    exclusive[i] = ex;
    inclusive[i] = inc;
    if (threadIdx.x == 0) totals[blockIdx.x] = total;
}

__global__ void blockedMaxScanKernel(const int* in, int* out, int* block_max) {
    using Scan = cub::BlockScan<int, 64>;
    __shared__ typename Scan::TempStorage storage;
    int items[4];
    for (int k = 0; k < 4; ++k) items[k] = in[threadIdx.x * 4 + k];
    int result[4];
    int aggregate = 0;
    Scan(storage).ExclusiveScan(items, result, -1000000, cuda::maximum<>{}, aggregate);
    for (int k = 0; k < 4; ++k) out[threadIdx.x * 4 + k] = result[k];
    if (threadIdx.x == 0) *block_max = aggregate;
}

__global__ void histogramKernel(const unsigned int* in, int n, unsigned int* bins, int* max, int* min) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    atomicAdd(&bins[in[i] % 16], 1u);
    atomicMax(max, static_cast<int>(in[i]));
    atomicMin(min, static_cast<int>(in[i]));
}

// Integer read-modify-writes whose returned old values must each be seen exactly once.
__global__ void integerAtomicsKernel(int n, int* counters, unsigned long long* wide, unsigned int* tickets,
                                     int* exchanged) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    tickets[i] = atomicAdd(&counters[0], 1);
    atomicSub(&counters[1], 3);
    atomicAdd(&counters[2], 1);  // starts near INT_MAX: wraps like the device
    exchanged[i] = atomicExch(&counters[3], i + 1);
    atomicSub(reinterpret_cast<unsigned int*>(&counters[4]), 2u);
    atomicAdd(wide, (1ull << 40) + 1ull);
}

__global__ void syncCountKernel(int* out) {
    const unsigned int t = threadIdx.x;
    const int count = __syncthreads_count(t % 3 == 0);
    const int any = __syncthreads_or(t == blockDim.x - 1);
    const int all = __syncthreads_and(t < blockDim.x);
    const int none = __syncthreads_or(0);
    out[t] = count * 1000 + any * 100 + all * 10 + none;
}

__global__ void collectiveAfterExitKernel(int* out, unsigned int exiting) {
    const unsigned int t = threadIdx.x;
    if (t < exiting) {
        out[t] = -1;
        return;
    }
    const int all = __syncthreads_and(1);
    const int count = __syncthreads_count(1);
    out[t] = all * 10000 + count;
}

__global__ void indexMapKernel(unsigned int* out) {
    const unsigned int block = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
    const unsigned int thread = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
    const unsigned int per_block = blockDim.x * blockDim.y * blockDim.z;
    out[block * per_block + thread] = block * per_block + thread;
}

__global__ void earlyExitKernel(int* out, unsigned int exiting) {
    __shared__ int tile[1024];
    const unsigned int t = threadIdx.x;
    if (t < exiting) {
        out[t] = -1;
        return;
    }
    tile[t] = static_cast<int>(t) * 10;
    __syncthreads();
    out[t] = tile[blockDim.x - 1 - (t - exiting)];
}

// Threads leave at a different pattern in every block; the others swap values through a
// shared tile across barriers, so fibers freed by one block serve the next ones half-way.
__device__ bool leaves_early(unsigned int t, unsigned int block) { return (t + block) % (block % 5 + 2) == 0; }

__global__ void scatteredExitKernel(int* out) {
    __shared__ int tile[1024];
    const unsigned int t = threadIdx.x, n = blockDim.x, b = blockIdx.x;
    int* row = out + size_t(b) * n;
    if (leaves_early(t, b)) {
        row[t] = -1;
        return;
    }
    tile[t] = int(b * 10000 + t);
    const int staying = __syncthreads_count(1);
    const unsigned int partner = n - 1 - t;
    const int swapped = leaves_early(partner, b) ? -2 : tile[partner];
    __syncthreads();
    tile[t] = swapped;
    __syncthreads();
    row[t] = tile[t] + staying * 1000000;
}

// Reads its shared tiles before writing them (what the strict mode's poison shows), then
// leaves its block number in them for whichever block the worker runs next.
__global__ void sharedReadBeforeWriteKernel(int* ints, float* floats) {
    __shared__ int int_tile[64];
    __shared__ float float_tile[64];
    const unsigned int i = blockIdx.x * blockDim.x + threadIdx.x;
    ints[i] = int_tile[threadIdx.x];
    floats[i] = float_tile[threadIdx.x];
    int_tile[threadIdx.x] = static_cast<int>(blockIdx.x);
    float_tile[threadIdx.x] = static_cast<float>(blockIdx.x);
}

// Barriers as the programming guide allows them: odd blocks leave as a whole before the
// first one; in the others every thread reaches both and the upper half leaves after them.
__global__ void uniformExitKernel(int* out) {
    __shared__ int tile[256];
    const unsigned int t = threadIdx.x, n = blockDim.x;
    int* row = out + size_t(blockIdx.x) * n;
    if (blockIdx.x % 2 == 1) {
        row[t] = -1;
        return;
    }
    tile[t] = static_cast<int>(t);
    __syncthreads();
    const int mirrored = tile[n - 1 - t];
    __syncthreads();
    if (t >= n / 2) return;
    row[t] = mirrored;
}

__global__ void halfRoundTripKernel(const float* in, float* out, float2* pairs, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    const __half h = __float2half(in[i]);
    out[i] = __half2float(h);
    const __half2 pair = __floats2half2_rn(in[i], -in[i]);
    pairs[i] = __half22float2(pair);
}

__global__ void scaleKernel(float* p, int n, float f) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) p[i] *= f;
}

}  // namespace

cudaError_t launch_transpose(const float* in, float* out, int width, int height, cudaStream_t stream) {
    const dim3 grid((width + 31) / 32, (height + 31) / 32);
    return launch_kernel(transposeKernel, grid, dim3(32, 8), 0, stream, in, out, width, height);
}

cudaError_t launch_block_sum(const int* in, int n, int* sums, cudaStream_t stream) {
    return launch_kernel(blockSumKernel, dim3((n + 255) / 256), dim3(256), 0, stream, in, n, sums);
}

cudaError_t launch_block_scan(const int* in, int* exclusive, int* inclusive, int* totals, int blocks,
                              cudaStream_t stream) {
    return launch_kernel(blockScanKernel, dim3(blocks), dim3(128), 0, stream, in, exclusive, inclusive, totals);
}

cudaError_t launch_blocked_max_scan(const int* in, int* out, int* block_max, cudaStream_t stream) {
    return launch_kernel(blockedMaxScanKernel, dim3(1), dim3(64), 0, stream, in, out, block_max);
}

cudaError_t launch_histogram(const unsigned int* in, int n, unsigned int* bins, int* max, int* min,
                             cudaStream_t stream) {
    return launch_kernel(histogramKernel, dim3((n + 127) / 128), dim3(128), 0, stream, in, n, bins, max, min);
}

cudaError_t launch_sync_count(int* out, unsigned int threads, cudaStream_t stream) {
    return launch_kernel(syncCountKernel, dim3(1), dim3(threads), 0, stream, out);
}

cudaError_t launch_collective_after_exit(int* out, unsigned int threads, unsigned int exiting,
                                        cudaStream_t stream) {
    return launch_kernel(collectiveAfterExitKernel, dim3(1), dim3(threads), 0, stream, out, exiting);
}

cudaError_t launch_index_map(unsigned int* out, dim3 grid, dim3 block, cudaStream_t stream) {
    return launch_kernel(indexMapKernel, grid, block, 0, stream, out);
}

cudaError_t launch_early_exit(int* out, unsigned int threads, unsigned int exiting, cudaStream_t stream) {
    return launch_kernel(earlyExitKernel, dim3(1), dim3(threads), 0, stream, out, exiting);
}

cudaError_t launch_shared_read_before_write(int* ints, float* floats, unsigned int blocks, cudaStream_t stream) {
    return launch_kernel(sharedReadBeforeWriteKernel, dim3(blocks), dim3(64), 0, stream, ints, floats);
}

cudaError_t launch_uniform_exit(int* out, unsigned int blocks, unsigned int threads, cudaStream_t stream) {
    return launch_kernel(uniformExitKernel, dim3(blocks), dim3(threads), 0, stream, out);
}

cudaError_t launch_scattered_exit(int* out, unsigned int blocks, unsigned int threads, cudaStream_t stream) {
    return launch_kernel(scatteredExitKernel, dim3(blocks), dim3(threads), 0, stream, out);
}

cudaError_t launch_integer_atomics(int n, int* counters, unsigned long long* wide, unsigned int* tickets,
                                  int* exchanged, cudaStream_t stream) {
    return launch_kernel(integerAtomicsKernel, dim3((n + 127) / 128), dim3(128), 0, stream, n, counters, wide,
                         tickets, exchanged);
}

cudaError_t launch_half_round_trip(const float* in, float* out, float2* pairs, int n, cudaStream_t stream) {
    return launch_kernel(halfRoundTripKernel, dim3((n + 63) / 64), dim3(64), 0, stream, in, out, pairs, n);
}

cudaError_t launch_scale(float* p, int n, float f, dim3 grid, dim3 block, size_t shared_bytes,
                         cudaStream_t stream) {
    return launch_kernel(scaleKernel, grid, block, shared_bytes, stream, p, n, f);
}

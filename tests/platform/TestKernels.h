#pragma once

// Kernels that exercise the executor: shared tiles with barriers, CUB block primitives,
// atomics, half floats, index mapping and uneven exits. Each wrapper launches one grid
// and returns the launch status.

#include <cuda_runtime.h>

// Padded 32 x 33 tile transpose: out (height x width) = in (width x height)^T.
cudaError_t launch_transpose(const float* in, float* out, int width, int height, cudaStream_t stream);
// Per block of 256: sums[b] = sum of in[b * 256 .. min(n, b * 256 + 256)) through cub::BlockReduce.
cudaError_t launch_block_sum(const int* in, int n, int* sums, cudaStream_t stream);
// Per block of 128 through cub::BlockScan: exclusive and inclusive prefix sums and block totals.
cudaError_t launch_block_scan(const int* in, int* exclusive, int* inclusive, int* totals, int blocks,
                              cudaStream_t stream);
// Four items per thread, 64 threads: blocked exclusive scan with a running max (cuda::maximum).
cudaError_t launch_blocked_max_scan(const int* in, int* out, int* block_max, cudaStream_t stream);
// bins[v % 16] += 1 for every value, and the global max / min.
cudaError_t launch_histogram(const unsigned int* in, int n, unsigned int* bins, int* max, int* min,
                             cudaStream_t stream);
// Thread i of n: tickets[i] = atomicAdd(&counters[0], 1); counters[1] -= 3; ++counters[2];
// exchanged[i] = atomicExch(&counters[3], i + 1); (unsigned)counters[4] -= 2;
// *wide += 2^40 + 1.
cudaError_t launch_integer_atomics(int n, int* counters, unsigned long long* wide, unsigned int* tickets,
                                  int* exchanged, cudaStream_t stream);
// One block: out[t] = __syncthreads_count(t % 3 == 0), then __syncthreads_or / _and results.
cudaError_t launch_sync_count(int* out, unsigned int threads, cudaStream_t stream);
// Threads below `exiting` leave; the others' out = __syncthreads_and(1) * 10000 + __syncthreads_count(1).
cudaError_t launch_collective_after_exit(int* out, unsigned int threads, unsigned int exiting,
                                        cudaStream_t stream);
// out[linear global thread id] = linear id recomputed from threadIdx/blockIdx/blockDim/gridDim.
cudaError_t launch_index_map(unsigned int* out, dim3 grid, dim3 block, cudaStream_t stream);
// Threads below `exiting` leave before a barrier the others wait at; out = mirrored tile.
cudaError_t launch_early_exit(int* out, unsigned int threads, unsigned int exiting, cudaStream_t stream);
cudaError_t launch_scattered_exit(int* out, unsigned int blocks, unsigned int threads, cudaStream_t stream);
// 64 threads a block: ints/floats[block * 64 + t] = the block's shared tiles at t, read before
// the block writes them (then it writes its block number there).
cudaError_t launch_shared_read_before_write(int* ints, float* floats, unsigned int blocks, cudaStream_t stream);
// Odd blocks leave before any barrier (row = -1); in even ones all threads pass two barriers,
// then the upper half leaves: row[t] = threads - 1 - t for the lower half, the rest untouched.
cudaError_t launch_uniform_exit(int* out, unsigned int blocks, unsigned int threads, cudaStream_t stream);
// out[i] = __half2float(__float2half(in[i])) on the device, and the __half2 round trip.
cudaError_t launch_half_round_trip(const float* in, float* out, float2* pairs, int n, cudaStream_t stream);
// p[i] *= f for i < n with the given configuration (for launch-configuration checks).
cudaError_t launch_scale(float* p, int n, float f, dim3 grid, dim3 block, size_t shared_bytes,
                         cudaStream_t stream);

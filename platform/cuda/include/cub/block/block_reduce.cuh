// Host platform: cub::BlockReduce over shared memory and barriers. Every thread stores its
// partial result, thread 0 folds them after a barrier; as in CUB the aggregate is valid in
// thread 0 only, and reusing the storage needs a __syncthreads() first.
#pragma once

#include <cuda/functional>
#include <cuda/std/functional>

#include "../../host_platform/Device.h"

namespace cub {

enum BlockReduceAlgorithm {
  BLOCK_REDUCE_RAKING_COMMUTATIVE_ONLY,
  BLOCK_REDUCE_RAKING,
  BLOCK_REDUCE_WARP_REDUCTIONS,
};

template <typename T, int BLOCK_DIM_X, BlockReduceAlgorithm ALGORITHM = BLOCK_REDUCE_WARP_REDUCTIONS,
          int BLOCK_DIM_Y = 1, int BLOCK_DIM_Z = 1>
class BlockReduce {
 public:
  static constexpr int BLOCK_THREADS = BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z;
  struct TempStorage {
    T partial[BLOCK_THREADS];
  };

  explicit BlockReduce(TempStorage& storage) : storage_(storage), tid_(linear_tid()) {}

  template <typename Op>
  T Reduce(T input, Op op) { return Reduce(input, op, BLOCK_THREADS); }

  template <typename Op>
  T Reduce(T input, Op op, int num_valid) {
    storage_.partial[tid_] = input;
    __syncthreads();
    if (tid_ != 0) return input;
    T acc = storage_.partial[0];
    for (int i = 1; i < num_valid && i < BLOCK_THREADS; ++i) acc = op(acc, storage_.partial[i]);
    return acc;
  }

  template <int ITEMS, typename Op>
  T Reduce(T (&inputs)[ITEMS], Op op) {
    T acc = inputs[0];
    for (int i = 1; i < ITEMS; ++i) acc = op(acc, inputs[i]);
    return Reduce(acc, op);
  }

  T Sum(T input) { return Reduce(input, ::cuda::std::plus<T>{}); }
  T Sum(T input, int num_valid) { return Reduce(input, ::cuda::std::plus<T>{}, num_valid); }
  template <int ITEMS>
  T Sum(T (&inputs)[ITEMS]) { return Reduce(inputs, ::cuda::std::plus<T>{}); }

 private:
  static int linear_tid() {
    return static_cast<int>(threadIdx.x + threadIdx.y * BLOCK_DIM_X + threadIdx.z * BLOCK_DIM_X * BLOCK_DIM_Y);
  }
  TempStorage& storage_;
  int tid_;
};

}  // namespace cub

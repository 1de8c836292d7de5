// Host platform: cub::BlockScan over shared memory and barriers. Each thread stores its
// (thread-local) total, thread 0 forms the prefixes after a barrier, every thread reads its
// own after a second barrier. Reusing the storage needs a __syncthreads() first, as in CUB.
#pragma once

#include <cuda/functional>
#include <cuda/std/functional>

#include "../../host_platform/Device.h"

namespace cub {

enum BlockScanAlgorithm {
  BLOCK_SCAN_RAKING,
  BLOCK_SCAN_RAKING_MEMOIZE,
  BLOCK_SCAN_WARP_SCANS,
};

template <typename T, int BLOCK_DIM_X, BlockScanAlgorithm ALGORITHM = BLOCK_SCAN_RAKING, int BLOCK_DIM_Y = 1,
          int BLOCK_DIM_Z = 1>
class BlockScan {
 public:
  static constexpr int BLOCK_THREADS = BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z;
  struct TempStorage {
    T totals[BLOCK_THREADS];
    T prefix[BLOCK_THREADS];  // exclusive prefix of each thread; thread 0's is unused by the inclusive forms
    T aggregate;
  };

  explicit BlockScan(TempStorage& storage) : storage_(storage), tid_(linear_tid()) {}

  // One item per thread.
  void ExclusiveSum(T input, T& output) { T agg; ExclusiveScan(input, output, T(0), ::cuda::std::plus<T>{}, agg); }
  void ExclusiveSum(T input, T& output, T& aggregate) {
    ExclusiveScan(input, output, T(0), ::cuda::std::plus<T>{}, aggregate);
  }
  void InclusiveSum(T input, T& output) { T agg; InclusiveScan(input, output, ::cuda::std::plus<T>{}, agg); }
  void InclusiveSum(T input, T& output, T& aggregate) {
    InclusiveScan(input, output, ::cuda::std::plus<T>{}, aggregate);
  }
  template <typename Op>
  void ExclusiveScan(T input, T& output, T initial, Op op) { T agg; ExclusiveScan(input, output, initial, op, agg); }
  template <typename Op>
  void ExclusiveScan(T input, T& output, T initial, Op op, T& aggregate) {
    bool has_prefix = false;
    T prefix = scan_totals(input, op, has_prefix, aggregate);
    output = has_prefix ? op(initial, prefix) : initial;
  }
  template <typename Op>
  void InclusiveScan(T input, T& output, Op op) { T agg; InclusiveScan(input, output, op, agg); }
  template <typename Op>
  void InclusiveScan(T input, T& output, Op op, T& aggregate) {
    bool has_prefix = false;
    T prefix = scan_totals(input, op, has_prefix, aggregate);
    output = has_prefix ? op(prefix, input) : input;
  }

  // Several consecutive items per thread (a blocked arrangement).
  template <int ITEMS>
  void ExclusiveSum(T (&input)[ITEMS], T (&output)[ITEMS]) {
    T agg;
    ExclusiveScan(input, output, T(0), ::cuda::std::plus<T>{}, agg);
  }
  template <int ITEMS>
  void ExclusiveSum(T (&input)[ITEMS], T (&output)[ITEMS], T& aggregate) {
    ExclusiveScan(input, output, T(0), ::cuda::std::plus<T>{}, aggregate);
  }
  template <int ITEMS>
  void InclusiveSum(T (&input)[ITEMS], T (&output)[ITEMS]) {
    T agg;
    InclusiveScan(input, output, ::cuda::std::plus<T>{}, agg);
  }
  template <int ITEMS>
  void InclusiveSum(T (&input)[ITEMS], T (&output)[ITEMS], T& aggregate) {
    InclusiveScan(input, output, ::cuda::std::plus<T>{}, aggregate);
  }
  template <int ITEMS, typename Op>
  void ExclusiveScan(T (&input)[ITEMS], T (&output)[ITEMS], T initial, Op op) {
    T agg;
    ExclusiveScan(input, output, initial, op, agg);
  }
  template <int ITEMS, typename Op>
  void ExclusiveScan(T (&input)[ITEMS], T (&output)[ITEMS], T initial, Op op, T& aggregate) {
    T local = input[0];
    for (int i = 1; i < ITEMS; ++i) local = op(local, input[i]);
    T running;
    ExclusiveScan(local, running, initial, op, aggregate);
    for (int i = 0; i < ITEMS; ++i) {
      T value = input[i];
      output[i] = running;
      running = op(running, value);
    }
  }
  template <int ITEMS, typename Op>
  void InclusiveScan(T (&input)[ITEMS], T (&output)[ITEMS], Op op) {
    T agg;
    InclusiveScan(input, output, op, agg);
  }
  template <int ITEMS, typename Op>
  void InclusiveScan(T (&input)[ITEMS], T (&output)[ITEMS], Op op, T& aggregate) {
    T local = input[0];
    for (int i = 1; i < ITEMS; ++i) local = op(local, input[i]);
    bool has_prefix = false;
    T running = scan_totals(local, op, has_prefix, aggregate);
    for (int i = 0; i < ITEMS; ++i) {
      running = (i == 0 && !has_prefix) ? input[0] : op(running, input[i]);
      output[i] = running;
    }
  }

 private:
  static int linear_tid() {
    return static_cast<int>(threadIdx.x + threadIdx.y * BLOCK_DIM_X + threadIdx.z * BLOCK_DIM_X * BLOCK_DIM_Y);
  }

  // Returns the combination of the totals of the threads before this one (has_prefix false
  // for thread 0) and the block's aggregate.
  template <typename Op>
  T scan_totals(T total, Op op, bool& has_prefix, T& aggregate) {
    storage_.totals[tid_] = total;
    __syncthreads();
    if (tid_ == 0) {
      T running = storage_.totals[0];
      for (int i = 1; i < BLOCK_THREADS; ++i) {
        storage_.prefix[i] = running;
        running = op(running, storage_.totals[i]);
      }
      storage_.aggregate = running;
    }
    __syncthreads();
    has_prefix = tid_ != 0;
    aggregate = storage_.aggregate;
    return has_prefix ? storage_.prefix[tid_] : total;
  }

  TempStorage& storage_;
  int tid_;
};

}  // namespace cub

// Host platform: the launch interface between cudaLaunchKernel and the block executor.
#pragma once

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "../cuda_runtime_api.h"
#include "../driver_types.h"
#include "../vector_types.h"

namespace host_platform {

// One launch as the executor sees it: `invoke(state)` runs the kernel body for the CUDA
// thread whose built-in indices are current. The state owns the copied arguments, so a
// deferred launch keeps them alive until it runs.
struct KernelCall {
  const void* kernel = nullptr;
  void (*invoke)(const void* state) = nullptr;
  std::shared_ptr<const void> state;
};

// Checks the configuration and the stream, then runs (or, in deferred mode, queues) the grid.
cudaError_t launch_grid(KernelCall call, dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream);

template <typename Kernel, typename Tuple, size_t... I>
void invoke_kernel(Kernel kernel, const Tuple& args, std::index_sequence<I...>) {
  kernel(std::get<I>(args)...);
}

}  // namespace host_platform

// The runtime's cudaLaunchKernel: `args` points to one value per kernel parameter, read
// here with the kernel's own parameter types.
template <typename... P>
cudaError_t cudaLaunchKernel(void (*kernel)(P...), dim3 grid_dim, dim3 block_dim, void** args,
                             size_t shared_mem = 0, cudaStream_t stream = 0) {
  using Args = std::tuple<std::remove_cvref_t<P>...>;
  struct State {
    void (*kernel)(P...);
    Args args;
  };
  if (kernel == nullptr || (sizeof...(P) > 0 && args == nullptr)) {
    return host_platform::launch_grid({}, grid_dim, block_dim, shared_mem, stream);
  }
  auto state = [&]<size_t... I>(std::index_sequence<I...>) {
    return std::make_shared<const State>(
        State{kernel, Args(*static_cast<std::remove_cvref_t<P>*>(args[I])...)});
  }(std::index_sequence_for<P...>{});
  host_platform::KernelCall call;
  call.kernel = reinterpret_cast<const void*>(kernel);
  call.invoke = [](const void* s) {
    const State* st = static_cast<const State*>(s);
    host_platform::invoke_kernel(st->kernel, st->args, std::index_sequence_for<P...>{});
  };
  call.state = std::move(state);
  return host_platform::launch_grid(std::move(call), grid_dim, block_dim, shared_mem, stream);
}

#if defined(MORVALEN_CUDA_SOURCE)
// As in the real runtime, the typed form exists only where nvcc compiles the file (.cu);
// host code compiled by the C++ compiler has the C form alone.
template <typename... P>
cudaError_t cudaFuncSetCacheConfig(void (*func)(P...), enum cudaFuncCache config) {
  return cudaFuncSetCacheConfig(reinterpret_cast<const void*>(func), config);
}
#endif

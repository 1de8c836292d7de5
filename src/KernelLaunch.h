#pragma once

// Typed kernel launch over cudaLaunchKernel, for code that g++ compiles as well as nvcc
// (g++ cannot parse <<<...>>>). Each argument is converted to the kernel's parameter type
// and its address handed to cudaLaunchKernel, as the runtime expects. The caller checks
// cudaGetLastError() afterwards, as after a <<<...>>> launch.

#include <cuda_runtime.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kernel_launch_detail {

template <typename Kernel, typename Tuple, size_t... I>
cudaError_t launch_with(Kernel kernel, dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream,
                        Tuple& values, std::index_sequence<I...>) {
    // One extra slot keeps the array valid for kernels without parameters.
    void* pointers[sizeof...(I) + 1] = {static_cast<void*>(&std::get<I>(values))..., nullptr};
    return cudaLaunchKernel(kernel, grid, block, pointers, shared_bytes, stream);
}

}  // namespace kernel_launch_detail

template <typename... Params, typename... Args>
cudaError_t launch_kernel(void (*kernel)(Params...), dim3 grid, dim3 block, size_t shared_bytes,
                          cudaStream_t stream, Args&&... args) {
    static_assert(sizeof...(Params) == sizeof...(Args), "launch_kernel: wrong number of kernel arguments");
    std::tuple<std::remove_cv_t<std::remove_reference_t<Params>>...> values(
        static_cast<std::remove_cv_t<std::remove_reference_t<Params>>>(std::forward<Args>(args))...);
    return kernel_launch_detail::launch_with(kernel, grid, block, shared_bytes, stream, values,
                                             std::index_sequence_for<Params...>{});
}

// Host platform: what device code sees. Kernels are compiled as C++: the qualifiers are
// empty, the built-in indices are per OS thread (the executor sets them before it runs or
// resumes a CUDA thread), and __shared__ data is static thread_local, shared by the fibers
// of the one block a worker runs at a time. The thread-local storage of .cu files is taken
// to be __shared__ data alone: the link gathers it in one range (platform/cuda/src/
// SharedMemory.ld), which the strict mode fills with a poison pattern at each block start.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "../vector_types.h"

#define __global__
#define __device__
#define __host__
#define __shared__ static thread_local
#define __constant__
#define __managed__
#define __forceinline__ inline __attribute__((always_inline))
#define __align__(n) __attribute__((aligned(n)))
#define __launch_bounds__(...)
#define __CUDACC_HOST_PLATFORM__ 1

// __thread rather than thread_local: no TLS wrapper call on every access.
extern __thread uint3 threadIdx;
extern __thread uint3 blockIdx;
extern __thread dim3 blockDim;
extern __thread dim3 gridDim;
constexpr int warpSize = 32;

// Barrier of the running block: switches to the block's next CUDA thread (fiber). Out of
// line on purpose, so the compiler reloads the built-ins and shared data after it.
void __syncthreads();
// The collective forms: every thread of the block gets the count of true predicates.
int __syncthreads_count(int predicate);
int __syncthreads_and(int predicate);
int __syncthreads_or(int predicate);
inline void __threadfence() { std::atomic_thread_fence(std::memory_order_seq_cst); }
inline void __threadfence_block() { std::atomic_thread_fence(std::memory_order_seq_cst); }

namespace host_platform::device {
template <typename T, typename F>
inline T atomic_update(T* address, F f) {
  std::atomic_ref<T> a(*address);
  T old = a.load();
  while (!a.compare_exchange_weak(old, f(old))) {
  }
  return old;
}
}  // namespace host_platform::device

// Integer add, subtract and exchange are single locked instructions (signed ones wrap, as
// on the device); min, max and the float adds need the compare-and-swap loop.
#define MORVALEN_ATOMICS_FOR(T)                                                                              \
  inline T atomicAdd(T* a, T v) { return std::atomic_ref<T>(*a).fetch_add(v); }                             \
  inline T atomicSub(T* a, T v) { return std::atomic_ref<T>(*a).fetch_sub(v); }                             \
  inline T atomicExch(T* a, T v) { return std::atomic_ref<T>(*a).exchange(v); }                             \
  inline T atomicMax(T* a, T v) { return host_platform::device::atomic_update(a, [v](T o) { return o < v ? v : o; }); } \
  inline T atomicMin(T* a, T v) { return host_platform::device::atomic_update(a, [v](T o) { return v < o ? v : o; }); } \
  inline T atomicCAS(T* a, T compare, T v) {                                                                 \
    std::atomic_ref<T> r(*a);                                                                                \
    r.compare_exchange_strong(compare, v);                                                                   \
    return compare;                                                                                          \
  }
MORVALEN_ATOMICS_FOR(int)
MORVALEN_ATOMICS_FOR(unsigned int)
MORVALEN_ATOMICS_FOR(unsigned long long)
MORVALEN_ATOMICS_FOR(long long)
#undef MORVALEN_ATOMICS_FOR
inline float atomicAdd(float* a, float v) {
  return host_platform::device::atomic_update(a, [v](float o) { return o + v; });
}
inline double atomicAdd(double* a, double v) {
  return host_platform::device::atomic_update(a, [v](double o) { return o + v; });
}
inline float atomicExch(float* a, float v) { return std::atomic_ref<float>(*a).exchange(v); }
inline unsigned int atomicInc(unsigned int* a, unsigned int limit) {
  return host_platform::device::atomic_update(a, [limit](unsigned int o) { return o >= limit ? 0u : o + 1; });
}
inline unsigned int atomicDec(unsigned int* a, unsigned int limit) {
  return host_platform::device::atomic_update(
      a, [limit](unsigned int o) { return (o == 0 || o > limit) ? limit : o - 1; });
}
#define MORVALEN_BIT_ATOMICS_FOR(T)                                                         \
  inline T atomicAnd(T* a, T v) { return std::atomic_ref<T>(*a).fetch_and(v); }            \
  inline T atomicOr(T* a, T v) { return std::atomic_ref<T>(*a).fetch_or(v); }              \
  inline T atomicXor(T* a, T v) { return std::atomic_ref<T>(*a).fetch_xor(v); }
MORVALEN_BIT_ATOMICS_FOR(int)
MORVALEN_BIT_ATOMICS_FOR(unsigned int)
MORVALEN_BIT_ATOMICS_FOR(unsigned long long)
#undef MORVALEN_BIT_ATOMICS_FOR

// Integer and float helpers of device code.
#define MORVALEN_MINMAX_FOR(T)                                   \
  inline T min(T a, T b) { return b < a ? b : a; }              \
  inline T max(T a, T b) { return a < b ? b : a; }
MORVALEN_MINMAX_FOR(int)
MORVALEN_MINMAX_FOR(unsigned int)
MORVALEN_MINMAX_FOR(long long)
MORVALEN_MINMAX_FOR(unsigned long long)
MORVALEN_MINMAX_FOR(float)
MORVALEN_MINMAX_FOR(double)
#undef MORVALEN_MINMAX_FOR

template <typename T>
inline T __ldg(const T* p) { return *p; }
inline float __saturatef(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
inline float __fdividef(float a, float b) { return a / b; }
inline float __expf(float x) { return std::exp(x); }
inline float __logf(float x) { return std::log(x); }
inline float __powf(float a, float b) { return std::pow(a, b); }
inline float __sinf(float x) { return std::sin(x); }
inline float __cosf(float x) { return std::cos(x); }
inline float rsqrtf(float x) { return 1.0f / std::sqrt(x); }
inline float __frsqrt_rn(float x) { return 1.0f / std::sqrt(x); }
inline float __fsqrt_rn(float x) { return std::sqrt(x); }
inline float __fmul_rn(float a, float b) { return a * b; }
inline float __fadd_rn(float a, float b) { return a + b; }
inline float __fmaf_rn(float a, float b, float c) { return std::fma(a, b, c); }
inline int __float2int_rn(float x) { return static_cast<int>(std::nearbyint(x)); }
inline int __float2int_rz(float x) { return static_cast<int>(x); }
inline int __float2int_rd(float x) { return static_cast<int>(std::floor(x)); }
inline int __float2int_ru(float x) { return static_cast<int>(std::ceil(x)); }
inline unsigned int __float2uint_rn(float x) { return static_cast<unsigned int>(std::nearbyint(x)); }
inline unsigned int __float2uint_rz(float x) { return static_cast<unsigned int>(x); }
inline float __int2float_rn(int x) { return static_cast<float>(x); }
inline float __uint2float_rn(unsigned int x) { return static_cast<float>(x); }
inline int __float_as_int(float x) { int i; std::memcpy(&i, &x, 4); return i; }
inline unsigned int __float_as_uint(float x) { unsigned int i; std::memcpy(&i, &x, 4); return i; }
inline float __int_as_float(int i) { float x; std::memcpy(&x, &i, 4); return x; }
inline float __uint_as_float(unsigned int i) { float x; std::memcpy(&x, &i, 4); return x; }
inline int __popc(unsigned int x) { return __builtin_popcount(x); }
inline int __popcll(unsigned long long x) { return __builtin_popcountll(x); }
inline int __clz(int x) { return x == 0 ? 32 : __builtin_clz(static_cast<unsigned int>(x)); }
inline int __clzll(long long x) { return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x)); }
inline int __ffs(int x) { return __builtin_ffs(x); }
inline int __ffsll(long long x) { return __builtin_ffsll(x); }
inline unsigned int __brev(unsigned int x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  x = ((x >> 8) & 0x00ff00ffu) | ((x & 0x00ff00ffu) << 8);
  return (x >> 16) | (x << 16);
}
inline int __mul24(int a, int b) { return a * b; }
inline unsigned int __umul24(unsigned int a, unsigned int b) { return a * b; }
inline int __mulhi(int a, int b) { return static_cast<int>((static_cast<long long>(a) * b) >> 32); }
inline unsigned int __umulhi(unsigned int a, unsigned int b) {
  return static_cast<unsigned int>((static_cast<unsigned long long>(a) * b) >> 32);
}
inline long long clock64() { return static_cast<long long>(__builtin_ia32_rdtsc()); }

// Kernel executor speed: a barrier-free per-pixel kernel over one megapixel, and the cost a
// barrier adds per CUDA thread (every thread becomes a fiber and switches twice).

#include <benchmark/benchmark.h>
#include <cuda.h>
#include <cuda_runtime.h>

#include <cstdio>
#include <cstdlib>

#include "BenchKernels.h"
#include "host_platform/WorkerPool.h"

namespace {

constexpr int kWidth = 1024, kHeight = 1024;

struct Images {
    unsigned char* in = nullptr;
    unsigned char* out = nullptr;
    Images() {
        static CUcontext context = [] {
            CUcontext c = nullptr;
            cuInit(0);
            cuCtxCreate(&c, nullptr, 0, 0);
            return c;
        }();
        cuCtxSetCurrent(context);
        if (cudaMalloc(reinterpret_cast<void**>(&in), kWidth * kHeight) != cudaSuccess ||
            cudaMalloc(reinterpret_cast<void**>(&out), kWidth * kHeight) != cudaSuccess) {
            std::fprintf(stderr, "allocation failed\n");
            std::abort();
        }
        cudaMemset(in, 7, kWidth * kHeight);
    }
    ~Images() {
        cudaFree(in);
        cudaFree(out);
    }
};

template <cudaError_t (*Launch)(const unsigned char*, unsigned char*, int, int, cudaStream_t)>
void run(benchmark::State& state) {
    Images images;
    for (auto _ : state) {
        if (Launch(images.in, images.out, kWidth, kHeight, 0) != cudaSuccess) state.SkipWithError("launch failed");
        benchmark::ClobberMemory();
    }
    const double threads = double(kWidth) * kHeight;
    state.counters["workers"] = double(host_platform::worker_count());
    // CPU time per CUDA thread across all workers: wall time x workers / threads.
    state.counters["cpu_ns_per_thread"] = benchmark::Counter(
        threads / double(host_platform::worker_count()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * int64_t(threads));
}

void BM_BarrierFree1MP(benchmark::State& state) { run<launch_invert>(state); }
void BM_Barrier16x16Tile1MP(benchmark::State& state) { run<launch_invert_tiled>(state); }

}  // namespace

BENCHMARK(BM_BarrierFree1MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Barrier16x16Tile1MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();

// Execute on 1024 x 1024 particle images (diameter 2.5 px, 0.05 per pixel, light noise) moved
// by a Lamb–Oseen vortex of 8 px peak displacement, through the interface classes; and the
// stacked 1024 x 2048 pair (previous over current against current over previous).

#include <benchmark/benchmark.h>
#include <cuda.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "NvOFCuda.h"
#include "synthetic/LambOseenVortex.h"
#include "synthetic/ParticleImageGenerator.h"

namespace {

constexpr unsigned side = 1024;

// Creates the context on the first call and keeps it for the process. If creation throws, the
// static stays uninitialised and the next call tries again. The context is made current on every
// call because CUDA tracks the current context per thread.
CUcontext context() {
  static CUcontext ctx = [] {
    CUdevice dev = 0;
    CUcontext c = nullptr;
    if (cuInit(0) != CUDA_SUCCESS || cuDeviceGet(&dev, 0) != CUDA_SUCCESS ||
        cuCtxCreate(&c, nullptr, 0, dev) != CUDA_SUCCESS)
      throw std::runtime_error("no CUDA context");
    return c;
  }();
  cuCtxSetCurrent(ctx);
  return ctx;
}

// Renders both frames once and keeps them; k indexes the list directly, so it must be 0 or 1.
const std::vector<uint8_t>& frame(int k) {
  static const auto frames = [] {
    synthetic::ParticleParameters p;
    synthetic::ParticleImageGenerator gen(
        std::make_shared<synthetic::LambOseenVortex>(synthetic::Vec2{511.5, 511.5}, 128.0, 8.0), p, side,
        side);
    return std::vector<std::vector<uint8_t>>{gen.render(0), gen.render(1)};
  }();
  return frames[k];
}

// Both images must hold side x height bytes: 1024 x 1024 for the plain pair, 1024 x 2048 for the
// stacked one.
void run(benchmark::State& state, unsigned height, const std::vector<uint8_t>& a,
         const std::vector<uint8_t>& b) {
  const auto grid = static_cast<uint32_t>(state.range(0));
  const auto level = static_cast<NV_OF_PERF_LEVEL>(state.range(1));
  NvOFObj of = NvOFCuda::Create(context(), side, height, NV_OF_BUFFER_FORMAT_GRAYSCALE8,
                                NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR, NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR,
                                NV_OF_MODE_OPTICALFLOW, level, nullptr, nullptr);
  of->Init(grid);
  auto in = of->CreateBuffers(NV_OF_BUFFER_USAGE_INPUT, 2);
  auto out = of->CreateBuffers(NV_OF_BUFFER_USAGE_OUTPUT, 1);
  // The uploads come before the loop, so the transfer to the device is not part of the time.
  in[0]->UploadData(a.data());
  in[1]->UploadData(b.data());
  for (auto _ : state) of->Execute(in[0].get(), in[1].get(), out[0].get());
  // Counts the pixels of one input image per Execute, about 1.05 million for the plain pair and
  // 2.10 million for the stacked one, so the two rates compare directly.
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(side) * height * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_Pair(benchmark::State& state) { run(state, side, frame(0), frame(1)); }

void BM_StackedPair(benchmark::State& state) {
  // Copies, because the cached frames must stay as they are. The upper half pairs frame 0 with
  // frame 1 and the lower half frame 1 with frame 0, so one Execute covers both directions.
  std::vector<uint8_t> ab(frame(0)), ba(frame(1));
  ab.insert(ab.end(), frame(1).begin(), frame(1).end());
  ba.insert(ba.end(), frame(0).begin(), frame(0).end());
  run(state, 2 * side, ab, ba);
}

}  // namespace

BENCHMARK(BM_Pair)
    ->ArgsProduct({{1, 2, 4}, {NV_OF_PERF_LEVEL_SLOW, NV_OF_PERF_LEVEL_MEDIUM, NV_OF_PERF_LEVEL_FAST}})
    ->ArgNames({"grid", "level"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StackedPair)
    ->Args({4, NV_OF_PERF_LEVEL_MEDIUM})
    ->ArgNames({"grid", "level"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();

// Pre-processing on 1 MP (1024 x 1024) 8-bit particle images, default settings: each step
// alone, and the whole pre-processing engine (upload, steps, stacked copy, flow run on the
// accelerator stand-in) per frame.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <cuda_runtime.h>

#include "CPUImageOwned.h"
#include "CudaImageOwned.h"
#include "OpticalFlowImage.h"
#include "TestContext.h"
#include "cuda_proc/CLAHE.h"
#include "cuda_proc/Convert16BitTo8Bit.h"
#include "cuda_proc/CudaPreEngine.h"
#include "cuda_proc/HighPassFilterNPP.h"
#include "cuda_proc/NvofaEngine.h"
#include "cuda_proc/PerspectiveTransform.h"
#include "synthetic/ParticleImageGenerator.h"
#include "synthetic/UniformShift.h"

namespace {

constexpr unsigned kSide = 1024;

std::shared_ptr<CPUImageOwned> particle_image(uint64_t k, unsigned bits = 8) {
    synthetic::ParticleParameters parameters;
    // The bit depth must agree with the pixel format chosen below: 8 goes with U8, and any other
    // value is stored as U16.
    parameters.bit_depth = bits;
    synthetic::ParticleImageGenerator generator(
        std::make_shared<synthetic::UniformShift>(synthetic::Vec2{3.5, -2.25}), parameters, kSide, kSide);
    auto image = std::make_shared<MallocImageOwned>(
        ImageFormat(kSide, kSide, bits == 8 ? PixelFormat::U8 : PixelFormat::U16));
    // The image's own pitch is passed on because its rows may be longer than the pixels they hold.
    generator.render(k, image->data, image->format.pitch);
    return image;
}

// Streams for the whole run: steps keep device buffers (CLAHE's histogram) beyond one
// benchmark function.
struct BenchStreams {
    // A stream belongs to the context that is current when it is created, so the context comes
    // first. There is no destructor: the streams last until the process ends.
    BenchStreams() {
        make_test_context_current();
        cudaStreamCreate(&input);
        cudaStreamCreate(&output);
    }
    cudaStream_t input = nullptr;
    cudaStream_t output = nullptr;
};

const BenchStreams& streams() {
    static const BenchStreams s;
    return s;
}

// One step on an uploaded frame, the stream synchronised after each run.
void run_step(benchmark::State& state, CudaProcessor& step, unsigned bits = 8) {
    make_test_context_current();
    const cudaStream_t stream = streams().input;
    auto frame = std::make_shared<OpticalFlowImage>();
    frame->host_image = particle_image(0, bits);
    frame->raw_image = std::make_shared<CudaImageOwned>(frame->host_image, stream);
    for (auto _ : state) {
        // Gives each run the same input. If a step leaves its result in processed_image, the next
        // run would otherwise work on that; the 16-bit conversion, for one, would be handed an
        // image that is already 8-bit.
        frame->processed_image = frame->raw_image;
        step.process(nullptr, frame);
        // CUDA calls may return before the work is done; without this wait the loop could time
        // little more than the launches.
        cudaStreamSynchronize(stream);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_HighPass(benchmark::State& state) {
    HighPassFilterNPP step(std::make_shared<HighPassFilterNPPSettings>());
    run_step(state, step);
}

void BM_CLAHE(benchmark::State& state) {
    CLAHE step(std::make_shared<CLAHESettings>());
    run_step(state, step);
}

void BM_CLAHE16(benchmark::State& state) {
    CLAHE step(std::make_shared<CLAHESettings>());
    run_step(state, step, 16);
}

void BM_Perspective(benchmark::State& state) {
    // Read row by row, the matrix is a shift by half a pixel in x and y with no tilt: (10, 20)
    // maps to (10.5, 20.5). A whole-pixel shift would need no values from between the pixels.
    PerspectiveTransform step(kSide, kSide, 1, {1, 0, 0.5, 0, 1, 0.5, 0, 0, 1});
    run_step(state, step);
}

void BM_Convert16To8(benchmark::State& state) {
    Convert16BitTo8Bit step;
    run_step(state, step, 16);
}

// The engine as the pipeline runs it: every frame paired with the previous one, stacked
// (argument 1, the default layout with post-processing on) or not (0).
void BM_PreEngine(benchmark::State& state) {
    const BenchStreams& s = streams();
    CUcontext context = make_test_context_current();
    auto engine = std::make_shared<NvofaEngine>();
    CudaPreEngine pre(context, s.input, s.output, engine, std::make_shared<CudaPreEngineSettings>(),
                      std::make_shared<HighPassFilterNPPSettings>(), std::make_shared<CLAHESettings>());
    pre.stacked = state.range(0) != 0;
    // The engine is driven from this thread, so the benchmark makes the thread start and exit
    // calls itself, around all calls of process.
    pre.on_thread_start();
    // Two images are rendered up front and used in turn, even frame numbers taking the first and
    // odd ones the second. Neighbouring frames therefore always differ, and no rendering falls
    // into the timed loop.
    const std::shared_ptr<CPUImageOwned> images[2] = {particle_image(0), particle_image(1)};
    uint64_t number = 0;
    auto frame_of = [&](uint64_t n) {
        auto frame = std::make_shared<OpticalFlowImage>();
        frame->frame_number = n;
        frame->host_image = images[n % 2];
        return frame;
    };
    // Frame 0 has no predecessor to be paired with, so it goes through untimed. Timing starts with
    // frame 1, and every timed frame has a previous one.
    pre.process(frame_of(number++));
    for (auto _ : state) {
        auto frame = frame_of(number++);
        pre.process(frame);
        cudaStreamSynchronize(s.output);
    }
    pre.on_thread_exit();
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

} // namespace

// Wall time throughout, since the CPU time of the calling thread need not include work done behind
// the CUDA calls.
BENCHMARK(BM_HighPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CLAHE)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CLAHE16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Perspective)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convert16To8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreEngine)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

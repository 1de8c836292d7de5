// Post-processing on synthetic particle sequences through the pre-processing engine and the
// accelerator stand-in (block size 4, 32 px windows, default settings):
// - BM_Accuracy/<flow>: RMS and largest error of processed_vecs and of the raw accelerator field
//   against the exact displacement, and the fraction of vectors more than 0.5 px off, over
//   frames 1 to 5 of a 1 MP sequence (counters; one iteration each).
// - <Step>: the time of each step on one 1 MP frame (1024 x 1024) as the chain leaves it, and
//   of the whole post-processing engine.

#include <benchmark/benchmark.h>

#include <cuda_runtime.h>

#include <functional>
#include <memory>

#include "SyntheticChain.h"
#include "TestContext.h"
#include "cuda_proc/DeformImage.h"
#include "cuda_proc/NVOFAOutlierDetector.h"
#include "cuda_proc/ShakeTheWindow.h"
#include "cuda_proc/UniversalOutlierDetector.h"
#include "cuda_proc/VectorMask.h"
#include "synthetic/LambOseenVortex.h"
#include "synthetic/LinearShear.h"
#include "synthetic/UniformShift.h"

namespace {

constexpr unsigned side = 1024;

std::shared_ptr<const synthetic::Flow> flow_named(int index) {
    // Vortex: core radius 120 px, 4 px per frame at its fastest; shear: 0.006 per frame about the
    // middle row, up to 3 px per frame at the edges.
    switch (index) {
    case 0: return std::make_shared<synthetic::UniformShift>(synthetic::Vec2{0.3, -0.6});
    case 1: return std::make_shared<synthetic::UniformShift>(synthetic::Vec2{2.3, -1.6});
    case 2: return std::make_shared<synthetic::LambOseenVortex>(synthetic::Vec2{side / 2.0, side / 2.0}, 120.0, 4.0);
    default: return std::make_shared<synthetic::LinearShear>(0.006, side / 2.0);
    }
}

SyntheticChain::Options options_1mp() {
    SyntheticChain::Options options;
    options.width = side;
    options.height = side;
    return options;
}

void BM_Accuracy(benchmark::State& state, int flow) {
    SyntheticChain::Errors raw;
    SyntheticChain::Errors processed;
    for (auto _ : state) {
        SyntheticChain chain(flow_named(flow), options_1mp());
        for (uint64_t k = 0; k < 6; ++k) {
            auto frame = chain.process(k);
            if (k == 0) continue;
            raw.add(chain.raw_errors(*frame));
            processed.add(chain.processed_errors(*frame));
        }
    }
    state.counters["rms"] = processed.rms;
    state.counters["max"] = processed.max;
    state.counters["outliers"] = processed.outlier_fraction;
    state.counters["raw_rms"] = raw.rms;
    state.counters["raw_max"] = raw.max;
    state.counters["raw_outliers"] = raw.outlier_fraction;
    state.counters["vectors"] = double(processed.count);
}
BENCHMARK_CAPTURE(BM_Accuracy, uniform_0.3_-0.6, 0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Accuracy, uniform_2.3_-1.6, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Accuracy, vortex, 2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Accuracy, shear, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 1 MP frame with every field the chain writes, and the frame before it.
struct Frames {
    SyntheticChain chain{std::make_shared<synthetic::UniformShift>(synthetic::Vec2{2.3, -1.6}), options_1mp()};
    std::shared_ptr<OpticalFlowImage> previous;
    std::shared_ptr<OpticalFlowImage> frame;
    Frames() {
        chain.process(0);
        previous = chain.process(1);
        frame = chain.process(2);
    }
};

Frames& frames() {
    static Frames f;
    return f;
}

void run_step(benchmark::State& state, CudaProcessor& step, bool with_previous = true) {
    Frames& f = frames();
    make_test_context_current();
    for (auto _ : state) {
        step.process(with_previous ? f.previous : nullptr, f.frame);
        cudaStreamSynchronize(f.chain.output_stream);
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_NVOFAOutlierDetector(benchmark::State& state) {
    NVOFAOutlierDetector step(std::make_shared<NVOFAOutlierDetectorSettings>());
    run_step(state, step, state.range(0) != 0);
}
BENCHMARK(BM_NVOFAOutlierDetector)->ArgName("history")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DeformImage(benchmark::State& state) {
    DeformImage step;
    run_step(state, step);
}
BENCHMARK(BM_DeformImage)->Unit(benchmark::kMillisecond);

void BM_ShakeTheWindow(benchmark::State& state) {
    auto settings = std::make_shared<ShakeTheWindowSettings>();
    settings->window_index = int32_t(state.range(0));
    ShakeTheWindow step(settings);
    run_step(state, step);
}
BENCHMARK(BM_ShakeTheWindow)->ArgName("window_index")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_UniversalOutlierDetector(benchmark::State& state) {
    auto settings = std::make_shared<UniversalOutlierDetectorSettings>();
    settings->radius = uint32_t(state.range(0));
    UniversalOutlierDetector step(settings);
    run_step(state, step);
}
BENCHMARK(BM_UniversalOutlierDetector)->ArgName("radius")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_VectorMask(benchmark::State& state) {
    auto settings = std::make_shared<VectorMaskSettings>();
    settings->enabled = true;
    settings->mask = std::make_shared<CudaImageOwned>(ImageFormat(side, side, PixelFormat::U8), frames().chain.output_stream);
    CudaImageRef(*settings->mask.load()).fill(0);
    VectorMask step(settings);
    run_step(state, step);
}
BENCHMARK(BM_VectorMask)->Unit(benchmark::kMillisecond);

// The whole engine on a frame with flow: the five steps, synchronisation and timing.
void BM_CudaPostEngine(benchmark::State& state) {
    Frames& f = frames();
    make_test_context_current();
    for (auto _ : state) {
        f.chain.post->previous_frame = f.previous;
        f.chain.post->process(f.frame);
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_CudaPostEngine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

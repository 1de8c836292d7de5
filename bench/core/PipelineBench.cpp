/*
 * Measures what a pipeline's hand-over costs when its processors do almost nothing. Each iteration
 * builds a new pipeline, lets the source send empty numbered frames through the processors, and
 * uses the sink's count to tell when the last one has come out before stopping.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "DummyImageSink.h"
#include "ImageProcessor.h"
#include "Pipeline.h"

namespace {

class NumberedSource : public ImageSource {
public:
    explicit NumberedSource(uint64_t count) : count(count) {}
    // Called in this class's own destructor, while count and this run() still exist; in a base
    // destructor the derived part would already be gone.
    ~NumberedSource() override { stop_on_destroy(); }
    std::string name() const override { return "NumberedSource"; }
    void run() override {
        for (uint64_t i = 0; i < count && running.load(); ++i) {
            auto frame = std::make_shared<OpticalFlowImage>();
            frame->frame_number = i;
            send(std::move(frame));
        }
        mark_finished();
    }
    uint64_t count;
};

class PassProcessor : public ImageProcessor {
public:
    ~PassProcessor() override { stop_on_destroy(); }
    std::string name() const override { return "PassProcessor"; }
    uint64_t process(const std::shared_ptr<OpticalFlowImage>& frame) override { return frame->frame_number; }
};

// Frames through source -> N processors -> counting sink, drained at the end.
void chain(benchmark::State& state) {
    const uint64_t frames = 20000;
    for (auto _ : state) {
        Pipeline pipeline;
        auto source = std::make_shared<NumberedSource>(frames);
        auto sink = std::make_shared<DummyImageSink>(true);
        pipeline.source = source;
        for (int64_t i = 0; i < state.range(0); ++i) {
            pipeline.processors.push_back(std::make_shared<PassProcessor>());
        }
        pipeline.sink = sink;
        pipeline.run();
        source->wait_for_finish(-1);
        // The source finishing only means that the last frame was sent. Frames may still be on
        // their way through the processors, so wait for all 20000.
        while (sink->monitor.count() < frames) {
            std::this_thread::yield();
        }
        pipeline.stop(true);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}

}  // namespace

BENCHMARK(chain)->Arg(0)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();

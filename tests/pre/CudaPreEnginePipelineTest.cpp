// The pre-processing engine as a pipeline element on its own thread, between a source that
// sends synthetic particle frames and a sink that reads the vectors and drops the frames,
// so engine buffers go back to their pools on the sink's thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cuda_runtime.h>

#include "ImageSink.h"
#include "ImageSource.h"
#include "Pipeline.h"
#include "PreTestImages.h"
#include "StreamsTest.h"
#include "cuda_proc/CudaPreEngine.h"
#include "cuda_proc/NvofaEngine.h"
#include "synthetic/ParticleImageGenerator.h"
#include "synthetic/UniformShift.h"

using namespace pretest;

namespace {

class ListSource : public ImageSource {
public:
    explicit ListSource(std::vector<std::shared_ptr<OpticalFlowImage>> frames) : frames(std::move(frames)) {}
    ~ListSource() override { stop_on_destroy(); }
    std::string name() const override { return "ListSource"; }
    void run() override {
        for (auto& frame : frames) {
            if (!running.load()) {
                break;
            }
            send(std::move(frame));
        }
        mark_finished();
    }

private:
    std::vector<std::shared_ptr<OpticalFlowImage>> frames;
};

// Per frame: its number and, with flow, the median raw vector of each half in pixels.
struct Result {
    uint64_t number;
    bool flow;
    double forward_x, forward_y, backward_x, backward_y;
};

class VectorSink : public ImageSink {
public:
    ~VectorSink() override { stop_on_destroy(); }
    std::string name() const override { return "VectorSink"; }
    void run() override {
        make_test_context_current();
        while (running.load()) {
            std::shared_ptr<OpticalFlowImage> frame = pop();
            if (!frame) {
                break;
            }
            Result r{frame->frame_number, static_cast<bool>(frame->raw_vecs), 0, 0, 0, 0};
            if (r.flow) {
                // The accelerator signals on the output stream; the frame's end event marks it.
                EXPECT_EQ(cudaEventSynchronize(frame->execute_end_evt), cudaSuccess);
                const RawField field(frame->raw_vecs->image_ref());
                r.forward_x = field.forward(0);
                r.forward_y = field.forward(1);
                r.backward_x = field.backward(0);
                r.backward_y = field.backward(1);
            }
            frame.reset();
            std::this_thread::sleep_for(delay);
            std::lock_guard lock(mutex);
            results.push_back(r);
        }
    }
    std::chrono::milliseconds delay{0};

    std::vector<Result> get() {
        std::lock_guard lock(mutex);
        return results;
    }

private:
    std::mutex mutex;
    std::vector<Result> results;
};

class CudaPreEnginePipelineTest : public StreamsTest {
protected:
    void TearDown() override {
        pipeline.stop(false);
        pipeline = Pipeline();
        engine.reset();
        StreamsTest::TearDown();
    }

    // The steps are off here: their kernels are tested on their own, and this suite also
    // runs under ThreadSanitizer, where every CUDA thread of a kernel is costly.
    void build(std::vector<std::shared_ptr<OpticalFlowImage>> frames) {
        auto settings = std::make_shared<CudaPreEngineSettings>();
        settings->high_pass_enabled = false;
        settings->clahe_enabled = false;
        pipeline.source = std::make_shared<ListSource>(std::move(frames));
        pipeline.processors.push_back(std::make_shared<CudaPreEngine>(
            context, input, output, engine, settings, std::make_shared<HighPassFilterNPPSettings>(),
            std::make_shared<CLAHESettings>()));
        sink = std::make_shared<VectorSink>();
        pipeline.sink = sink;
    }

    std::shared_ptr<NvofaEngine> engine = std::make_shared<NvofaEngine>();
    std::shared_ptr<VectorSink> sink;
    Pipeline pipeline;
};

TEST_F(CudaPreEnginePipelineTest, ParticleSequenceGivesTheShiftBothWays) {
    const double dx = -1.75, dy = 2.5;
    const uint32_t width = 96, height = 67;
    synthetic::ParticleImageGenerator generator(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{dx, dy}),
                                                particles(), width, height);
    std::vector<std::shared_ptr<OpticalFlowImage>> frames;
    for (uint64_t k = 0; k < 6; ++k) {
        frames.push_back(source_frame(generator.render(k), width, height, k));
    }
    build(std::move(frames));
    pipeline.run();
    ASSERT_TRUE(pipeline.source->wait_for_finish(60.0));
    pipeline.stop(true);

    const auto results = sink->get();
    ASSERT_EQ(results.size(), 6u);
    for (size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        SCOPED_TRACE(r.number);
        EXPECT_EQ(r.number, i);
        EXPECT_EQ(r.flow, i > 0);
        if (r.flow) {
            EXPECT_NEAR(r.forward_x, dx, 0.2);
            EXPECT_NEAR(r.forward_y, dy, 0.2);
            EXPECT_NEAR(r.backward_x, -dx, 0.2);
            EXPECT_NEAR(r.backward_y, -dy, 0.2);
        }
    }
    // Every buffer came back: the pools hold as many as were ever in flight at once.
    ASSERT_TRUE(engine->state);
    EXPECT_EQ(engine->state->input_pool->alloc_count.load(), 0);
    EXPECT_EQ(engine->state->output_pool->alloc_count.load(), 0);
    EXPECT_GE(engine->state->input_pool->size(), 2u);
    EXPECT_LE(engine->state->input_pool->size(), 6u);
}

// Frames end on the post-processing, saver and renderer threads: many returns at once.
TEST_F(CudaPreEnginePipelineTest, BuffersReturnFromManyThreadsAtOnce) {
    engine->initialize(context, 32, 32, input, output);
    std::vector<std::shared_ptr<VecEngineBuffer>> buffers;
    for (int i = 0; i < 16; ++i) {
        buffers.push_back(engine->acquire_input_buffer());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        std::vector<std::shared_ptr<VecEngineBuffer>> mine(buffers.begin() + 2 * t, buffers.begin() + 2 * t + 2);
        threads.emplace_back([held = std::move(mine)]() mutable { held.clear(); });
    }
    buffers.clear();
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(engine->state->input_pool->size(), 16u);
    EXPECT_EQ(engine->state->input_pool->alloc_count.load(), 0);
}

// A size change re-initialises the engine while frames of the old size are still queued
// downstream; their buffers go back to the old pools on the sink's thread afterwards.
TEST_F(CudaPreEnginePipelineTest, SizeChangeWhileFramesAreDownstream) {
    synthetic::ParticleImageGenerator small(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{1.0, 0.5}),
                                            particles(), 64, 48);
    synthetic::ParticleImageGenerator large(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{1.0, 0.5}),
                                            particles(), 96, 72);
    std::vector<std::shared_ptr<OpticalFlowImage>> frames;
    for (uint64_t k = 0; k < 6; ++k) {
        frames.push_back(k < 3 ? source_frame(small.render(k), 64, 48, k) : source_frame(large.render(k), 96, 72, k));
    }
    build(std::move(frames));
    sink->delay = std::chrono::milliseconds(20);
    pipeline.run();
    ASSERT_TRUE(pipeline.source->wait_for_finish(60.0));
    pipeline.stop(true);
    const auto results = sink->get();
    ASSERT_EQ(results.size(), 6u);
    for (const Result& r : results) {
        EXPECT_EQ(r.flow, r.number != 0 && r.number != 3) << r.number;
        if (r.flow) {
            EXPECT_NEAR(r.forward_x, 1.0, 0.25) << r.number;
        }
    }
    EXPECT_EQ(engine->state->input_pool->alloc_count.load(), 0);
    EXPECT_EQ(engine->state->output_pool->alloc_count.load(), 0);
}

TEST_F(CudaPreEnginePipelineTest, SixteenBitFrameStopsTheElement) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            build({source_frame(std::vector<uint16_t>(64 * 64, 4000), 64, 64, 0)});
            pipeline.run();
            pipeline.source->wait_for_finish(-1.0);
            pipeline.stop(true);
        },
        "Error in pipeline element CudaPreEngine: only 8 bit images supported for now");
}

} // namespace

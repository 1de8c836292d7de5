#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <cuda.h>
#include <cuda_runtime.h>

#include "PreTestImages.h"
#include "StreamsTest.h"
#include "host_platform/Control.h"
#include "cuda_proc/CudaPreEngine.h"
#include "cuda_proc/NvofaEngine.h"
#include "synthetic/ParticleImageGenerator.h"
#include "synthetic/UniformShift.h"

using namespace pretest;

namespace {

// An engine whose buffers are plain device images; it counts its calls and can run a hook
// in the middle of a frame (between the steps and the monitor synchronisation).
class RecordingEngine : public VecEngine {
public:
    void initialize(CUcontext, uint32_t w, uint32_t h, CUstream in, CUstream out) override {
        width = w;
        height = h;
        input = in;
        output = out;
        ++initializations;
    }
    std::shared_ptr<VecEngineBuffer> acquire_input_buffer() override {
        if (on_acquire) {
            on_acquire();
        }
        return std::make_shared<CudaImageOwned>(ImageFormat(width, height, PixelFormat::U8), input);
    }
    std::shared_ptr<VecEngineBuffer> acquire_output_buffer() override {
        return std::make_shared<CudaImageOwned>(ImageFormat(width, height, PixelFormat::S16x2), output);
    }
    void compute_flow(const std::shared_ptr<OpticalFlowImage>& previous,
                      const std::shared_ptr<OpticalFlowImage>& frame) override {
        pairs.emplace_back(previous->frame_number, frame->frame_number);
        // What an accelerator would read, read on the output stream as it would.
        const CudaImageRef reference = frame->flow_input->image_ref();
        auto seen = std::make_shared<CudaImageOwned>(reference.format, output);
        CudaImageRef(reference.device_ptr, output, reference.format).copy_to(CudaImageRef(*seen));
        references_seen.push_back(seen);
    }
    uint32_t grid_size() const override { return grid; }

    uint32_t grid = 4;
    uint32_t width = 0, height = 0;
    CUstream input = nullptr, output = nullptr;
    int initializations = 0;
    std::function<void()> on_acquire;
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    std::vector<std::shared_ptr<CudaImageOwned>> references_seen;
};

// Queued work waits for synchronisation, so a missing wait between streams shows up as
// wrong data.
struct DeferredExecution {
    DeferredExecution() { host_platform::set_deferred_execution(true); }
    ~DeferredExecution() { host_platform::set_deferred_execution(false); }
};

class CudaPreEngineTest : public StreamsTest {
protected:
    void TearDown() override {
        pre.reset();
        StreamsTest::TearDown();
    }

    // A pre-engine driven from the test thread, as its element thread would drive it.
    void make_pre(std::shared_ptr<VecEngine> engine, bool steps_on = false) {
        settings->high_pass_enabled = steps_on;
        settings->clahe_enabled = steps_on;
        pre = std::make_shared<CudaPreEngine>(context, input, output, std::move(engine), settings,
                                              std::make_shared<HighPassFilterNPPSettings>(),
                                              std::make_shared<CLAHESettings>());
        pre->on_thread_start();
    }

    std::shared_ptr<OpticalFlowImage> feed(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                                           uint64_t number) {
        auto frame = source_frame(pixels, width, height, number);
        EXPECT_EQ(pre->process(frame), uint64_t{width} * height);
        return frame;
    }

    std::shared_ptr<CudaPreEngineSettings> settings = std::make_shared<CudaPreEngineSettings>();
    std::shared_ptr<CudaPreEngine> pre;
};

TEST(CudaPreEnginePairRule, ModesAndFrameNumbers) {
    struct Case {
        int32_t mode;
        std::vector<uint64_t> numbers;  // frames in arrival order
        std::vector<bool> flow;         // which of them get flow
    };
    const Case cases[] = {
        {0, {0, 1, 2, 3, 4, 5}, {false, true, true, true, true, true}},
        {1, {0, 1, 2, 3, 4, 5}, {false, true, false, true, false, true}},
        {2, {0, 1, 2, 3, 4, 5}, {false, false, true, false, true, false}},
        {7, {0, 1, 2, 3}, {false, false, false, false}},
        {-1, {0, 1, 2, 3}, {false, false, false, false}},
        // A dropped camera frame (3 missing) leaves the next frame without a partner.
        {0, {0, 1, 2, 4, 5}, {false, true, true, false, true}},
        {1, {0, 1, 2, 4, 5, 7}, {false, true, false, false, true, false}},
        {2, {1, 2, 4, 5, 6}, {false, true, false, false, true}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<OpticalFlowImage> previous;
        for (size_t i = 0; i < c.numbers.size(); ++i) {
            EXPECT_EQ(CudaPreEngine::pair_rule(c.mode, previous.get(), c.numbers[i]), c.flow[i])
                << "mode " << c.mode << ", frame " << c.numbers[i];
            previous = std::make_shared<OpticalFlowImage>();
            previous->frame_number = c.numbers[i];
        }
    }
}

TEST(CudaPreEngineLayout, SecondImageStartsOnACellRow) {
    EXPECT_EQ(CudaPreEngine::stacked_offset(61, 4), 64u);
    EXPECT_EQ(CudaPreEngine::stacked_offset(64, 4), 64u);
    EXPECT_EQ(CudaPreEngine::stacked_offset(61, 2), 62u);
    EXPECT_EQ(CudaPreEngine::stacked_offset(61, 1), 61u);
}

TEST_F(CudaPreEngineTest, PairsFollowTheModeThroughTheEngine) {
    auto engine = std::make_shared<RecordingEngine>();
    make_pre(engine);
    settings->pair_mode = 1;
    const std::vector<uint8_t> pixels(16 * 8, 5);
    std::vector<std::shared_ptr<OpticalFlowImage>> frames;
    // 4 is dropped: 5 has no partner, 6 is even, 7 pairs with 6.
    for (uint64_t n : {0, 1, 2, 3, 5, 6, 7}) {
        frames.push_back(feed(pixels, 16, 8, n));
    }
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {{0, 1}, {2, 3}, {6, 7}};
    EXPECT_EQ(engine->pairs, expected);
    for (const auto& f : frames) {
        const bool flow = f->frame_number % 2 == 1 && f->frame_number != 5;
        EXPECT_EQ(static_cast<bool>(f->raw_vecs), flow) << f->frame_number;
        EXPECT_EQ(f->execute_start_evt != nullptr, flow) << f->frame_number;
        EXPECT_EQ(f->execute_end_evt != nullptr, flow) << f->frame_number;
        EXPECT_TRUE(f->flow_input) << "every frame holds an input buffer";
        EXPECT_TRUE(f->stacked);
    }
}

TEST_F(CudaPreEngineTest, FirstFrameAfterStartOrSizeChangeGetsNoFlow) {
    auto engine = std::make_shared<RecordingEngine>();
    make_pre(engine);
    const std::vector<uint8_t> small(16 * 8, 1), large(24 * 61, 1);
    auto f0 = feed(small, 16, 8, 0);
    EXPECT_EQ(engine->initializations, 1);
    EXPECT_EQ(engine->width, 16u);
    EXPECT_EQ(engine->height, 16u) << "stacked: twice the height";
    EXPECT_FALSE(f0->raw_vecs);
    EXPECT_TRUE(feed(small, 16, 8, 1)->raw_vecs);

    auto f2 = feed(large, 24, 61, 2);
    EXPECT_EQ(engine->initializations, 2);
    EXPECT_FALSE(f2->raw_vecs) << "first frame of a new size";
    EXPECT_EQ(engine->height, 128u) << "61 rows padded to 64 for the 4-pixel grid";
    EXPECT_TRUE(feed(large, 24, 61, 3)->raw_vecs);

    // 62 rows pad to the same 64 as 61: still a new size, whose first frame has no partner.
    const std::vector<uint8_t> taller(24 * 62, 1);
    auto f3 = feed(taller, 24, 62, 3);
    EXPECT_EQ(engine->initializations, 3);
    EXPECT_FALSE(f3->raw_vecs) << "first frame of a new height";
    EXPECT_TRUE(feed(taller, 24, 62, 4)->raw_vecs);
    EXPECT_TRUE(feed(taller, 24, 62, 5)->raw_vecs);
    auto back = feed(large, 24, 61, 6);
    EXPECT_FALSE(back->raw_vecs);

    pre->on_thread_exit();
    pre->on_thread_start();  // a new run re-initialises even at the same size
    EXPECT_FALSE(feed(large, 24, 61, 7)->raw_vecs);
    EXPECT_EQ(engine->initializations, 5);
    EXPECT_EQ(engine->pairs.size(), 4u);
}

TEST_F(CudaPreEngineTest, WithoutStepsProcessedImageIsTheRawImage) {
    make_pre(std::make_shared<RecordingEngine>());
    auto f = feed(textured<uint8_t>(20, 10, 1, 255), 20, 10, 0);
    EXPECT_EQ(f->processed_image, f->raw_image);
    settings->high_pass_enabled = true;
    auto g = feed(textured<uint8_t>(20, 10, 1, 255), 20, 10, 1);
    EXPECT_NE(g->processed_image, g->raw_image);
}

TEST_F(CudaPreEngineTest, SixteenBitInputIsRefused) {
    make_pre(std::make_shared<RecordingEngine>());
    auto frame = source_frame(std::vector<uint16_t>(16 * 16, 1000), 16, 16, 0);
    try {
        pre->process(frame);
        ADD_FAILURE() << "16-bit frame accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "only 8 bit images supported for now");
    }
}

// The panel may flip a switch while a frame is in hand; the step monitors synchronised at
// the end of the frame must be those that ran, so no monitor is synced without a start.
TEST_F(CudaPreEngineTest, SwitchesAreReadOncePerFrame) {
    auto engine = std::make_shared<RecordingEngine>();
    make_pre(engine);
    const auto pixels = textured<uint8_t>(32, 16, 2, 255);
    for (bool initially : {false, true}) {
        SCOPED_TRACE(initially);
        settings->high_pass_enabled = initially;
        settings->clahe_enabled = initially;
        engine->on_acquire = [&] {
            settings->high_pass_enabled = !settings->high_pass_enabled;
            settings->clahe_enabled = !settings->clahe_enabled;
        };
        testing::internal::CaptureStderr();
        std::shared_ptr<OpticalFlowImage> frame;
        EXPECT_NO_THROW(frame = feed(pixels, 32, 16, initially ? 1 : 0));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("cuda performance monitor"), std::string::npos) << log;
        EXPECT_EQ(frame->processed_image == frame->raw_image, !initially);
        engine->on_acquire = nullptr;
    }
    EXPECT_EQ(pre->high_pass.monitor.count(), 1u);
    EXPECT_EQ(pre->clahe.monitor.count(), 1u);
}

// The accelerator reads the previous frame's buffer on the output stream; the next frame's
// copy into that buffer's bottom half runs on the input stream and must wait for that run.
TEST_F(CudaPreEngineTest, CopyIntoPreviousBufferWaitsForThePreviousRun) {
    auto engine = std::make_shared<RecordingEngine>();
    make_pre(engine);
    const uint32_t width = 16, height = 8;
    std::vector<std::vector<uint8_t>> images;
    for (uint8_t v : {10, 20, 30}) {
        images.emplace_back(width * height, v);
    }
    std::vector<std::shared_ptr<OpticalFlowImage>> frames;
    {
        DeferredExecution deferred;
        for (uint64_t n = 0; n < 3; ++n) {
            frames.push_back(feed(images[n], width, height, n));
        }
        ASSERT_EQ(cudaStreamSynchronize(output), cudaSuccess);
    }
    ASSERT_EQ(engine->references_seen.size(), 2u);
    // The run of pair 0-1 saw frame 1's buffer as 1 over 0, not as 1 over 2.
    std::vector<uint8_t> expected(images[1]);
    expected.insert(expected.end(), images[0].begin(), images[0].end());
    EXPECT_EQ(download<uint8_t>(CudaImageRef(*engine->references_seen[0])), expected);
}

class CudaPreEngineNvofaTest : public CudaPreEngineTest {
protected:
    void TearDown() override {
        pre.reset();
        engine.reset();
        CudaPreEngineTest::TearDown();
    }
    std::vector<uint8_t> buffer_pixels(const std::shared_ptr<OpticalFlowImage>& frame) {
        return download<uint8_t>(frame->flow_input->image_ref());
    }
    std::shared_ptr<NvofaEngine> engine = std::make_shared<NvofaEngine>();
};

// Frames A then B: A's buffer holds A over B, B's buffer B over A; with a height that is
// not a multiple of the grid the second image starts at the next multiple and the rows in
// between are zero.
TEST_F(CudaPreEngineNvofaTest, StackedBuffersHoldBothOrders) {
    make_pre(engine);
    const uint32_t width = 40, height = 30, offset = 32;
    std::vector<uint8_t> a = textured<uint8_t>(width, height, 1, 254), b = textured<uint8_t>(width, height, 2, 254);
    for (auto* image : {&a, &b}) {
        for (auto& p : *image) {
            ++p;  // no zero inside the images
        }
    }
    auto fa = feed(a, width, height, 0);
    auto fb = feed(b, width, height, 1);
    auto stacked = [&](const std::vector<uint8_t>& top, const std::vector<uint8_t>& bottom) {
        std::vector<uint8_t> all(size_t{width} * 2 * offset, 0);
        std::copy(top.begin(), top.end(), all.begin());
        std::copy(bottom.begin(), bottom.end(), all.begin() + size_t{width} * offset);
        return all;
    };
    EXPECT_EQ(fa->flow_input->image_ref().format.height, 2 * offset);
    EXPECT_EQ(buffer_pixels(fa), stacked(a, b));
    EXPECT_EQ(buffer_pixels(fb), stacked(b, a));
    ASSERT_TRUE(fb->raw_vecs);
    const CudaImageRef vecs = fb->raw_vecs->image_ref();
    EXPECT_EQ(vecs.format.height, 2 * offset / 4) << "each half a whole number of cell rows";
}

TEST_F(CudaPreEngineNvofaTest, UnstackedBufferHoldsTheImageOnly) {
    make_pre(engine);
    pre->stacked = false;
    const auto a = textured<uint8_t>(48, 37, 1, 255);
    auto fa = feed(a, 48, 37, 0);
    EXPECT_FALSE(fa->stacked);
    EXPECT_EQ(buffer_pixels(fa), a);
    auto fb = feed(a, 48, 37, 1);
    EXPECT_EQ(fb->raw_vecs->image_ref().format.height, 10u);
}

// A uniform shift between two synthetic particle images: the top half of the raw vectors is
// the shift (32 = one pixel), the bottom half its negative.
TEST_F(CudaPreEngineNvofaTest, UniformShiftGivesShiftOnTopAndNegativeBelow) {
    const double dx = 3.5, dy = -2.25;
    const uint32_t width = 256, height = 190;  // 190 is not a multiple of the grid
    synthetic::ParticleImageGenerator generator(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{dx, dy}),
                                                particles(), width, height);
    for (bool steps_on : {false, true}) {
        SCOPED_TRACE(steps_on);
        make_pre(engine, steps_on);
        auto f0 = feed(generator.render(0), width, height, 0);
        auto f1 = feed(generator.render(1), width, height, 1);
        ASSERT_TRUE(f1->raw_vecs);
        const CudaImageRef view = f1->raw_vecs->image_ref();
        ASSERT_EQ(view.format.pixel_format, PixelFormat::S16x2);
        ASSERT_EQ(view.format.height / 2, (height + 3) / 4) << "each half starts on a cell row";
        const RawField field(view);
        EXPECT_NEAR(field.forward(0), dx, 0.2);
        EXPECT_NEAR(field.forward(1), dy, 0.2);
        EXPECT_NEAR(field.backward(0), -dx, 0.2);
        EXPECT_NEAR(field.backward(1), -dy, 0.2);
    }
}

// With queued execution the accelerator's run of pair 0-1 still waits on the output
// stream when frame 2 is copied into frame 1's buffer; frame 1's backward field must still
// be the one from frame 1 to frame 0.
TEST_F(CudaPreEngineNvofaTest, DeferredRunSeesBufferAsItWasQueued) {
    const double dx = 2.5, dy = 1.25;
    const uint32_t width = 128, height = 96;
    synthetic::ParticleImageGenerator generator(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{dx, dy}),
                                                particles(), width, height);
    make_pre(engine);
    std::vector<std::shared_ptr<OpticalFlowImage>> frames;
    {
        DeferredExecution deferred;
        for (uint64_t k = 0; k < 3; ++k) {
            frames.push_back(feed(generator.render(k), width, height, k));
        }
        ASSERT_EQ(cudaStreamSynchronize(output), cudaSuccess);
    }
    const CudaImageRef view = frames[1]->raw_vecs->image_ref();
    EXPECT_NEAR(RawField(view).backward(0), -dx, 0.2) << "backward field of frame 1";
}

// The frame before the previous one may be released downstream while the run that reads
// its buffer is still queued; its buffer then comes back from the pool as the next frame's
// and must not be overwritten before that run.
TEST_F(CudaPreEngineNvofaTest, ReusedBufferWaitsForTheRunThatReadsIt) {
    const double dx = 2.5, dy = 1.25;
    const uint32_t width = 128, height = 96;
    synthetic::ParticleImageGenerator generator(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{dx, dy}),
                                                particles(), width, height);
    for (bool stacked : {false, true}) {
        SCOPED_TRACE(stacked);
        make_pre(engine);
        pre->stacked = stacked;
        std::shared_ptr<OpticalFlowImage> kept;
        {
            DeferredExecution deferred;
            for (uint64_t k = 0; k < 3; ++k) {
                auto frame = feed(generator.render(k), width, height, k);
                if (k == 1) {
                    kept = frame;  // frame 0 goes back at once, as downstream would let it
                }
            }
            ASSERT_EQ(cudaStreamSynchronize(output), cudaSuccess);
        }
        EXPECT_NEAR(RawField(kept->raw_vecs->image_ref()).median(0, 24, 0), dx, 0.2) << "frame 0 to frame 1";
    }
}

} // namespace

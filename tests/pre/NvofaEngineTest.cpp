/*
 * Checks how the optical flow engine lends accelerator buffers from an input and an output pool,
 * and what happens to them when it is initialised again. Tests initialise the engine, acquire
 * buffers and drop the shared pointers, which hands each buffer back to the pool it came from. An
 * input buffer has to be acquired before an output buffer, since only input requests make the
 * output pool grow. Pool sizes and counts are read straight from the engine's current state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <cuda.h>
#include <cuda_runtime.h>

#include "NvOFException.h"
#include "PreTestImages.h"
#include "StreamsTest.h"
#include "host_platform/Control.h"
#include "cuda_proc/Buffer.h"
#include "cuda_proc/NvofaEngine.h"

using namespace pretest;

namespace {

class NvofaEngineTest : public StreamsTest {
protected:
    // The engine is dropped first, so it is gone before the base class tears down what it was
    // initialised with.
    void TearDown() override {
        engine.reset();
        StreamsTest::TearDown();
    }

    void initialize(uint32_t width, uint32_t height) { engine->initialize(context, width, height, input, output); }

    // Counts the idle buffers only, not those handed out. It reads the current state, so after a
    // second initialize() it describes the new pool.
    size_t input_pool_size() const { return engine->state->input_pool->size(); }
    size_t output_pool_size() const { return engine->state->output_pool->size(); }

    std::shared_ptr<NvofaEngine> engine = std::make_shared<NvofaEngine>();
};

TEST_F(NvofaEngineTest, FirstInputBufferGrowsBothPoolsByOne) {
    initialize(64, 48);
    EXPECT_EQ(input_pool_size(), 0u);
    EXPECT_EQ(output_pool_size(), 0u);
    auto buffer = engine->acquire_input_buffer();
    EXPECT_EQ(input_pool_size(), 0u);
    EXPECT_EQ(output_pool_size(), 1u);
    // alloc_count is the number of buffers currently out: it goes up on acquire and back to 0 when
    // the buffer returns.
    EXPECT_EQ(engine->state->input_pool->alloc_count.load(), 1);
    auto vecs = engine->acquire_output_buffer();
    EXPECT_EQ(output_pool_size(), 0u);
    EXPECT_EQ(engine->state->output_pool->alloc_count.load(), 1);
    buffer.reset();
    vecs.reset();
    EXPECT_EQ(input_pool_size(), 1u);
    EXPECT_EQ(output_pool_size(), 1u);
    EXPECT_EQ(engine->state->input_pool->alloc_count.load(), 0);
    EXPECT_EQ(engine->state->output_pool->alloc_count.load(), 0);
}

// No input buffer has been requested here, so nothing has filled the output pool and the request
// must throw.
TEST_F(NvofaEngineTest, OutputPoolDoesNotGrowByItself) {
    initialize(32, 32);
    try {
        engine->acquire_output_buffer();
        ADD_FAILURE() << "an empty output pool handed out a buffer";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no buffers left in pool");
    }
}

TEST_F(NvofaEngineTest, ThreeFramesInFlightLeaveThreeBuffersInEachPool) {
    initialize(64, 48);
    for (int round = 0; round < 4; ++round) {
        // Declared inside the round, so all six buffers go back before the next one starts. Rounds
        // two to four must reuse them; otherwise the pools would end up with more than 3 each.
        std::vector<std::shared_ptr<VecEngineBuffer>> in_flight;
        for (int i = 0; i < 3; ++i) {
            in_flight.push_back(engine->acquire_input_buffer());
            in_flight.push_back(engine->acquire_output_buffer());
        }
        EXPECT_EQ(engine->state->input_pool->alloc_count.load(), 3);
    }
    EXPECT_EQ(input_pool_size(), 3u);
    EXPECT_EQ(output_pool_size(), 3u);
}

TEST_F(NvofaEngineTest, BuffersAreReusedOldestReturnedFirst) {
    initialize(32, 32);
    auto a = engine->acquire_input_buffer();
    auto b = engine->acquire_input_buffer();
    void* pa = a->image_ref().device_ptr;
    void* pb = b->image_ref().device_ptr;
    // Returned in the opposite order to their acquisition, so b is now the oldest idle buffer and
    // must come out first. A last-in, first-out pool would hand out a instead.
    b.reset();
    a.reset();
    auto first = engine->acquire_input_buffer();
    auto second = engine->acquire_input_buffer();
    EXPECT_EQ(first->image_ref().device_ptr, pb);
    EXPECT_EQ(second->image_ref().device_ptr, pa);
}

TEST_F(NvofaEngineTest, BufferViewsDescribeTheAcceleratorBuffers) {
    for (uint32_t grid : {1u, 2u, 4u}) {
        SCOPED_TRACE(grid);
        // Set before initialize(), which creates the buffers for this grid.
        engine->block_size = grid;
        initialize(101, 58);
        auto in = engine->acquire_input_buffer();
        auto out = engine->acquire_output_buffer();
        const CudaImageRef in_view = in->image_ref();
        EXPECT_EQ(in_view.format.width, 101u);
        EXPECT_EQ(in_view.format.height, 58u);
        EXPECT_EQ(in_view.format.pixel_format, PixelFormat::U8);
        EXPECT_GE(in_view.format.pitch, 101u);
        EXPECT_EQ(in_view.stream, input);
        const CudaImageRef out_view = out->image_ref();
        // Partly covered cells count as whole ones: with grid 4, 101 x 58 pixels give 26 x 15
        // vectors. At 4 bytes a vector, a row then needs a pitch of at least 104.
        EXPECT_EQ(out_view.format.width, (101 + grid - 1) / grid);
        EXPECT_EQ(out_view.format.height, (58 + grid - 1) / grid);
        EXPECT_EQ(out_view.format.pixel_format, PixelFormat::S16x2);
        EXPECT_GE(out_view.format.pitch, out_view.format.width * 4);
        EXPECT_EQ(out_view.stream, output);
    }
}

// Buffers still out at a re-initialisation (frames in flight at a size change) keep their
// old pool and instance alive, so nothing is logged as a fault; returning them later touches
// no freed memory (AddressSanitizer), leaks nothing and does not disturb the new pools.
TEST_F(NvofaEngineTest, ReinitialiseWithBuffersOutStaysSafeAndQuiet) {
    initialize(64, 48);
    auto in1 = engine->acquire_input_buffer();
    auto in2 = engine->acquire_input_buffer();
    auto out1 = engine->acquire_output_buffer();

    testing::internal::CaptureStderr();
    initialize(80, 40);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "");
    // A weak pointer, so that the test itself does not keep the old pool alive and can see when it
    // goes.
    std::weak_ptr<BufferPool> old_pool = dynamic_cast<Buffer<NvOFBufferObj>&>(*in1).owner();

    // The old buffers are still usable memory of the old size.
    CudaImageRef old_view = in1->image_ref();
    EXPECT_EQ(old_view.format.width, 64u);
    old_view.fill(7);
    EXPECT_EQ(cudaStreamSynchronize(input), cudaSuccess);

    auto fresh = engine->acquire_input_buffer();
    EXPECT_EQ(fresh->image_ref().format.width, 80u);
    testing::internal::CaptureStderr();
    // Released on a thread that has made no CUDA context current itself, so the return must not
    // rely on the caller having done so. in2 stays out until after the join and is the old input
    // pool's last buffer.
    std::thread([&] {
        in1.reset();
        out1.reset();
    }).join();
    in2.reset();
    const std::string later = testing::internal::GetCapturedStderr();
    EXPECT_EQ(later.find("going negative"), std::string::npos) << later;
    EXPECT_EQ(later.find("destructed with"), std::string::npos) << later;
    EXPECT_TRUE(old_pool.expired()) << "the old pool goes with its last buffer";
    // Only the fresh buffer counts. Had in1 and in2 been booked on the new pool, its count would
    // have dropped to 1 - 2 = -1.
    EXPECT_EQ(engine->state->input_pool->alloc_count.load(), 1);
    EXPECT_EQ(input_pool_size(), 0u);
}

// Work queued on the output stream may still use the old instance (a flow run, or a later
// step reading its output buffers); a re-initialisation lets it finish first.
TEST_F(NvofaEngineTest, ReinitialiseFinishesTheOutputStreamFirst) {
    initialize(64, 48);
    auto pending = std::make_shared<CudaImageOwned>(ImageFormat(64, 48, PixelFormat::U8), output);
    host_platform::set_deferred_execution(true);
    CudaImageRef(*pending).fill(0);
    // Proves that the fill is really still queued; otherwise the success after initialize() would
    // show nothing.
    EXPECT_EQ(cudaStreamQuery(output), cudaErrorNotReady);
    initialize(32, 32);
    EXPECT_EQ(cudaStreamQuery(output), cudaSuccess);
    host_platform::set_deferred_execution(false);
}

TEST_F(NvofaEngineTest, ReinitialiseWithEverythingBackLogsNothing) {
    initialize(64, 48);
    // The result is not kept, so the buffer is back in its pool by the end of this statement.
    engine->acquire_input_buffer();
    testing::internal::CaptureStderr();
    initialize(64, 48);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(NvofaEngineTest, ComputeFlowRefusesForeignBuffers) {
    initialize(32, 32);
    auto previous = std::make_shared<OpticalFlowImage>();
    auto frame = std::make_shared<OpticalFlowImage>();
    previous->flow_input = engine->acquire_input_buffer();
    // Same size and format as an engine buffer, but not from its pool, so the refusal has to rest
    // on where the buffer comes from.
    frame->flow_input = std::make_shared<CudaImageOwned>(ImageFormat(32, 32, PixelFormat::U8), input);
    frame->raw_vecs = engine->acquire_output_buffer();
    EXPECT_THROW(engine->compute_flow(previous, frame), std::invalid_argument);

    // A buffer of a replaced instance is refused as well.
    auto stale = engine->acquire_input_buffer();
    // The size stays 32 x 32, so the stale buffer differs from a current one only in the instance
    // it belongs to.
    initialize(32, 32);
    previous->flow_input = stale;
    frame->flow_input = engine->acquire_input_buffer();
    frame->raw_vecs = engine->acquire_output_buffer();
    EXPECT_THROW(engine->compute_flow(previous, frame), std::invalid_argument);
}

// The grid size is set without complaint; the error comes up in initialize(), before any buffer is
// requested.
TEST_F(NvofaEngineTest, UnsupportedGridSizeRaisesTheAcceleratorError) {
    engine->block_size = 3;
    EXPECT_THROW(initialize(32, 32), NvOFException);
}

} // namespace

#include <gtest/gtest.h>

#include <mutex>

#include "CheckError.h"
#include "PostTestSupport.h"
#include "TestContext.h"
#include "cuda_proc/CudaPostEngine.h"
#include "cuda_proc/UniversalOutlierDetector.h"

using namespace post_test;

// The engine on its own element thread: it makes the context current there (device memory
// touched from a thread without it fails), processes every queued frame in order, and hands
// each one on; frames without flow leave with the previous frame's vectors.
TEST(CudaPostEngineThread, ProcessesQueuedFramesOnItsOwnThread) {
    CudaPostEngine engine(make_test_context_current(), test_stream());
    engine.steps = {std::make_shared<UniversalOutlierDetector>(std::make_shared<UniversalOutlierDetectorSettings>())};
    FrameQueue downstream;
    downstream.capacity = 16;
    engine.next = &downstream;

    std::vector<std::shared_ptr<OpticalFlowImage>> frames;
    std::vector<std::shared_ptr<CudaImageOwned>> inputs;
    for (int k = 0; k < 6; ++k) {
        auto frame = make_frame();
        frame->frame_number = k;
        frame->flow_input = upload(Image(32, 16, 0));
        if (k % 2 == 1) {
            frame->raw_vecs = upload(RawField(8, 8));
            CHECK_CUDA(cudaEventCreate(&frame->execute_start_evt));
            CHECK_CUDA(cudaEventRecord(frame->execute_start_evt, test_stream()));
            CHECK_CUDA(cudaEventCreate(&frame->execute_end_evt));
            CHECK_CUDA(cudaEventRecord(frame->execute_end_evt, test_stream()));
            frame->processed_vecs = upload(Field(4, 3, Vec{float(k), 0.5f}));
        }
        inputs.push_back(frame->processed_vecs);
        frames.push_back(frame);
    }

    engine.start();
    for (const auto& frame : frames) {
        std::lock_guard lock(engine.queue.mutex);
        engine.queue.frames.push_back(frame);
        engine.queue.not_empty.notify_one();
    }
    engine.stop(true);

    ASSERT_EQ(downstream.frames.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
        const auto& out = downstream.frames[k];
        EXPECT_EQ(out, frames[k]);
        if (k % 2 == 1) {
            ASSERT_TRUE(out->processed_vecs);
            EXPECT_NE(out->processed_vecs, inputs[k]);  // replaced by the detector
            EXPECT_FALSE(out->vecs_reused);
        } else if (k > 0) {
            EXPECT_TRUE(out->vecs_reused);
            EXPECT_EQ(out->processed_vecs, frames[k - 1]->processed_vecs);
        }
    }
    EXPECT_FALSE(engine.previous_frame);  // released when the thread ended
}

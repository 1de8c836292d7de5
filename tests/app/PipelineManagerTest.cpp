/*
 * Checks which processors PipelineManager puts into its pipeline for different settings, and two
 * CUDA helpers. The fixture makes a context current, creates two streams and hands them to a new
 * manager; a test then changes settings, calls build_pipeline and inspects the processors by
 * casting them to their concrete types. Settings have to be changed before the build that should
 * use them.
 */
#include <gtest/gtest.h>

#include <cuda.h>
#include <cuda_runtime.h>

#include <array>
#include <stdexcept>
#include <thread>

#include "DummyImageSink.h"
#include "DummyImageSource.h"
#include "PipelineManager.h"
#include "TestContext.h"
#include "Tools.h"
#include "cuda_proc/CudaPostEngine.h"
#include "cuda_proc/CudaPreEngine.h"
#include "cuda_proc/OpticalFlowSaver.h"

namespace {

// The context must be current before the streams are created, and the manager is released before
// the streams it was given are destroyed.
class PipelineManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = make_test_context_current();
        ASSERT_EQ(cudaStreamCreate(&input), cudaSuccess);
        ASSERT_EQ(cudaStreamCreate(&output), cudaSuccess);
        manager = std::make_shared<PipelineManager>(context, input, output);
    }
    void TearDown() override {
        manager.reset();
        cudaStreamDestroy(input);
        cudaStreamDestroy(output);
    }

    // Names of the post engine's steps in the order they are stored. Call it after build_pipeline:
    // the engine is expected at index 1, and at() throws when the chain is shorter.
    std::vector<std::string> post_step_names() const {
        const auto post = std::dynamic_pointer_cast<CudaPostEngine>(manager->pipeline->processors.at(1));
        EXPECT_TRUE(post);
        std::vector<std::string> names;
        for (const auto& step : post->steps)
            names.push_back(step->name());
        return names;
    }

    CUcontext context = nullptr;
    cudaStream_t input = nullptr;
    cudaStream_t output = nullptr;
    std::shared_ptr<PipelineManager> manager;
};

TEST_F(PipelineManagerTest, DefaultsBuildBothEnginesWithEveryStepAndNoSaver) {
    manager->build_pipeline();
    const auto& processors = manager->pipeline->processors;
    ASSERT_EQ(processors.size(), 2u);
    const auto pre = std::dynamic_pointer_cast<CudaPreEngine>(processors[0]);
    ASSERT_TRUE(pre);
    EXPECT_TRUE(pre->stacked);
    EXPECT_EQ(post_step_names(), (std::vector<std::string>{"NVOFAOutlierDetector", "DeformImage", "ShakeTheWindow",
                                                            "UniversalOutlierDetector", "VectorMask"}));
}

// Without post-processing the engine keeps its place in the chain, so the indices stay the same;
// it merely has no steps, and the pre engine's stacked flag is off.
TEST_F(PipelineManagerTest, WithoutPostProcessingThePostEngineStaysEmptyAndNothingIsStacked) {
    manager->post_process = false;
    manager->build_pipeline();
    ASSERT_EQ(manager->pipeline->processors.size(), 2u);
    EXPECT_FALSE(std::dynamic_pointer_cast<CudaPreEngine>(manager->pipeline->processors[0])->stacked);
    EXPECT_TRUE(post_step_names().empty());
}

TEST_F(PipelineManagerTest, SaverIsLastAndRebuildingReplacesTheChain) {
    manager->saver_settings->enabled = true;
    manager->saver_settings->output_directory = "/tmp";
    manager->build_pipeline();
    // Built twice on purpose: a build that appended to the old chain would give 6 processors
    // instead of 3.
    manager->build_pipeline();
    const auto& processors = manager->pipeline->processors;
    ASSERT_EQ(processors.size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<CudaPreEngine>(processors[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<CudaPostEngine>(processors[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<OpticalFlowSaver>(processors[2]));
}

TEST_F(PipelineManagerTest, BuildingWhileRunningIsRefusedAndLeavesTheChain) {
    manager->build_pipeline();
    // Holding this pointer keeps the first processor alive, so a rebuilt one could not reappear at
    // the same address and pass the comparison below.
    const auto first = manager->pipeline->processors.front();
    manager->pipeline->source = std::make_shared<DummyImageSource>();
    manager->pipeline->sink = std::make_shared<DummyImageSink>(true);
    manager->pipeline->run();
    EXPECT_THROW(manager->build_pipeline(), std::logic_error);
    EXPECT_EQ(manager->pipeline->processors.front(), first);
    manager->pipeline->stop(false);
    // The refusal ends with the run: once stopped, the same manager can build again.
    EXPECT_NO_THROW(manager->build_pipeline());
}

TEST(Tools, UuidTextUsesUnsignedBytes) {
    std::array<unsigned char, 16> bytes{};
    for (unsigned i = 0; i < 16; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(format_gpu_uuid(bytes), "GPU-00010203-0405-0607-0809-0a0b0c0d0e0f");
    // Bytes of 0x80 and above show sign errors: widened from a signed char, 0x80 would print as
    // ffffff80 instead of 80. The 16 bytes are grouped as 4, 2, 2, 2 and 6.
    bytes.fill(0xff);
    bytes[0] = 0x80;
    EXPECT_EQ(format_gpu_uuid(bytes), "GPU-80ffffff-ffff-ffff-ffff-ffffffffffff");
}

TEST(Tools, CurrentContextIsFalseOnAThreadWithoutOne) {
    make_test_context_current();
    EXPECT_TRUE(has_current_cuda_context());
    // Starts as true so that the test passes only if the thread really stored false. CUDA keeps
    // the current context per thread, so the one made current above does not count there.
    bool other_thread = true;
    std::thread([&] { other_thread = has_current_cuda_context(); }).join();
    EXPECT_FALSE(other_thread);
    const auto gpus = list_cuda_gpus();
    // Holds only on a machine where exactly one GPU is listed.
    ASSERT_EQ(gpus.size(), 1u);
    EXPECT_EQ(get_cuda_device(), 0);
}

}  // namespace

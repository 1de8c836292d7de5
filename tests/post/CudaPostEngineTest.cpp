/*
 * Checks how the post-processing engine drives its list of steps and what it adds around them.
 * Most tests use recording steps that compute nothing, so the fields on a frame are exactly those
 * the helpers uploaded, and pointer comparisons show which ones the engine passed on. Order
 * matters within a test: the engine keeps the last processed frame, hands it to the steps as the
 * previous one and takes vectors from it when a frame brings none. The last test swaps the
 * recorders for the real steps and checks the resulting vectors against a known particle shift.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "CheckError.h"
#include "PostTestSupport.h"
#include "TestContext.h"
#include "cuda_proc/CudaPostEngine.h"
#include "cuda_proc/DeformImage.h"
#include "cuda_proc/NVOFAOutlierDetector.h"
#include "cuda_proc/ShakeTheWindow.h"
#include "cuda_proc/UniversalOutlierDetector.h"
#include "cuda_proc/VectorMask.h"
#include "synthetic/ParticleImageGenerator.h"
#include "synthetic/UniformShift.h"

using namespace post_test;

namespace {

// Records every call, in order, into a shared log; throws when asked to.
class RecordingStep : public CudaProcessor {
public:
    // The frames are raw pointers, kept for identity checks alone. Shared pointers here would
    // raise the use counts that ThreadExitReleasesThePreviousFrame compares.
    struct Call {
        std::string step;
        OpticalFlowImage* previous;
        OpticalFlowImage* frame;
    };

    // The log is kept by reference, so it must outlive every later process() call.
    RecordingStep(std::string label, std::vector<Call>& log, bool throws = false) : label(std::move(label)), log(log), throws(throws) {}

    uint64_t process(const std::shared_ptr<OpticalFlowImage>& previous, const std::shared_ptr<OpticalFlowImage>& frame) override {
        // Logged before the throw, so a failing call also leaves its entry.
        log.push_back({label, previous.get(), frame.get()});
        if (throws) throw std::runtime_error("step failed");
        // An arbitrary non-zero result: the tests expect 2048 from the engine, so a step's return
        // value leaking into the engine's would show.
        return 7;
    }
    std::string name() const override { return label; }

private:
    std::string label;
    std::vector<Call>& log;
    bool throws;
};

// Bundles the engine with the log its steps share. The steps are added in the constructor body,
// when both members exist, and the default throwing_step of -1 matches no index, so nothing
// throws.
struct Engine {
    CudaPostEngine engine{make_test_context_current(), test_stream()};
    std::vector<RecordingStep::Call> log;

    Engine(int steps = 2, int throwing_step = -1) {
        for (int i = 0; i < steps; ++i) engine.steps.push_back(std::make_shared<RecordingStep>("step" + std::to_string(i), log, i == throwing_step));
    }
};

// A frame with an accelerator run: flow input of 64 x 32 pixels, raw vectors and both events.
std::shared_ptr<OpticalFlowImage> frame_with_flow() {
    auto frame = make_frame();
    frame->flow_input = upload(Image(64, 32, 0));
    frame->raw_vecs = upload(RawField(16, 16));
    // Both events must be created and recorded before a time can be taken between them; the
    // engine's accelerator monitor is expected to gain one sample from such a frame.
    CHECK_CUDA(cudaEventCreate(&frame->execute_start_evt));
    CHECK_CUDA(cudaEventRecord(frame->execute_start_evt, test_stream()));
    CHECK_CUDA(cudaEventCreate(&frame->execute_end_evt));
    CHECK_CUDA(cudaEventRecord(frame->execute_end_evt, test_stream()));
    // Set by hand because the recording steps produce no fields; the carry-over tests need
    // distinct, non-null pointers to compare.
    frame->valid_mask = upload(Image(16, 8, 1));
    frame->filtered_vecs = upload(Field(16, 8));
    frame->processed_vecs = upload(Field(4, 2));
    frame->deformed_previous = upload(Image(64, 16, 0));
    frame->deformed_current = upload(Image(64, 16, 0));
    return frame;
}

// Has an input image but no vectors and no events, which is how the engine meets a frame the
// accelerator skipped.
std::shared_ptr<OpticalFlowImage> frame_without_flow() {
    auto frame = make_frame();
    frame->flow_input = upload(Image(64, 32, 0));
    return frame;
}

}  // namespace

TEST(CudaPostEngine, RunsTheStepsInOrderWithThePreviousFrame) {
    Engine e(3);
    auto first = frame_with_flow();
    auto second = frame_with_flow();
    // 2048 is the flow input's 64 x 32 pixels, whatever the steps return.
    EXPECT_EQ(e.engine.process(first), 2048u);
    EXPECT_EQ(e.engine.process(second), 2048u);
    ASSERT_EQ(e.log.size(), 6u);
    // Three steps times two frames give six entries: 0 to 2 belong to the first frame, which has
    // no predecessor, and 3 to 5 to the second. Entry 4, for example, is step1 with the first
    // frame as previous.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(e.log[i].step, "step" + std::to_string(i % 3));
        EXPECT_EQ(e.log[i].previous, i < 3 ? nullptr : first.get());
        EXPECT_EQ(e.log[i].frame, i < 3 ? first.get() : second.get());
    }
    EXPECT_EQ(e.engine.previous_frame, second);
    // Each step's monitor and the accelerator monitor hold one sample per frame.
    for (const auto& step : e.engine.steps) EXPECT_EQ(step->monitor.count(), 2u);
    EXPECT_EQ(e.engine.nvofa_monitor.count(), 2u);
    EXPECT_EQ(e.engine.name(), "CudaPostEngine");
}

// In "A/B Pairs" every other frame has no flow: it carries the fields of the frame before
// it, marked as reused, and no accelerator sample is taken for it.
TEST(CudaPostEngine, FramesWithoutFlowCarryThePreviousFields) {
    Engine e;
    auto with_flow = frame_with_flow();
    e.engine.process(with_flow);
    auto carried = frame_without_flow();
    auto carried_again = frame_without_flow();
    // The second round takes its fields from a frame that was itself filled by carrying, so
    // equality with with_flow shows that they survive more than one hop.
    for (const auto& frame : {carried, carried_again}) {
        EXPECT_EQ(e.engine.process(frame), 2048u);
        EXPECT_TRUE(frame->vecs_reused);
        EXPECT_EQ(frame->raw_vecs, with_flow->raw_vecs);
        EXPECT_EQ(frame->valid_mask, with_flow->valid_mask);
        EXPECT_EQ(frame->filtered_vecs, with_flow->filtered_vecs);
        EXPECT_EQ(frame->processed_vecs, with_flow->processed_vecs);
        // The deformed images are not carried along with the vectors.
        EXPECT_FALSE(frame->deformed_previous);
        EXPECT_FALSE(frame->deformed_current);
    }
    EXPECT_EQ(e.engine.nvofa_monitor.count(), 1u);
    // The steps saw the frames before the copy, without fields.
    EXPECT_EQ(e.log[2].frame, carried.get());
    // With two steps per frame, entries 2 and 3 belong to carried and 4 and 5 to carried_again.
    // The previous frame is the direct predecessor, not the last one that had flow.
    EXPECT_EQ(e.log[4].previous, carried.get());
    EXPECT_FALSE(with_flow->vecs_reused);
}

TEST(CudaPostEngine, FirstFrameWithoutFlowGetsNothing) {
    Engine e;
    auto frame = frame_without_flow();
    e.engine.process(frame);
    EXPECT_FALSE(frame->vecs_reused);
    EXPECT_FALSE(frame->raw_vecs);
    EXPECT_FALSE(frame->processed_vecs);
    EXPECT_EQ(e.log[0].previous, nullptr);
}

// Post-processing off: no steps, but the engine still times and carries vectors.
TEST(CudaPostEngine, EmptyStepListStillTimesAndCarries) {
    Engine e(0);
    auto with_flow = frame_with_flow();
    e.engine.process(with_flow);
    auto without = frame_without_flow();
    e.engine.process(without);
    EXPECT_EQ(e.engine.nvofa_monitor.count(), 1u);
    EXPECT_TRUE(without->vecs_reused);
    EXPECT_EQ(without->raw_vecs, with_flow->raw_vecs);
}

TEST(CudaPostEngine, AFailingStepStopsTheFrame) {
    Engine e(5, 2);
    auto first = frame_with_flow();
    EXPECT_THROW(e.engine.process(first), std::runtime_error);
    // Steps 0, 1 and the throwing step 2 are logged; 3 and 4 never run. The failed frame is not
    // kept as previous_frame either, so it cannot become the partner of a later one.
    ASSERT_EQ(e.log.size(), 3u);
    EXPECT_EQ(e.log.back().step, "step2");
    EXPECT_FALSE(e.engine.previous_frame);
}

TEST(CudaPostEngine, ThreadExitReleasesThePreviousFrame) {
    Engine e;
    auto frame = frame_with_flow();
    e.engine.process(frame);
    // One owner is this test and the other the engine's previous_frame; after on_thread_exit()
    // only the test's remains.
    EXPECT_EQ(frame.use_count(), 2);
    e.engine.on_thread_exit();
    EXPECT_FALSE(e.engine.previous_frame);
    EXPECT_EQ(frame.use_count(), 1);
}

namespace {

// The pre-processing engine's output for frame k of a particle sequence moved by `shift`:
// the processed image and, from the second frame on, the accelerator's stacked field with
// the exact forward and backward vectors on a 4-pixel grid.
std::shared_ptr<OpticalFlowImage> hand_made_frame(const synthetic::ParticleImageGenerator& generator, uint64_t k,
                                                  std::array<int16_t, 2> raw_shift) {
    auto frame = make_frame();
    Image image(generator.width(), generator.height());
    image.values = generator.render(k);
    frame->raw_image = upload(image);
    frame->processed_image = frame->raw_image;
    frame->flow_input = upload(Image(generator.width(), 2 * generator.height(), 0));
    if (k > 0) {
        // One vector per 4 x 4 pixels: 128 x 96 gives 32 x 24 for each direction. The backward
        // field is the negated forward one, and the casts are needed because negating an int16_t
        // yields an int, which braces would refuse to narrow.
        const uint32_t w = generator.width() / 4, h = generator.height() / 4;
        frame->raw_vecs = upload_stacked(RawField(w, h, raw_shift), RawField(w, h, {int16_t(-raw_shift[0]), int16_t(-raw_shift[1])}));
        frame->stacked = true;
        CHECK_CUDA(cudaEventCreate(&frame->execute_start_evt));
        CHECK_CUDA(cudaEventRecord(frame->execute_start_evt, test_stream()));
        CHECK_CUDA(cudaEventCreate(&frame->execute_end_evt));
        CHECK_CUDA(cudaEventRecord(frame->execute_end_evt, test_stream()));
    }
    return frame;
}

}  // namespace

// The five steps in the manager's order: the accelerator's whole-pixel field (1, -1) on
// images 1.3, -0.6 apart is refined to the sub-pixel shift.
TEST(CudaPostEngine, FullChainRefinesTheAcceleratorField) {
    CudaPostEngine engine(make_test_context_current(), test_stream());
    auto uod_settings = std::make_shared<UniversalOutlierDetectorSettings>();
    uod_settings->alpha = 1.0f;
    auto mask_settings = std::make_shared<VectorMaskSettings>();
    mask_settings->enabled = true;
    Image mask(128, 96, 0);
    // Pixel (5, 5) lies within the first 16 pixels of both axes, so it belongs to cell (0, 0) of
    // the result.
    mask.at(5, 5) = 1;
    mask_settings->mask = upload(mask);
    // The order carries data: DeformImage needs filtered_vecs, which the hand-made frames lack, so
    // a step before it has to supply them. The mask comes last, so no later step can fill the cell
    // it blanks.
    engine.steps = {std::make_shared<NVOFAOutlierDetector>(std::make_shared<NVOFAOutlierDetectorSettings>()),
                    std::make_shared<DeformImage>(), std::make_shared<ShakeTheWindow>(std::make_shared<ShakeTheWindowSettings>()),
                    std::make_shared<UniversalOutlierDetector>(uod_settings), std::make_shared<VectorMask>(mask_settings)};
    synthetic::ParticleImageGenerator generator(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{1.3, -0.6}),
                                                synthetic::ParticleParameters{}, 128, 96);
    // Frame 0 has no vectors; it is processed so that the engine holds its image as the previous
    // one for frame 1.
    engine.process(hand_made_frame(generator, 0, {0, 0}));
    // Raw vectors count 32 units to the pixel, so {32, -32} is the whole-pixel field (1, -1).
    auto frame = hand_made_frame(generator, 1, {32, -32});
    engine.process(frame);
    ASSERT_TRUE(frame->filtered_vecs && frame->deformed_previous && frame->deformed_current && frame->processed_vecs);
    const Field out = download_field(frame->processed_vecs);
    EXPECT_EQ(out.width, 8u);  // 32 px windows every 16 px
    EXPECT_EQ(out.height, 6u);
    EXPECT_TRUE(is_nan(out.at(0, 0)));  // the masked pixel's cell
    // Border cells are left out, which also skips the masked one: i runs from 1 to 6 and j from 1
    // to 4. The tolerance of 0.1 is tighter than the starting field's errors of 0.3 and 0.4, so an
    // unrefined field would fail.
    for (uint32_t j = 1; j + 1 < out.height; ++j) {
        for (uint32_t i = 1; i + 1 < out.width; ++i) {
            EXPECT_NEAR(out.at(i, j)[0], 1.3, 0.1) << i << "," << j;
            EXPECT_NEAR(out.at(i, j)[1], -0.6, 0.1) << i << "," << j;
        }
    }
    // Two samples each: a step is timed for frame 0 as well, although that frame has no vectors to
    // work on.
    for (const auto& step : engine.steps) EXPECT_EQ(step->monitor.count(), 2u) << step->name();
}

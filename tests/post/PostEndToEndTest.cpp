#include <gtest/gtest.h>

#include <memory>

#include "SyntheticChain.h"
#include "synthetic/LambOseenVortex.h"
#include "synthetic/LinearShear.h"
#include "synthetic/UniformShift.h"

namespace {

struct Case {
    const char* name;
    std::shared_ptr<const synthetic::Flow> flow;
    double rms_goal;  // processed_vecs, px
};

// Frames 1 to 5 of each sequence, measured together.
struct Measured {
    SyntheticChain::Errors raw;
    SyntheticChain::Errors processed;
};

Measured run(const Case& c, const SyntheticChain::Options& options) {
    SyntheticChain chain(c.flow, options);
    Measured m;
    for (uint64_t k = 0; k < 6; ++k) {
        auto frame = chain.process(k);
        if (k == 0) continue;
        m.raw.add(chain.raw_errors(*frame));
        m.processed.add(chain.processed_errors(*frame));
    }
    return m;
}

}  // namespace

// Through pre- and post-processing the window correlation on the deformed images refines the
// accelerator's field: processed_vecs lie closer to the exact displacement than the raw flow.
TEST(PostEndToEnd, ProcessedVectorsBeatTheRawFlow) {
    const Case cases[] = {
        {"uniform sub-pixel shift", std::make_shared<synthetic::UniformShift>(synthetic::Vec2{2.3, -1.6}), 0.05},
        {"Lamb-Oseen vortex", std::make_shared<synthetic::LambOseenVortex>(synthetic::Vec2{128, 128}, 40.0, 3.0), 0.1},
        {"linear shear", std::make_shared<synthetic::LinearShear>(0.02, 128.0), 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Measured m = run(c, {});
        RecordProperty(std::string(c.name) + " raw rms", std::to_string(m.raw.rms));
        RecordProperty(std::string(c.name) + " processed rms", std::to_string(m.processed.rms));
        std::cout << c.name << ": raw rms " << m.raw.rms << " max " << m.raw.max << " outliers " << m.raw.outlier_fraction
                  << " | processed rms " << m.processed.rms << " max " << m.processed.max << " outliers "
                  << m.processed.outlier_fraction << " (" << m.processed.count << " vectors)\n";
        ASSERT_GT(m.processed.count, 0u);
        EXPECT_LT(m.processed.rms, m.raw.rms);
        EXPECT_LE(m.processed.rms, c.rms_goal);
        EXPECT_LE(m.processed.outlier_fraction, 0.005);
    }
}

// Post-processing off: the raw flow still arrives, processed_vecs stay empty.
TEST(PostEndToEnd, WithoutPostProcessingOnlyRawVectors) {
    SyntheticChain::Options options;
    options.post_processing = false;
    SyntheticChain chain(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{1.0, 0.5}), options);
    chain.process(0);
    auto frame = chain.process(1);
    EXPECT_TRUE(frame->raw_vecs);
    EXPECT_FALSE(frame->processed_vecs);
    EXPECT_LT(chain.raw_errors(*frame).rms, 0.5);
}

// "A/B Pairs": flow for frames 1, 3 and 5 only; the frames between carry the vectors of the
// pair before them, and the moving averages continue across them.
TEST(PostEndToEnd, ABPairsCarryVectorsBetweenPairs) {
    SyntheticChain chain(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{1.4, 0.7}), {});
    chain.pre->settings->pair_mode = 1;
    std::shared_ptr<OpticalFlowImage> before;
    for (uint64_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        auto frame = chain.process(k);
        const bool flow = k % 2 == 1;
        EXPECT_EQ(bool(frame->raw_vecs), k > 0);
        EXPECT_EQ(frame->vecs_reused, k > 0 && !flow);
        if (k > 0 && !flow) {
            EXPECT_EQ(frame->processed_vecs, before->processed_vecs);
        }
        if (flow) {
            ASSERT_TRUE(frame->processed_vecs);
            EXPECT_LE(chain.processed_errors(*frame).rms, 0.05);
        }
        before = frame;
    }
    EXPECT_EQ(chain.post->nvofa_monitor.count(), 3u);
}

// A new window size applies from the next frame: the field changes size, and the median test
// takes no history from the field of the other size.
TEST(PostEndToEnd, WindowSizeChangeBetweenFrames) {
    SyntheticChain chain(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{0.8, -1.3}), {});
    chain.process(0);
    auto with_32 = chain.process(1);
    ASSERT_TRUE(with_32->processed_vecs);
    EXPECT_EQ(with_32->processed_vecs->format.width, 16u);
    chain.window_settings->window_index = 0;
    auto with_16 = chain.process(2);
    ASSERT_TRUE(with_16->processed_vecs);
    EXPECT_EQ(with_16->processed_vecs->format.width, 32u);
    EXPECT_EQ(with_16->processed_vecs->format.height, 32u);
    EXPECT_LE(chain.processed_errors(*with_16).rms, 0.08);
}

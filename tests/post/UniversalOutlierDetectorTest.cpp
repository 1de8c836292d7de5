#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "PostTestSupport.h"
#include "cuda_proc/UniversalOutlierDetector.h"

using namespace post_test;

namespace {

struct Detector {
    std::shared_ptr<UniversalOutlierDetectorSettings> settings = std::make_shared<UniversalOutlierDetectorSettings>();
    UniversalOutlierDetector step{settings};

    Field run(const Field& input, const std::shared_ptr<OpticalFlowImage>& previous = nullptr) {
        auto frame = make_frame();
        frame->processed_vecs = upload(input);
        EXPECT_EQ(step.process(previous, frame), uint64_t(input.width) * input.height);
        return download_field(frame->processed_vecs);
    }
};

// A field with gradients of a few tenths of a pixel per vector, exact in half precision.
Field linear_field(uint32_t w, uint32_t h) {
    return make_field(w, h, [](uint32_t x, uint32_t y) { return Vec{to_half(1.0f + 0.25f * x + 0.125f * y), to_half(0.5f - 0.375f * x + 0.25f * y)}; });
}

std::shared_ptr<OpticalFlowImage> previous_with(const Field& field) {
    auto previous = make_frame();
    previous->processed_vecs = upload(field);
    return previous;
}

}  // namespace

// Spikes inside, on an edge, in a corner and next to a tile border are replaced by the median
// of their neighbours; every other vector passes unchanged.
TEST(UniversalOutlierDetector, IsolatedSpikesAreFlaggedAndReplaced) {
    const Field clean = linear_field(20, 18);
    const std::pair<uint32_t, uint32_t> spikes[] = {{5, 5}, {0, 9}, {19, 17}, {16, 3}, {10, 0}};
    Field spiky = clean;
    for (auto [x, y] : spikes) spiky.at(x, y) = {spiky.at(x, y)[0] + 6.0f, spiky.at(x, y)[1] - 4.0f};
    for (uint32_t radius : {1u, 2u}) {
        SCOPED_TRACE(radius);
        Detector detector;
        detector.settings->radius = radius;
        const Field out = detector.run(spiky);
        for (uint32_t y = 0; y < 18; ++y) {
            for (uint32_t x = 0; x < 20; ++x) {
                bool spike = false;
                for (auto [sx, sy] : spikes) spike = spike || (sx == x && sy == y);
                if (spike) {
                    // The neighbours' median: the true value inside, within a gradient step at the edges.
                    EXPECT_NEAR(out.at(x, y)[0], clean.at(x, y)[0], 0.4) << x << "," << y;
                    EXPECT_NEAR(out.at(x, y)[1], clean.at(x, y)[1], 0.4) << x << "," << y;
                } else {
                    EXPECT_EQ(out.at(x, y), clean.at(x, y)) << x << "," << y;
                }
            }
        }
        EXPECT_NEAR(out.at(5, 5)[0], clean.at(5, 5)[0], 1e-3);
        EXPECT_NEAR(out.at(5, 5)[1], clean.at(5, 5)[1], 1e-3);
    }
}

// Edges and corners included: beyond the edge the field is continued linearly.
TEST(UniversalOutlierDetector, LinearGradientPassesUnchanged) {
    for (uint32_t radius : {1u, 2u}) {
        for (auto [w, h] : {std::pair{20u, 18u}, {3u, 7u}, {33u, 2u}}) {
            SCOPED_TRACE(testing::Message() << "radius " << radius << ", " << w << "x" << h);
            Detector detector;
            detector.settings->radius = radius;
            const Field field = linear_field(w, h);
            EXPECT_EQ(detector.run(field).values, field.values);
        }
    }
}

TEST(UniversalOutlierDetector, ThresholdIsCompared) {
    // A centre 1 px off a uniform neighbourhood: normalised residual 1 / 0.1 = 10.
    Field field(9, 9, Vec{0.0f, 0.0f});
    field.at(4, 4) = {1.0f, 0.0f};
    Detector detector;
    detector.settings->threshold = 9.5f;
    EXPECT_EQ(detector.run(field).at(4, 4), (Vec{0.0f, 0.0f}));
    detector.settings->threshold = 10.5f;
    EXPECT_EQ(detector.run(field).at(4, 4), (Vec{1.0f, 0.0f}));
    // The noise level normalises the residual: 1 / (0 + 0.2) = 5 passes 5.5.
    detector.settings->threshold = 5.5f;
    detector.settings->noise = 0.2f;
    EXPECT_EQ(detector.run(field).at(4, 4), (Vec{1.0f, 0.0f}));
}

TEST(UniversalOutlierDetector, UnsupportedRadiusIsRefused) {
    Detector detector;
    detector.settings->radius = 3;
    auto frame = make_frame();
    frame->processed_vecs = upload(Field(4, 4));
    const auto before = frame->processed_vecs;
    try {
        detector.step.process(nullptr, frame);
        FAIL() << "radius 3 accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "universal outlier detector unsupported radius 3");
    }
    EXPECT_EQ(frame->processed_vecs, before);
}

TEST(UniversalOutlierDetector, WithoutProcessedVectorsNothingHappens) {
    Detector detector;
    auto frame = make_frame();
    EXPECT_EQ(detector.step.process(previous_with(Field(4, 4)), frame), 0u);
    EXPECT_FALSE(frame->processed_vecs);
}

// This frame (1, 1) everywhere, the previous (3, -1).
TEST(UniversalOutlierDetector, MovingAverageWithThePreviousOutput) {
    struct Case {
        const char* what;
        bool previous;
        uint32_t previous_width;
        float alpha;
        Vec expected;
    };
    const Case cases[] = {
        {"no previous frame: this frame alone", false, 8, 0.5f, {1.0f, 1.0f}},
        {"alpha 1", true, 8, 1.0f, {1.0f, 1.0f}},
        {"alpha 0.5", true, 8, 0.5f, {2.0f, 0.0f}},
        {"alpha 0.75", true, 8, 0.75f, {1.5f, 0.5f}},
        {"previous field of another size is ignored", true, 7, 0.5f, {1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Detector detector;
        detector.settings->alpha = c.alpha;
        const Field out = detector.run(Field(8, 6, Vec{1.0f, 1.0f}), c.previous ? previous_with(Field(c.previous_width, 6, Vec{3.0f, -1.0f})) : nullptr);
        for (const Vec& v : out.values) EXPECT_EQ(v, c.expected);
    }
}

// Vectors the mask set to NaN last frame count as missing in the average: this frame's
// vector is taken there, and the NaN does not persist.
TEST(UniversalOutlierDetector, MaskedPreviousVectorsDoNotPoisonTheAverage) {
    Field before(8, 6, Vec{3.0f, -1.0f});
    for (uint32_t x = 2; x < 5; ++x) before.at(x, 3) = {NAN, NAN};
    Detector detector;
    const Field out = detector.run(Field(8, 6, Vec{1.0f, 1.0f}), previous_with(before));
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const bool masked = y == 3 && x >= 2 && x < 5;
            EXPECT_EQ(out.at(x, y), (masked ? Vec{1.0f, 1.0f} : Vec{2.0f, 0.0f})) << x << "," << y;
        }
    }
}

// A missing vector of this frame with valid neighbours becomes their median; one without any
// stays missing (and the previous vector, when there is one, stands in).
TEST(UniversalOutlierDetector, MissingVectorsTakeTheNeighbourMedian) {
    Field field(6, 5, Vec{0.5f, -0.5f});
    field.at(2, 2) = {NAN, NAN};
    Detector detector;
    EXPECT_EQ(detector.run(field).at(2, 2), (Vec{0.5f, -0.5f}));

    const Field empty(3, 3, Vec{NAN, NAN});
    EXPECT_TRUE(is_nan(detector.run(empty).at(1, 1)));
    EXPECT_EQ(detector.run(empty, previous_with(Field(3, 3, Vec{2.0f, 2.0f}))).at(1, 1), (Vec{2.0f, 2.0f}));
}

/*
 * Feeds hand-made flow fields, forward stacked over backward in one raw buffer, through process()
 * and checks the filtered_vecs and valid_mask it leaves on the frame. Settings are adjusted before
 * process() is called, and its results are downloaded afterwards. A null previous frame means no
 * history; otherwise the filtered_vecs and valid_mask of the previous frame feed the moving
 * average. The fields are mostly uniform, so that expected values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PostTestSupport.h"
#include "cuda_proc/NVOFAOutlierDetector.h"

using namespace post_test;

namespace {

using Raw = std::array<int16_t, 2>;

RawField uniform_raw(uint32_t w, uint32_t h, Raw v) { return RawField(w, h, v); }

// Uploads both fields into one buffer and sets the stacked flag along with it: process() returns 0
// and writes nothing when the flag is false.
std::shared_ptr<OpticalFlowImage> stacked_frame(const RawField& forward, const RawField& backward) {
    auto frame = make_frame();
    frame->raw_vecs = upload_stacked(forward, backward);
    frame->stacked = true;
    return frame;
}

// The detector shares its settings with the test, which can still change them after construction.
// The settings member must stay declared before step, because members are initialised in
// declaration order and step takes the pointer.
struct Detector {
    std::shared_ptr<NVOFAOutlierDetectorSettings> settings = std::make_shared<NVOFAOutlierDetectorSettings>();
    NVOFAOutlierDetector step{settings};
};

struct ConsistencyCase {
    const char* what;
    Raw forward;
    Raw backward;
    float threshold;
    bool valid;
};

}  // namespace

// Each row: raw fixed-point forward and backward vectors (32 = 1 px), threshold in pixels.
TEST(NVOFAOutlierDetector, ConsistencyCheckTable) {
    // The quantity compared is the length of forward + backward. In the second row 32 - 8 = 24 raw
    // units, or 0.75 px, which still passes; in the third 25 units, or 0.78 px, fail. In the row
    // with {19, 19} each component is 0.59 px but the length is 0.84 px.
    const ConsistencyCase cases[] = {
        {"exact reverse", {32, 0}, {-32, 0}, 0.75f, true},
        {"disagreement equal to the threshold", {32, 0}, {-8, 0}, 0.75f, true},
        {"just above the threshold", {32, 0}, {-7, 0}, 0.75f, false},
        {"|d| = 0.59 > 0.5 although |d|^2 = 0.35 < 0.5: threshold is squared", {16, 0}, {3, 0}, 0.5f, false},
        {"|d| = 1.6 < 2 although |d|^2 = 2.56 > 2: threshold is squared", {40, 0}, {11, 0}, 2.0f, true},
        {"both components below the threshold, length above", {19, 19}, {0, 0}, 0.75f, false},
        {"vertical disagreement inside", {20, -12}, {-20, 30}, 0.75f, true},
        {"large displacement, consistent", {-640, 320}, {630, -318}, 0.75f, true},
    };
    for (const ConsistencyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Detector detector;
        detector.settings->threshold = c.threshold;
        // Uniform fields make the result independent of where the backward vector is read. Even
        // the 20 px displacement, which leaves this 5 x 3 grid, meets the same value in the
        // repeated edge.
        auto frame = stacked_frame(uniform_raw(5, 3, c.forward), uniform_raw(5, 3, c.backward));
        // The return value counts the grid's cells, 5 * 3, not the accepted vectors: it is 15 for
        // the rejected rows too.
        EXPECT_EQ(detector.step.process(nullptr, frame), 15u);
        ASSERT_TRUE(frame->filtered_vecs && frame->valid_mask);
        EXPECT_EQ(frame->filtered_vecs->format.pixel_format, PixelFormat::F16x2);
        EXPECT_EQ(frame->valid_mask->format.pixel_format, PixelFormat::U8);
        const Field field = download_field(frame->filtered_vecs);
        const Image mask = download_image(frame->valid_mask);
        ASSERT_EQ(field.width, 5u);
        ASSERT_EQ(field.height, 3u);
        for (uint32_t y = 0; y < 3; ++y) {
            for (uint32_t x = 0; x < 5; ++x) {
                EXPECT_EQ(mask.at(x, y), c.valid ? 1 : 0);
                if (c.valid) {
                    // Fixed point to pixels: raw / 32.
                    EXPECT_FLOAT_EQ(field.at(x, y)[0], to_half(c.forward[0] / 32.0f));
                    EXPECT_FLOAT_EQ(field.at(x, y)[1], to_half(c.forward[1] / 32.0f));
                } else {
                    // With no previous frame there is nothing to fill a rejected vector from, so
                    // it is stored as NaN.
                    EXPECT_TRUE(is_nan(field.at(x, y)));
                }
            }
        }
    }
}

// A stretching flow, x -> (1 + a) x about the image's left edge, with its exact inverse as the
// backward field: forward + backward vanishes only where the backward vector is read at the
// forward vector's end (read at the same cell it grows to a^2 x / (1 + a), 2.2 px at the right).
TEST(NVOFAOutlierDetector, BackwardVectorIsReadWhereTheForwardOneEnds) {
    constexpr uint32_t spacing = 4, cells = 64, rows = 6;
    constexpr float a = 0.1f;
    // Centre of a cell in pixel coordinates: cell 0 covers pixels 0 to 3 and has its centre at
    // 1.5, cell 1 at 5.5.
    const auto centre = [](uint32_t cell) { return static_cast<float>(cell * spacing) + 0.5f * (spacing - 1); };
    RawField forward(cells, rows), backward(cells, rows);
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < cells; ++x) {
            forward.at(x, y) = {static_cast<int16_t>(std::lround(32.0f * a * centre(x))), 0};
            // A point at x moves to (1 + a) x, so the way back from a position p is -a p / (1 +
            // a). From x = 41.5 the forward vector is 4.15 px and ends at 45.65, where the
            // backward vector is -4.15 px. Rounding to 1/32 px costs at most 1/64 px per vector,
            // within the 0.05 px tolerance below.
            backward.at(x, y) = {static_cast<int16_t>(std::lround(-32.0f * a * centre(x) / (1.0f + a))), 0};
        }
    }
    for (const bool with_history : {false, true}) {
        SCOPED_TRACE(with_history ? "with history" : "first frame");
        Detector detector;
        auto frame = stacked_frame(forward, backward);
        // The image is 256 x 24 px for a grid of 64 x 6 cells, which matches the spacing of 4 px
        // between vectors.
        frame->raw_image = upload(Image(cells * spacing, rows * spacing));
        std::shared_ptr<OpticalFlowImage> previous;
        if (with_history) {
            previous = make_frame();
            previous->filtered_vecs = upload(Field(cells, rows, Vec{0.0f, 0.0f}));
            // The mask is zero everywhere, so the history exists but offers no usable vector. The
            // expected field is then the same as for a first frame; a previous zero vector
            // entering the average would pull it towards 0.
            previous->valid_mask = upload(Image(cells, rows, 0));
        }
        detector.step.process(previous, frame);
        const Image mask = download_image(frame->valid_mask);
        const Field field = download_field(frame->filtered_vecs);
        for (uint32_t x = 0; x < cells; ++x) {
            // Ends beyond the last cell meet the repeated edge instead of the inverse.
            if (centre(x) * (1.0f + a) > centre(cells - 1)) continue;
            for (uint32_t y = 0; y < rows; ++y) {
                ASSERT_EQ(mask.at(x, y), 1) << "cell " << x;
                EXPECT_NEAR(field.at(x, y)[0], a * centre(x), 0.05f) << "cell " << x;
            }
        }
    }
}

TEST(NVOFAOutlierDetector, FixedPointConversionPerVector) {
    RawField forward(4, 2);
    RawField backward(4, 2);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            // For x = 0 and 1 the unsigned subtraction wraps, and the cast to 16 bits brings back
            // -48 and -16. The four columns become -1.5, -0.5, 0.5 and 1.5 px, covering both signs
            // and fractions.
            const int16_t u = static_cast<int16_t>(32 * x - 48);
            const int16_t v = static_cast<int16_t>(16 * y + 1);
            forward.at(x, y) = {u, v};
            backward.at(x, y) = {static_cast<int16_t>(-u), static_cast<int16_t>(-v)};
        }
    }
    Detector detector;
    auto frame = stacked_frame(forward, backward);
    detector.step.process(nullptr, frame);
    const Field field = download_field(frame->filtered_vecs);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_FLOAT_EQ(field.at(x, y)[0], (32.0f * x - 48.0f) / 32.0f);
            EXPECT_FLOAT_EQ(field.at(x, y)[1], to_half((16.0f * y + 1.0f) / 32.0f));
        }
    }
}

// Raw heights: the forward half has H / 2 rows and the backward half starts at row H / 2;
// an odd last row belongs to neither.
TEST(NVOFAOutlierDetector, OddRawHeightSplitsAtHalfRoundedDown) {
    // Both heights give halves of 3 rows. With 7 rows, rows 0 to 2 are forward and 3 to 5
    // backward, while row 6 keeps the filler 999.
    for (uint32_t raw_height : {6u, 7u}) {
        SCOPED_TRACE(raw_height);
        RawField raw(3, raw_height, Raw{999, 999});
        const uint32_t half = raw_height / 2;
        for (uint32_t r = 0; r < half; ++r) {
            for (uint32_t x = 0; x < 3; ++x) {
                // Each row moves by its own amount, r + 1 px, so pairing a forward row with the
                // wrong backward row leaves a disagreement of at least 1 px.
                raw.at(x, r) = {static_cast<int16_t>(32 * (r + 1)), 0};
                raw.at(x, half + r) = {static_cast<int16_t>(-32 * (r + 1)), 0};
            }
        }
        auto frame = make_frame();
        frame->raw_vecs = upload(raw);
        frame->stacked = true;
        Detector detector;
        EXPECT_EQ(detector.step.process(nullptr, frame), 3u * half);
        const Field field = download_field(frame->filtered_vecs);
        const Image mask = download_image(frame->valid_mask);
        ASSERT_EQ(field.height, half);
        for (uint32_t r = 0; r < half; ++r) {
            EXPECT_EQ(mask.at(1, r), 1) << "row " << r;
            EXPECT_FLOAT_EQ(field.at(1, r)[0], float(r + 1));
        }
    }
}

TEST(NVOFAOutlierDetector, LeavesFramesWithoutStackedFlowUntouched) {
    Detector detector;
    auto no_flow = make_frame();
    no_flow->stacked = true;
    EXPECT_EQ(detector.step.process(nullptr, no_flow), 0u);
    EXPECT_FALSE(no_flow->filtered_vecs);

    auto not_stacked = stacked_frame(uniform_raw(4, 2, {32, 0}), uniform_raw(4, 2, {-32, 0}));
    not_stacked->stacked = false;
    EXPECT_EQ(detector.step.process(nullptr, not_stacked), 0u);
    EXPECT_FALSE(not_stacked->filtered_vecs);
    EXPECT_FALSE(not_stacked->valid_mask);

    // One raw row halves to zero rows by integer division, so there is no field to produce even
    // though the buffer and the flag are set.
    auto single_row = make_frame();
    single_row->raw_vecs = upload(uniform_raw(4, 1, {32, 0}));
    single_row->stacked = true;
    EXPECT_EQ(detector.step.process(nullptr, single_row), 0u);
    EXPECT_FALSE(single_row->filtered_vecs);
}

namespace {

// Builds a history by hand, so a test can choose its size and plant NaN or rejected cells without
// running an earlier frame.
std::shared_ptr<OpticalFlowImage> previous_with(const Field& filtered, const Image& valid) {
    auto previous = make_frame();
    previous->filtered_vecs = upload(filtered);
    previous->valid_mask = upload(valid);
    return previous;
}

}  // namespace

// The new frame is (1, 0.5) px everywhere, the previous field (2, -1).
TEST(NVOFAOutlierDetector, MovingAverageWithThePreviousField) {
    struct Case {
        const char* what;
        uint32_t previous_width;
        uint32_t previous_height;
        float alpha;
        Vec expected;
    };
    // alpha is the weight of the new frame: at 0.25, x is 0.25 * 1 + 0.75 * 2 = 1.75 and y is 0.25
    // * 0.5 - 0.75 * 1 = -0.625. A previous field that differs in either dimension is ignored
    // rather than resampled.
    const Case cases[] = {
        {"alpha 1: the new frame alone", 6, 4, 1.0f, {1.0f, 0.5f}},
        {"alpha 0.5: the mean", 6, 4, 0.5f, {1.5f, -0.25f}},
        {"alpha 0.25", 6, 4, 0.25f, {1.75f, -0.625f}},
        {"previous field narrower: no history", 5, 4, 0.5f, {1.0f, 0.5f}},
        {"previous field lower: no history", 6, 3, 0.5f, {1.0f, 0.5f}},
        {"previous field larger: no history", 12, 8, 0.5f, {1.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Detector detector;
        detector.settings->alpha = c.alpha;
        auto previous = previous_with(Field(c.previous_width, c.previous_height, Vec{2.0f, -1.0f}),
                                      Image(c.previous_width, c.previous_height, 1));
        auto frame = stacked_frame(uniform_raw(6, 4, {32, 16}), uniform_raw(6, 4, {-32, -16}));
        EXPECT_EQ(detector.step.process(previous, frame), 24u);
        const Field field = download_field(frame->filtered_vecs);
        for (const Vec& v : field.values) {
            EXPECT_FLOAT_EQ(v[0], c.expected[0]);
            EXPECT_FLOAT_EQ(v[1], c.expected[1]);
        }
    }
}

// A masked (NaN) or rejected previous vector counts as missing: the new vector is taken
// alone there, and a NaN never carries over into the average.
TEST(NVOFAOutlierDetector, MissingPreviousVectorsDoNotPoisonTheAverage) {
    Field before(6, 4, Vec{2.0f, -1.0f});
    Image valid(6, 4, 1);
    // Two separate ways to be missing: here a NaN whose mask still says valid, and below a finite
    // vector whose mask says rejected. Both checks are needed to pass.
    before.at(2, 1) = {NAN, NAN};
    valid.at(4, 2) = 0;
    // alpha keeps its default here, and the expected 1.5 and -0.25 hold only while that default is
    // 0.5.
    Detector detector;
    auto previous = previous_with(before, valid);
    auto frame = stacked_frame(uniform_raw(6, 4, {32, 16}), uniform_raw(6, 4, {-32, -16}));
    detector.step.process(previous, frame);
    const Field field = download_field(frame->filtered_vecs);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 6; ++x) {
            const bool alone = (x == 2 && y == 1) || (x == 4 && y == 2);
            EXPECT_FLOAT_EQ(field.at(x, y)[0], alone ? 1.0f : 1.5f) << x << "," << y;
            EXPECT_FLOAT_EQ(field.at(x, y)[1], alone ? 0.5f : -0.25f) << x << "," << y;
        }
    }
    // Three frames on, the NaN has not come back.
    for (int k = 0; k < 3; ++k) {
        // Each result becomes the history of the next frame. A NaN let into the average would
        // persist, since any weighted sum with NaN is NaN.
        auto next = stacked_frame(uniform_raw(6, 4, {32, 16}), uniform_raw(6, 4, {-32, -16}));
        detector.step.process(frame, next);
        frame = next;
    }
    for (const Vec& v : download_field(frame->filtered_vecs).values) EXPECT_FALSE(is_nan(v));
}

// Without history a rejected vector is missing; with history the tile pass fills it from its
// valid neighbours, while the mask still marks it as rejected.
TEST(NVOFAOutlierDetector, RejectedVectorsMissingOrFilledByTheTilePass) {
    RawField forward = uniform_raw(20, 18, {64, -32});
    RawField backward = uniform_raw(20, 18, {-64, 32});
    // The sum is (164, 68) raw units, about 5.5 px long, so the pair is rejected.
    backward.at(17, 16) = {100, 100};  // spans the tile border at x = 16
    backward.at(0, 0) = {100, 100};

    Detector detector;
    auto first = stacked_frame(forward, backward);
    detector.step.process(nullptr, first);
    Field field = download_field(first->filtered_vecs);
    EXPECT_TRUE(is_nan(field.at(17, 16)));
    EXPECT_TRUE(is_nan(field.at(0, 0)));

    auto second = stacked_frame(forward, backward);
    // The rejected cells are missing in the new frame and in the history alike, so averaging alone
    // cannot supply a value for them.
    detector.step.process(first, second);
    field = download_field(second->filtered_vecs);
    const Image mask = download_image(second->valid_mask);
    EXPECT_EQ(mask.at(17, 16), 0);
    EXPECT_EQ(mask.at(0, 0), 0);
    EXPECT_EQ(mask.at(5, 5), 1);
    // This also covers the two filled cells, because NaN never compares equal. Averaging (2, -1)
    // with itself changes nothing, so alpha does not matter.
    for (const Vec& v : field.values) {
        EXPECT_FLOAT_EQ(v[0], 2.0f);
        EXPECT_FLOAT_EQ(v[1], -1.0f);
    }
}

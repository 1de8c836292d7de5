/*
 * Checks on a 10 x 8 field that the mask step turns vectors under non-zero mask pixels into NaN
 * and leaves the others as they were. Masking holds the settings together with the step built on
 * them: a test sets the mask first, then calls run, which uploads a field, processes one frame and
 * downloads what the frame holds afterwards. The remaining tests cover how mask pixels map to
 * vectors, when the step does nothing and which mask it refuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "PostTestSupport.h"
#include "cuda_proc/VectorMask.h"

using namespace post_test;

namespace {

// settings must stay declared before step: members are initialised in declaration order and step
// is built from it. Tests change the mask through settings after construction, and the step sees
// the change.
struct Masking {
    std::shared_ptr<VectorMaskSettings> settings = std::make_shared<VectorMaskSettings>();
    VectorMask step{settings};

    Masking() { settings->enabled = true; }

    // The field after masking, with the step's reported amount.
    Field run(const Field& field, uint64_t* amount = nullptr) {
        auto frame = make_frame();
        frame->processed_vecs = upload(field);
        const uint64_t a = step.process(nullptr, frame);
        if (amount) *amount = a;
        // Reading back through the frame works whether the step writes in place or puts a new
        // image there.
        return download_field(frame->processed_vecs);
    }
};

Field sample_field() {
    // Multiples of a half and a quarter up to 4.5 and -1.75 are exact in half precision, so
    // untouched vectors can be compared for equality; no two cells hold the same vector.
    return make_field(10, 8, [](uint32_t x, uint32_t y) { return Vec{to_half(0.5f * x), to_half(-0.25f * y)}; });
}

// Which vectors of the 10 x 8 sample field come out NaN.
Grid<int> masked(const Field& out) {
    Grid<int> result(out.width, out.height);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) result.at(x, y) = is_nan(out.at(x, y)) ? 1 : 0;
    return result;
}

}  // namespace

TEST(VectorMask, AllZeroMaskLeavesTheFieldUnchanged) {
    Masking masking;
    masking.settings->mask = upload(Image(160, 128, 0));
    const Field field = sample_field();
    uint64_t amount = 0;
    EXPECT_EQ(masking.run(field, &amount).values, field.values);
    // The amount is the field's size in bytes, padding included.
    EXPECT_EQ(amount, upload(field)->format.total_size());
}

TEST(VectorMask, AllNonZeroMaskMasksEveryVector) {
    Masking masking;
    masking.settings->mask = upload(Image(160, 128, 255));
    // The temporary field lives through the loop because the range binds directly to its data
    // member.
    for (const Vec& v : masking.run(sample_field()).values) {
        EXPECT_TRUE(std::isnan(v[0]));
        EXPECT_TRUE(std::isnan(v[1]));
    }
}

// One marked pixel masks exactly the vector whose cell holds it, whatever the mask's size:
// the cell is mask width / field width pixels (rounded) on each side.
TEST(VectorMask, SinglePixelMasksItsCellForAnyMaskSize) {
    struct Case {
        const char* what;
        uint32_t mask_w, mask_h, px, py, vx, vy;
    };
    // Traced for the first row: 160 / 10 gives 16 px cells, so pixel (37, 50) falls in vector (2,
    // 3). In the last row 155 / 10 = 15.5 rounds to 16 and x = 150 gives column 9; cells of 15 px
    // would give column 10, outside the field.
    const Case cases[] = {
        {"image-sized mask, 16 px cells", 160, 128, 37, 50, 2, 3},
        {"first pixel of a cell", 160, 128, 48, 16, 3, 1},
        {"last pixel of the mask", 160, 128, 159, 127, 9, 7},
        {"smaller mask, 8 px cells", 80, 64, 37, 50, 4, 6},
        {"larger mask, 32 px cells", 320, 256, 100, 200, 3, 6},
        {"width ratio rounded: 155 / 10 gives 16", 155, 128, 150, 20, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image mask(c.mask_w, c.mask_h, 0);
        mask.at(c.px, c.py) = 1;
        Masking masking;
        masking.settings->mask = upload(mask);
        const Field field = sample_field();
        const Field out = masking.run(field);
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 10; ++x) {
                if (x == c.vx && y == c.vy) {
                    // NaN is not equal to itself, so the masked cell needs its own test.
                    EXPECT_TRUE(is_nan(out.at(x, y)));
                } else {
                    EXPECT_EQ(out.at(x, y), field.at(x, y)) << x << "," << y;
                }
            }
        }
    }
}

// Masks of another aspect ratio, or too small to give one pixel per vector, are read within
// their bounds; vectors beyond the mask are not masked.
TEST(VectorMask, MasksOfOtherShapesStayInsideTheMask) {
    struct Case {
        const char* what;
        uint32_t mask_w, mask_h;
        uint32_t masked_columns, masked_rows;  // the masked block at the origin
    };
    // The width sets the cell size for both axes. For 16 x 400, 16 / 10 rounds to 2 px, which
    // gives 8 columns, and the 200 rows of cells cover all 8 field rows.
    const Case cases[] = {
        {"flat mask: two rows of cells", 160, 32, 10, 2},
        {"tall narrow mask: 2 px cells", 16, 400, 8, 8},
        {"tiny mask: spacing rounds to 0, one pixel per vector", 3, 2, 3, 2},
        {"single pixel mask", 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Masking masking;
        masking.settings->mask = upload(Image(c.mask_w, c.mask_h, 7));
        const Grid<int> result = masked(masking.run(sample_field()));
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(result.at(x, y), x < c.masked_columns && y < c.masked_rows ? 1 : 0) << x << "," << y;
    }
}

TEST(VectorMask, DoesNothingWhenOffOrWithoutMaskOrField) {
    const Field field = sample_field();
    {
        Masking masking;
        masking.settings->enabled = false;
        masking.settings->mask = upload(Image(160, 128, 1));
        // Starts at 1, so the 0 expected below has to come from the step.
        uint64_t amount = 1;
        EXPECT_EQ(masking.run(field, &amount).values, field.values);
        EXPECT_EQ(amount, 0u);
    }
    {
        Masking masking;
        uint64_t amount = 1;
        EXPECT_EQ(masking.run(field, &amount).values, field.values);
        EXPECT_EQ(amount, 0u);
    }
    {
        Masking masking;
        masking.settings->mask = upload(Image(160, 128, 1));
        // Calls the step directly, since run would upload a field first.
        auto frame = make_frame();
        EXPECT_EQ(masking.step.process(nullptr, frame), 0u);
        EXPECT_FALSE(frame->processed_vecs);
    }
}

TEST(VectorMask, SixteenBitMaskIsRefused) {
    Masking masking;
    masking.settings->mask = upload(Field(160, 128));  // any kind but U8
    auto frame = make_frame();
    frame->processed_vecs = upload(sample_field());
    try {
        masking.step.process(nullptr, frame);
        FAIL() << "non-8-bit mask accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Only 8-bit mask is supported");
    }
}

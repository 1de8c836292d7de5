// The display transformer's conversions against references computed here.
#include <gtest/gtest.h>

#include <cuda_fp16.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include "CheckError.h"
#include "DisplayTransformer.h"
#include "PinnedImageOwned.h"
#include "SaverTestSupport.h"
#include "TestContext.h"

using saver_test::processed_component;
using saver_test::raw_component;
using saver_test::test_stream;
using saver_test::upload;

namespace {

using Field = std::function<std::pair<float, float>(uint32_t, uint32_t)>;

// Gives a reference value the same rounding as the stored one: 0.1 becomes 0.0999755859375.
float to_half_and_back(float value) {
    return __half2float(__float2half_rn(value));
}

// Uploads the field as packed rows, with vector (x, y) at index y * width + x. The values are
// rounded to half floats on the way.
std::shared_ptr<CudaImageOwned> half_field(uint32_t width, uint32_t height, const Field& field) {
    std::vector<__half2> rows(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto [u, v] = field(x, y);
            rows[y * width + x] = __floats2half2_rn(u, v);
        }
    return upload(ImageFormat(width, height, PixelFormat::F16x2), rows.data());
}

// The saver tests' known field, as the half floats the device holds.
std::pair<float, float> known(uint32_t x, uint32_t y) {
    // Rounding a value that is already a half float changes nothing, so half_field() stores
    // exactly what this returns and the tests can compare for equality.
    return {to_half_and_back(processed_component(x, y, 0)), to_half_and_back(processed_component(x, y, 1))};
}

std::shared_ptr<PinnedImageOwned> fetch(const std::shared_ptr<CudaImageOwned>& image) {
    return CudaImageRef(image).download();
}

// Steps to the row in bytes, using the pitch because rows may be padded, and then counts in
// components of type T. Channel 1 of pixel 2 in an F32x3 row is element 2 * 3 + 1 = 7. T has to be
// the component type of the format; nothing here checks it.
template <typename T>
T pixel(const PinnedImageOwned& image, uint32_t x, uint32_t y, uint32_t channel = 0) {
    return reinterpret_cast<const T*>(image.data + static_cast<size_t>(y) * image.format.pitch)[x * image.format.channel_count() + channel];
}

float half_pixel(const PinnedImageOwned& image, uint32_t x, uint32_t y, uint32_t channel = 0) {
    return __half2float(pixel<__half>(image, x, y, channel));
}

// CUDA calls need a context that is current on the calling thread, so it is set before each test.
// The parameterised suites below inherit this.
class DisplayTransformer : public ::testing::Test {
protected:
    void SetUp() override { make_test_context_current(); }
};

TEST_F(DisplayTransformer, RawVectorsBecomeHalfFloatPixels) {
    const uint32_t w = 19, h = 21;  // partial 16 x 16 blocks in both directions
    // Two components per vector, interleaved: component 1 of vector (1, 0) is element 3.
    std::vector<int16_t> rows(w * h * 2);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 2; ++c) rows[(y * w + x) * 2 + c] = raw_component(x, y, c);
    const auto raw = upload(ImageFormat(w, h, PixelFormat::S16x2), rows.data());
    const auto half = raw_vectors_to_half(CudaImageRef(raw));
    EXPECT_EQ(half->format, ImageFormat(w, h, PixelFormat::F16x2));
    // Staying on the input's stream keeps later work on the result in order behind the conversion.
    EXPECT_EQ(half->stream, raw->stream);
    const auto host = fetch(half);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(half_pixel(*host, x, y, c), to_half_and_back(raw_component(x, y, c) / 32.0f)) << x << "," << y;
    // Pins the scale with a plain number, independent of the formula in the loop: 32 / 32 = 1.
    EXPECT_EQ(half_pixel(*host, 0, 0, 0), 1.0f) << "32 is one pixel";
}

TEST_F(DisplayTransformer, RawVectorsToHalfRefusesOtherFormats) {
    const auto field = half_field(4, 4, known);
    // This conversion reports a wrong format with std::runtime_error, while vectors_for_display()
    // uses std::invalid_argument. The number in the text is the enum value of the refused format.
    try {
        raw_vectors_to_half(CudaImageRef(field));
        FAIL() << "F16x2 accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "unsupported pixel format 8");
    }
}

// The expected grid is the field size divided by the factor, without remainder: 17 x 33 with
// factor 2 gives 8 x 16.
struct ArrowCase {
    uint32_t width, height, factor, points_wide, points_high;
};

class ArrowGrid : public DisplayTransformer, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(ArrowGrid, OneArrowPerFactorSquare) {
    const ArrowCase& c = GetParam();
    const auto field = half_field(c.width, c.height, known);
    const auto arrows = vectors_for_display(c.factor, CudaImageRef(field));
    ASSERT_EQ(arrows->format, ImageFormat(c.points_wide, c.points_high, PixelFormat::F32x3));
    // An empty grid has no pixels to fetch; its format, checked above, is the whole result.
    if (c.points_wide == 0 || c.points_high == 0) return;
    const auto host = fetch(arrows);
    // Mirrors the rule that factor 0 behaves like 1, and keeps the positions below from collapsing
    // onto vector (0, 0).
    const uint32_t step = std::max(c.factor, 1u);
    for (uint32_t y = 0; y < c.points_high; ++y)
        for (uint32_t x = 0; x < c.points_wide; ++x) {
            // An arrow takes the top left vector of its square, not an average. In the 400 x 300
            // case with factor 4, arrow (99, 74) reads vector (396, 296).
            const auto [u, v] = known(x * step, y * step);
            ASSERT_EQ(pixel<float>(*host, x, y, 0), u) << x << "," << y;
            ASSERT_EQ(pixel<float>(*host, x, y, 1), v) << x << "," << y;
            // Components are copied and must match exactly. The length is computed on the device
            // and may differ from std::hypot() in the last bits, so a few units of float rounding
            // are allowed.
            ASSERT_FLOAT_EQ(pixel<float>(*host, x, y, 2), std::hypot(u, v)) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ArrowGrid,
                         ::testing::Values(ArrowCase{400, 300, 4, 100, 75},  // 7 x 5 blocks of 16 x 16
                                           ArrowCase{17, 33, 2, 8, 16},      // integer division drops the remainder
                                           ArrowCase{5, 3, 1, 5, 3},
                                           ArrowCase{5, 3, 0, 5, 3},         // 0 counts as 1
                                           ArrowCase{5, 3, 4, 1, 0},         // no rows: nothing to launch
                                           ArrowCase{3, 3, 5, 0, 0}));

TEST_F(DisplayTransformer, ArrowsRefuseAnythingButHalfVectors) {
    // The contents do not matter, as the format alone causes the refusal.
    std::vector<int16_t> zeros(4 * 4 * 2);
    const auto raw = upload(ImageFormat(4, 4, PixelFormat::S16x2), zeros.data());
    try {
        vectors_for_display(2, CudaImageRef(raw));
        FAIL() << "S16x2 accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "unsupported pixel format 3");
    }
}

// Pairs a conversion with a host formula for the same component. Both are plain function pointers,
// so the lambdas in the table must not capture. The label becomes part of the test name and has to
// suit one.
struct ScalarCase {
    const char* label;
    std::shared_ptr<CudaImageOwned> (*convert)(float, const CudaImageRef&);
    float (*reference)(float u, float v);
};

class ScalarFields : public DisplayTransformer, public ::testing::WithParamInterface<ScalarCase> {};

TEST_P(ScalarFields, EachVectorGivesItsComponentTimesTheScale) {
    const ScalarCase& c = GetParam();
    // Neither side is a multiple of 16: 37 = 2 * 16 + 5 and 20 = 16 + 4.
    const uint32_t w = 37, h = 20;
    const float scale = 2.5f;
    const auto field = half_field(w, h, known);
    const auto scalar = c.convert(scale, CudaImageRef(field));
    EXPECT_EQ(scalar->format, ImageFormat(w, h, PixelFormat::F16));
    const auto host = fetch(scalar);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const auto [u, v] = known(x, y);
            // Scales in float and rounds to half once, at the end. For the magnitude, rounding
            // before scaling could give a different last bit and fail the exact comparison.
            ASSERT_EQ(half_pixel(*host, x, y), to_half_and_back(c.reference(u, v) * scale)) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Components, ScalarFields,
    ::testing::Values(ScalarCase{"u", velocity_u, [](float u, float) { return u; }},
                      ScalarCase{"v", velocity_v, [](float, float v) { return v; }},
                      ScalarCase{"magnitude", velocity_magnitude, [](float u, float v) { return std::sqrt(u * u + v * v); }}),
    [](const auto& info) { return std::string(info.param.label); });

// Builds the field, checks the result's format and returns the curl in host memory. The image
// width enters only through its ratio to w, which gives the distance between vectors in image
// pixels.
std::shared_ptr<PinnedImageOwned> vorticity_of(uint32_t w, uint32_t h, int32_t image_width, const Field& field) {
    const auto vectors = half_field(w, h, field);
    const auto curl = vorticity(image_width, CudaImageRef(vectors));
    EXPECT_EQ(curl->format, ImageFormat(w, h, PixelFormat::F32));
    return fetch(curl);
}

// Solid-body rotation by omega radians per frame about the field's centre, vectors in image
// pixels with 4 pixels between vectors: the curl is 2 omega everywhere.
TEST_F(DisplayTransformer, VorticityOfASolidBodyRotationIsTwiceItsAngularVelocity) {
    const uint32_t w = 40, h = 30, spacing = 4;
    const float omega = 0.02f;
    const auto host = vorticity_of(w, h, w * spacing, [&](uint32_t x, uint32_t y) {
        // Subtracting a float turns the unsigned x into a float first, so columns left of the
        // centre become negative instead of wrapping: x = 0 gives (0 - 19.5) * 4 = -78.
        const float px = (x - (w - 1) / 2.0f) * spacing, py = (y - (h - 1) / 2.0f) * spacing;
        // dv/dx is omega and du/dy is -omega, so their difference is 2 * 0.02 = 0.04.
        return std::pair{-omega * py, omega * px};
    });
    // The 1 % margin, 0.0004, leaves room for the vectors having been rounded to half floats.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_NEAR(pixel<float>(*host, x, y), 2 * omega, 2 * omega * 0.01f) << x << "," << y;
}

TEST_F(DisplayTransformer, VorticityOfAUniformFieldIsZero) {
    // Both components are exact as half floats, so neighbours cancel to exactly 0 and no tolerance
    // is needed.
    const auto host = vorticity_of(33, 17, 132, [](uint32_t, uint32_t) { return std::pair{1.5f, -0.75f}; });
    for (uint32_t y = 0; y < 17; ++y)
        for (uint32_t x = 0; x < 33; ++x) ASSERT_EQ(pixel<float>(*host, x, y), 0.0f) << x << "," << y;
}

// A field that is not linear tells central from one-sided differences and the tile borders
// from the field's border; the spacing is the image width over the field width, rounded.
struct SpacingCase {
    // The expected spacing is written out in each row instead of computed, so the rounding rule
    // itself is under test.
    uint32_t field_width, field_height;
    int32_t image_width;
    float spacing;
};

class VorticitySpacing : public DisplayTransformer, public ::testing::WithParamInterface<SpacingCase> {};

TEST_P(VorticitySpacing, MatchesFiniteDifferencesOverTheGridSpacing) {
    const SpacingCase& c = GetParam();
    const auto host = vorticity_of(c.field_width, c.field_height, c.image_width, known);
    for (uint32_t y = 0; y < c.field_height; ++y)
        for (uint32_t x = 0; x < c.field_width; ++x) {
            // Neighbours are clamped to the field. With width 37, x = 5 uses columns 4 and 6 and
            // divides by 2, while x = 0 uses 0 and 1 and divides by 1.
            const uint32_t left = x > 0 ? x - 1 : 0, right = std::min(x + 1, c.field_width - 1);
            const uint32_t up = y > 0 ? y - 1 : 0, down = std::min(y + 1, c.field_height - 1);
            // On a field one vector wide, left and right coincide. The test yields 0 there instead
            // of dividing 0 by 0.
            const float dv_dx = right > left ? (known(right, y).second - known(left, y).second) / (right - left) : 0.0f;
            const float du_dy = down > up ? (known(x, down).first - known(x, up).first) / (down - up) : 0.0f;
            // The differences are per grid step; dividing by the spacing makes them per image
            // pixel.
            ASSERT_NEAR(pixel<float>(*host, x, y), (dv_dx - du_dy) / c.spacing, 1e-5f) << x << "," << y;
        }
}

// In the last row 4 / 20 = 0.2 would round to 0, and the expected 1 shows that the spacing has a
// lower bound, which also keeps the division by it defined. The height of 3 in the first row and 2
// in the third leaves few or no rows with a neighbour on both sides.
INSTANTIATE_TEST_SUITE_P(Grids, VorticitySpacing,
                         ::testing::Values(SpacingCase{480, 3, 1920, 4.0f},   // 0.25 per image pixel
                                           SpacingCase{37, 21, 37, 1.0f},
                                           SpacingCase{333, 2, 1000, 3.0f},   // 1000 / 333 rounds to 3
                                           SpacingCase{100, 18, 250, 3.0f},   // 2.5 rounds up
                                           SpacingCase{1, 1, 4, 4.0f},        // a single vector has no curl
                                           SpacingCase{20, 17, 4, 1.0f}));    // narrower than half the field

}  // namespace

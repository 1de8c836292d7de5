/*
 * Warps small host images through PerspectiveTransform on the GPU and compares the downloaded
 * pixels with values worked out on the CPU. Most cases go through warp(), which uploads on the
 * fixture's input stream, runs process() and reads back the image that the frame then holds. The
 * interpolation mapping and the refusal of an unknown type are tested without it, since both
 * expect an exception.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <cuda_runtime.h>
#include <nppdefs.h>

#include "PreTestImages.h"
#include "StreamsTest.h"
#include "cuda_proc/PerspectiveTransform.h"

using namespace pretest;

namespace {

// Row-major 3x3: the x shift sits at index 2 and the y shift at index 5.
constexpr std::array<double, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

class PerspectiveTransformTest : public StreamsTest {
protected:

    // Returns dense rows of out_width * out_height pixels. The checks inside are EXPECT, because
    // gtest's ASSERT macros need a function returning void.
    std::vector<uint8_t> warp(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                              uint32_t out_width, uint32_t out_height, int type,
                              const std::array<double, 9>& matrix) {
        PerspectiveTransform transform(out_width, out_height, type, matrix);
        auto frame = device_frame(pixels, width, height, input);
        // The result is the output's pixel count, not the source's: 24 x 16 gives 384 even from a
        // 20 x 20 source.
        EXPECT_EQ(transform.process(nullptr, frame), uint64_t{out_width} * out_height);
        EXPECT_EQ(frame->processed_image->format, ImageFormat(out_width, out_height, PixelFormat::U8));
        return download<uint8_t>(CudaImageRef(*frame->processed_image));
    }

};

TEST_F(PerspectiveTransformTest, InterpolationTypesMapToNppModes) {
    EXPECT_EQ(Interpolation::to_nppi_interpolation(0), NPPI_INTER_NN);
    EXPECT_EQ(Interpolation::to_nppi_interpolation(1), NPPI_INTER_LINEAR);
    EXPECT_EQ(Interpolation::to_nppi_interpolation(2), 4) << "cubic";
    for (int type : {-1, 3}) {
        try {
            Interpolation::to_nppi_interpolation(type);
            ADD_FAILURE() << type << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "unknown interpolation type " + std::to_string(type));
        }
    }
}

TEST_F(PerspectiveTransformTest, IdentityOfSameSizeIsTheInput) {
    const auto pixels = textured<uint8_t>(45, 31, 2, 255);
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(warp(pixels, 45, 31, 45, 31, type, kIdentity), pixels);
    }
}

// The matrix maps source to destination: a shift by (+5, +3) moves the image right and
// down, and what comes from outside the source stays black.
TEST_F(PerspectiveTransformTest, TranslationMovesTheImageAndLeavesZerosOutside) {
    const uint32_t width = 40, height = 30;
    const auto pixels = textured<uint8_t>(width, height, 3, 250);
    std::vector<uint8_t> source = pixels;
    for (auto& p : source) {
        // Values stop at 250, so adding 1 cannot wrap round to 0.
        p = static_cast<uint8_t>(p + 1);  // no zero inside the source
    }
    const auto out = warp(source, width, height, width, height, 0, {1, 0, 5, 0, 1, 3, 0, 0, 1});
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Pixel (5, 3) takes source[0]. The test on x and y also keeps the unsigned
            // subtractions from wrapping.
            const uint8_t expected = (x >= 5 && y >= 3) ? source[(y - 3) * width + (x - 5)] : 0;
            ASSERT_EQ(out[y * width + x], expected) << x << "," << y;
        }
    }
}

TEST_F(PerspectiveTransformTest, EverythingOutsideTheSourceLeavesZeros) {
    const auto out = warp(std::vector<uint8_t>(20 * 20, 77), 20, 20, 24, 16, 1,
                          {1, 0, 500, 0, 1, 500, 0, 0, 1});
    EXPECT_EQ(out, std::vector<uint8_t>(24 * 16, 0));
}

TEST_F(PerspectiveTransformTest, UnknownInterpolationIsRefusedBeforeWarping) {
    // Construction must accept type 5; only process() is expected to throw.
    PerspectiveTransform transform(8, 8, 5, kIdentity);
    auto frame = device_frame(std::vector<uint8_t>(8 * 8, 1), 8, 8, input);
    // From here the name hides the fixture's stream, so the upload has to come first.
    auto input = frame->processed_image;
    EXPECT_THROW(transform.process(nullptr, frame), std::invalid_argument);
    // Compares pointers: the frame must still hold the same image object after the throw.
    EXPECT_EQ(frame->processed_image, input);
}

} // namespace

/*
 * Checks the NPP high-pass filter, which subtracts a Gaussian blur from an 8-bit image, against a
 * plain CPU computation and against small hand-made images. The fixture's run() uploads pixels,
 * filters them with one mask index and downloads the result, so tests compare host vectors only.
 * The CPU version takes its mask size and sigma from the same index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <cuda_runtime.h>

#include "PreTestImages.h"
#include "StreamsTest.h"
#include "cuda_proc/HighPassFilterNPP.h"

using namespace pretest;

namespace {

// One sigma per mask index, rising by 0.6 a step: index 3 has 1.0 + 3 * 0.6 = 2.8.
constexpr double kSigma[7] = {1.0, 1.6, 2.2, 2.8, 3.4, 4.0, 4.6};

// image - blur, clamped to 0..255, with a normalised sampled Gaussian of the mask's size and
// sigma and a replicated border.
std::vector<uint8_t> reference_high_pass(const std::vector<uint8_t>& in, int width, int height,
                                         int index) {
    // Index 0 gives radius 1 and a mask 3 pixels wide; index 6 gives radius 7 and 15 pixels.
    const int radius = index + 1;
    std::vector<double> weights(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        weights[i + radius] = std::exp(-(i * i) / (2 * kSigma[index] * kSigma[index]));
        sum += weights[i + radius];
    }
    // The sampled weights do not add up to one by themselves. Without this division a flat image
    // would not blur to its own value, and the difference would not be zero.
    for (double& w : weights) {
        w /= sum;
    }
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return static_cast<double>(in[static_cast<size_t>(y) * width + x]);
    };
    std::vector<uint8_t> out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double blur = 0;
            for (int j = -radius; j <= radius; ++j) {
                for (int i = -radius; i <= radius; ++i) {
                    blur += weights[i + radius] * weights[j + radius] * at(x + i, y + j);
                }
            }
            // The blur is rounded to a whole grey level before the subtraction, then negative
            // differences are cut to 0: pixel 3 with blur 218 gives -215, stored as 0.
            const double v = at(x, y) - std::round(blur);
            out[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
    return out;
}

class HighPassFilterNPPTest : public StreamsTest {
protected:

    std::vector<uint8_t> run(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                             int index) {
        auto settings = std::make_shared<HighPassFilterNPPSettings>();
        settings->filter_size = index;
        HighPassFilterNPP filter(settings);
        auto frame = device_frame(pixels, width, height, input);
        // Kept because process() puts a new image into the frame; from here on the name hides the
        // fixture's stream of the same name.
        auto input = frame->processed_image;
        EXPECT_EQ(filter.process(nullptr, frame), uint64_t{width} * height);
        EXPECT_NE(frame->processed_image, input) << "the input image must not be changed in place";
        EXPECT_EQ(frame->processed_image->format, ImageFormat(width, height, PixelFormat::U8));
        EXPECT_EQ(download<uint8_t>(CudaImageRef(*input)), pixels);
        return download<uint8_t>(CudaImageRef(*frame->processed_image));
    }

};

// Covers the border too: if pixels outside the image counted as black, the edges would blur below
// 173 and leave a bright rim.
TEST_F(HighPassFilterNPPTest, UniformImageBecomesZeroEverywhereForEveryMask) {
    for (int index = 0; index < 7; ++index) {
        SCOPED_TRACE(index);
        const std::vector<uint8_t> out = run(std::vector<uint8_t>(37 * 23, 173), 37, 23, index);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<long>(out.size()));
    }
}

TEST_F(HighPassFilterNPPTest, MatchesImageMinusGaussianBlur) {
    const uint32_t width = 61, height = 47;
    const auto pixels = textured<uint8_t>(width, height, 5, 255);
    for (int index : {0, 3, 6}) {
        SCOPED_TRACE(index);
        const auto expected = reference_high_pass(pixels, width, height, index);
        const auto out = run(pixels, width, height, index);
        int worst = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            worst = std::max(worst, std::abs(out[i] - expected[i]));
        }
        // One grey level of slack allows for different rounding in the two blurs.
        EXPECT_LE(worst, 1);
    }
}

TEST_F(HighPassFilterNPPTest, DarkPixelsSaturateAtZeroInsteadOfWrapping) {
    const uint32_t width = 32, height = 32;
    std::vector<uint8_t> pixels(width * height, 220);
    pixels[16 * width + 16] = 3;
    pixels[0] = 0;  // corner: the replicated border must not wrap either
    const auto out = run(pixels, width, height, 6);
    EXPECT_EQ(out[16 * width + 16], 0);
    EXPECT_EQ(out[0], 0);
    // Neighbours of the dark pixel are brighter than their (darkened) blur.
    EXPECT_GT(out[16 * width + 17], 0);
    // The dark pixel carries just under 1% of the 15 x 15 mask, so the blur beside it is about 218
    // and the answer about 220 - 218 = 2.
    EXPECT_LT(out[16 * width + 17], 10);
}

// A dark row on a bright image: the filter answers only within the mask's half size of the
// row, so the width of the answer gives the mask size of each index (index 6: 15 x 15).
TEST_F(HighPassFilterNPPTest, MaskIndexSelectsMaskSize) {
    // The row lies in the middle, so even index 6 probes only rows 12 to 28 and its mask never
    // reaches the top or bottom border.
    const uint32_t width = 40, height = 41, row = 20;
    std::vector<uint8_t> pixels(width * height, 200);
    std::fill_n(pixels.begin() + row * width, width, 0);
    for (int index = 0; index < 7; ++index) {
        SCOPED_TRACE(index);
        const uint32_t half = index + 1;  // 3x3 ... 15x15
        const auto out = run(pixels, width, height, index);
        const uint32_t x = width / 2;
        EXPECT_GT(out[(row + half) * width + x], 0) << "inside the mask";
        EXPECT_GT(out[(row - half) * width + x], 0) << "inside the mask";
        EXPECT_EQ(out[(row + half + 1) * width + x], 0) << "outside the mask";
        EXPECT_EQ(out[(row - half - 1) * width + x], 0) << "outside the mask";
    }
    EXPECT_EQ(HPF_NPP_MASKS[6], NPP_MASK_SIZE_15_X_15);
}

// Both values lie just outside 0..6. Construction has to succeed; the refusal comes from
// process().
TEST_F(HighPassFilterNPPTest, IndexOutsideTheTableIsRefused) {
    for (int index : {-1, 7}) {
        auto settings = std::make_shared<HighPassFilterNPPSettings>();
        settings->filter_size = index;
        HighPassFilterNPP filter(settings);
        auto frame = device_frame(std::vector<uint8_t>(16 * 16, 1), 16, 16, input);
        EXPECT_THROW(filter.process(nullptr, frame), std::invalid_argument);
    }
}

} // namespace

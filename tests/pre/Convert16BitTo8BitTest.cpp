/*
 * Checks the step that turns 16-bit images into 8-bit ones by multiplying the square root of each
 * pixel by a scale and rounding. The scale comes from the largest input value, so 65535 lands on
 * 255. The tests cover that scale, the curve on a small device image and the refusal of other
 * input.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <cuda_runtime.h>

#include "PreTestImages.h"
#include "StreamsTest.h"
#include "cuda_proc/Convert16BitTo8Bit.h"

using namespace pretest;

namespace {

class Convert16BitTo8BitTest : public StreamsTest {
protected:
};

TEST_F(Convert16BitTo8BitTest, ScaleMapsLargestValueTo255) {
    EXPECT_NEAR(Convert16BitTo8Bit::scale_for(65535), 255.0 / 255.998, 1e-5);
    EXPECT_NEAR(Convert16BitTo8Bit::scale_for(65535), 0.9961, 1e-4);
}

// Square-root tone curve, rounded: values chosen away from rounding ties.
TEST_F(Convert16BitTo8BitTest, ConvertsBySquareRootCurve) {
    struct Case {
        uint16_t in;
        uint8_t out;
    };
    // For example 40000 has root 200, and 200 * 0.9961 = 199.2 gives 199.
    const Case cases[] = {{0, 0},      {1, 1},       {4, 2},       {100, 10},    {256, 16},
                          {1024, 32},  {10000, 100}, {40000, 199}, {65025, 254}, {65535, 255}};
    std::vector<uint16_t> pixels;
    for (const Case& c : cases) {
        pixels.push_back(c.in);
    }
    // Two rows of odd width, so the 16 x 16 blocks overhang on both axes.
    const uint32_t width = static_cast<uint32_t>(pixels.size());
    pixels.insert(pixels.end(), pixels.rbegin(), pixels.rend());
    auto frame = device_frame(pixels, width, 2, input);
    Convert16BitTo8Bit convert;
    EXPECT_EQ(convert.process(nullptr, frame), uint64_t{width} * 2);
    ASSERT_EQ(frame->processed_image->format, ImageFormat(width, 2, PixelFormat::U8));
    const auto out = download<uint8_t>(CudaImageRef(*frame->processed_image));
    for (uint32_t i = 0; i < width; ++i) {
        EXPECT_EQ(out[i], cases[i].out) << "input " << cases[i].in;
        // The second row holds the cases in reverse, so case 0 is also the last pixel.
        EXPECT_EQ(out[2 * width - 1 - i], cases[i].out) << "input " << cases[i].in;
    }
    EXPECT_EQ(convert.name(), "Convert16BitTo8Bit");
}

TEST_F(Convert16BitTo8BitTest, RefusesInputThatIsNot16Bit) {
    auto frame = device_frame(std::vector<uint8_t>(16, 200), 4, 4, input);
    auto input = frame->processed_image;
    Convert16BitTo8Bit convert;
    EXPECT_THROW(convert.process(nullptr, frame), std::invalid_argument);
    // A refused frame keeps its original image.
    EXPECT_EQ(frame->processed_image, input);
}

} // namespace

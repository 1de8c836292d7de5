// Fixed-point vectors: 32 = one pixel, rounded to nearest (halves away from zero), saturated.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FlowCases.h"
#include "FlowEstimator.h"
#include "synthetic/UniformShift.h"

namespace {

// A displacement in pixels with the raw value expected for it.
struct FixedCase {
  double pixels;
  int16_t raw;
};

class FixedPoint : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedPoint, RoundsAndSaturates) {
  EXPECT_EQ(nvof_host::FlowEstimator::to_fixed_point(GetParam().pixels), GetParam().raw) << GetParam().pixels;
}

// The values sit on the edges of the conversion. 0.015 px is 0.48 units and gives 0, while
// 0.015625 px is exactly 0.5 and gives 1. 1023.96875 px is exactly 32767, the largest int16_t;
// 1024 would need 32768 and is clamped, whereas -1024 still fits as -32768. Not-a-number has to
// give 0.
INSTANTIATE_TEST_SUITE_P(Values, FixedPoint,
                         ::testing::Values(FixedCase{0.0, 0}, FixedCase{1.0, 32}, FixedCase{3.5, 112},
                                           FixedCase{-2.25, -72}, FixedCase{0.015, 0}, FixedCase{0.015625, 1},
                                           FixedCase{-0.015625, -1}, FixedCase{0.0469, 2},
                                           FixedCase{-0.0469, -2}, FixedCase{1023.96875, 32767},
                                           FixedCase{1024.0, 32767}, FixedCase{5000.0, 32767},
                                           FixedCase{-1024.0, -32768}, FixedCase{-1024.1, -32768},
                                           FixedCase{-5000.0, -32768},
                                           FixedCase{std::numeric_limits<double>::infinity(), 32767},
                                           FixedCase{-std::numeric_limits<double>::infinity(), -32768},
                                           FixedCase{std::numeric_limits<double>::quiet_NaN(), 0}));

// What Execute writes is the rounded field in pixels, cell for cell, at the output stride.
TEST(FixedPointOutput, IsTheRoundedPixelField) {
  const uint32_t w = 80, h = 48, grid = 2;
  FlowPair pair(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{1.3, -0.7}), w, h);
  const std::vector<uint8_t>& a = pair.first;
  const std::vector<uint8_t>& b = pair.second;
  nvof_host::FlowEstimator estimator(w, h, grid, NV_OF_PERF_LEVEL_MEDIUM);
  std::vector<float> pixels;
  // The same frames are estimated twice, first as float pixels and then as raw vectors, so the
  // exact comparison below also needs both calls to compute the same field.
  estimator.estimate_pixels(a.data(), w, b.data(), w, pixels);
  // 40 cells of 4 bytes plus 12 bytes of padding make a pitch of 172, so a writer that assumed
  // dense rows would put the second row in the wrong place.
  const std::size_t pitch = estimator.grid_width() * sizeof(NV_OF_FLOW_VECTOR) + 12;
  std::vector<uint8_t> raw(pitch * estimator.grid_height(), 0xee);
  estimator.estimate(a.data(), w, b.data(), w, reinterpret_cast<NV_OF_FLOW_VECTOR*>(raw.data()), pitch);
  for (uint32_t y = 0; y < estimator.grid_height(); ++y) {
    const auto* row = reinterpret_cast<const NV_OF_FLOW_VECTOR*>(raw.data() + y * pitch);
    for (uint32_t x = 0; x < estimator.grid_width(); ++x) {
      // The float field is dense and holds x and y side by side, hence the factor 2 and no pitch.
      const std::size_t i = (y * estimator.grid_width() + x) * 2;
      ASSERT_EQ(row[x].flowx, nvof_host::FlowEstimator::to_fixed_point(pixels[i]));
      ASSERT_EQ(row[x].flowy, nvof_host::FlowEstimator::to_fixed_point(pixels[i + 1]));
    }
    // Bytes 160 to 171 of each row must still hold the fill value.
    for (std::size_t k = estimator.grid_width() * sizeof(NV_OF_FLOW_VECTOR); k < pitch; ++k)
      ASSERT_EQ(raw[y * pitch + k], 0xee);
  }
  // And the field is the motion: the centre cell is near (1.3, -0.7).
  const std::size_t c =
      ((estimator.grid_height() / 2) * estimator.grid_width() + estimator.grid_width() / 2) * 2;
  // Here c is (12 * 40 + 20) * 2 = 1000, a cell far from the border, where the whole patch stays
  // in the frame.
  EXPECT_NEAR(pixels[c], 1.3, 0.1);
  EXPECT_NEAR(pixels[c + 1], -0.7, 0.1);
}

}  // namespace

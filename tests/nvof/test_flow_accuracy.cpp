// The estimator's vectors against the exact displacements of synthetic particle images.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FlowCases.h"
#include "FlowRig.h"
#include "synthetic/LambOseenVortex.h"
#include "synthetic/UniformShift.h"

namespace {

using synthetic::UniformShift;
using synthetic::Vec2;

int16_t median_of(std::vector<int16_t> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

class SubPixelShift : public ::testing::TestWithParam<uint32_t> {};

// (3.5, -2.25) px is (112, -72) in fixed point, over the interior at every grid size.
TEST_P(SubPixelShift, GivesTheFixedPointShiftOverTheInterior) {
  const uint32_t grid = GetParam();
  const uint32_t w = 160, h = 128;
  FlowPair pair(std::make_shared<UniformShift>(Vec2{3.5, -2.25}), w, h);
  FlowRig rig(w, h, grid);
  const auto vecs = rig.run(pair.first, pair.second);

  std::vector<int16_t> xs, ys;
  std::size_t near = 0;
  for (uint32_t gy = 0; gy < rig.grid_height(); ++gy) {
    for (uint32_t gx = 0; gx < rig.grid_width(); ++gx) {
      const double cx = gx * grid + 0.5 * (grid - 1.0), cy = gy * grid + 0.5 * (grid - 1.0);
      if (cx < 12 || cy < 12 || cx > w - 13 || cy > h - 13) continue;
      const NV_OF_FLOW_VECTOR v = vecs[gy * rig.grid_width() + gx];
      xs.push_back(v.flowx);
      ys.push_back(v.flowy);
      if (std::abs(v.flowx - 112) <= 3 && std::abs(v.flowy + 72) <= 3) ++near;
    }
  }
  ASSERT_GT(xs.size(), 50u);
  EXPECT_NEAR(median_of(xs), 112, 1);
  EXPECT_NEAR(median_of(ys), -72, 1);
  // Within 3/32 px almost everywhere.
  EXPECT_GE(static_cast<double>(near) / xs.size(), 0.97);
}

INSTANTIATE_TEST_SUITE_P(Grids, SubPixelShift, ::testing::Values(1u, 2u, 4u));

struct ShiftCase {
  double dx, dy;
};

class LargeShift : public ::testing::TestWithParam<ShiftCase> {};

// The pyramid and the coarse integer search reach displacements of +-32 px.
TEST_P(LargeShift, IsFoundToSubPixelAccuracy) {
  const auto [dx, dy] = GetParam();
  const uint32_t w = 256, h = 256;
  FlowPair pair(std::make_shared<UniformShift>(Vec2{dx, dy}), w, h);
  FlowRig rig(w, h, 4);
  const auto errors = measure(rig.run(pair.first, pair.second), rig.grid_width(), 4, pair.generator, 8, 0, h);
  ASSERT_GT(errors.count, 500u);
  EXPECT_LT(errors.rms, 0.1);
  EXPECT_LT(errors.fraction_over_half_pixel, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Shifts, LargeShift,
                         ::testing::Values(ShiftCase{31.3, -29.6}, ShiftCase{-32.0, 32.0},
                                           ShiftCase{24.0, 0.0}, ShiftCase{0.0, -17.5},
                                           ShiftCase{-6.75, 11.125}));

struct SmallFrameCase {
  uint32_t side, grid;
  double dx, dy;
};

class SmallFrame : public ::testing::TestWithParam<SmallFrameCase> {};

// Below 48 px a side the pyramid has one level, whose search must also weigh windows reaching
// over the border: the true match of a border patch is often one. Every cell whose centre
// moves to a point inside the frame gets its shift.
TEST_P(SmallFrame, BorderCellsGetTheShift) {
  const auto [side, grid, dx, dy] = GetParam();
  FlowPair pair(std::make_shared<UniformShift>(Vec2{dx, dy}), side, side, 2);
  FlowRig rig(side, side, grid);
  const auto vecs = rig.run(pair.first, pair.second);
  std::size_t cells = 0, off = 0;
  for (uint32_t gy = 0; gy < rig.grid_height(); ++gy) {
    for (uint32_t gx = 0; gx < rig.grid_width(); ++gx) {
      const double cx = gx * grid + 0.5 * (grid - 1.0), cy = gy * grid + 0.5 * (grid - 1.0);
      const double qx = cx + dx, qy = cy + dy;
      if (cx > side - 1 || cy > side - 1 || qx < 0 || qy < 0 || qx > side - 1 || qy > side - 1) continue;
      const NV_OF_FLOW_VECTOR v = vecs[gy * rig.grid_width() + gx];
      ++cells;
      off += std::hypot(v.flowx / 32.0 - dx, v.flowy / 32.0 - dy) > 0.5;
    }
  }
  ASSERT_GT(cells, 60u);
  EXPECT_EQ(off, 0u) << "of " << cells << " cells";
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallFrame,
                         ::testing::Values(SmallFrameCase{47, 1, 2.0, 1.5}, SmallFrameCase{33, 1, 1.0, -1.0},
                                           SmallFrameCase{40, 2, 2.0, 1.5}, SmallFrameCase{44, 4, -3.0, 2.5}));

// A vortex: strong gradients and rotation inside every patch.
TEST(Vortex, FollowsTheRotation) {
  const uint32_t w = 256, h = 256;
  FlowPair pair(std::make_shared<synthetic::LambOseenVortex>(Vec2{128, 128}, 40.0, 5.0), w, h);
  FlowRig rig(w, h, 4);
  const auto errors = measure(rig.run(pair.first, pair.second), rig.grid_width(), 4, pair.generator, 8, 0, h);
  EXPECT_LT(errors.rms, 0.2);
  EXPECT_LT(errors.fraction_over_half_pixel, 0.02);
}

class PerformanceLevel : public ::testing::TestWithParam<NV_OF_PERF_LEVEL> {};

TEST_P(PerformanceLevel, MeetsTheAccuracyOfASubPixelShift) {
  const uint32_t w = 192, h = 160;
  FlowPair pair(std::make_shared<UniformShift>(Vec2{2.4, 1.7}), w, h);
  FlowRig rig(w, h, 4, GetParam());
  const auto errors = measure(rig.run(pair.first, pair.second), rig.grid_width(), 4, pair.generator, 8, 0, h);
  EXPECT_LT(errors.rms, 0.1);
  EXPECT_LT(errors.fraction_over_half_pixel, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Levels, PerformanceLevel,
                         ::testing::Values(NV_OF_PERF_LEVEL_SLOW, NV_OF_PERF_LEVEL_MEDIUM,
                                           NV_OF_PERF_LEVEL_FAST));

// The levels trade effort for accuracy: slow beats fast on the same pair.
TEST(PerformanceLevels, SlowIsMoreAccurateThanFast) {
  const uint32_t w = 192, h = 160;
  FlowPair pair(std::make_shared<UniformShift>(Vec2{1.3, -0.6}), w, h);
  double rms[2];
  int i = 0;
  for (NV_OF_PERF_LEVEL level : {NV_OF_PERF_LEVEL_SLOW, NV_OF_PERF_LEVEL_FAST}) {
    FlowRig rig(w, h, 4, level);
    rms[i++] = measure(rig.run(pair.first, pair.second), rig.grid_width(), 4, pair.generator, 8, 0, h).rms;
  }
  EXPECT_LT(rms[0], 0.8 * rms[1]) << "slow " << rms[0] << " fast " << rms[1];
}

// Previous over current as input and current over previous as reference: one run gives the
// forward field in the top half and its negative in the bottom half, away from the seam.
TEST(StackedPair, GivesForwardOnTopAndBackwardBelow) {
  const uint32_t w = 192, h = 96;
  const Vec2 d{2.5, 1.25};
  FlowPair pair(std::make_shared<UniformShift>(d), w, h);
  std::vector<uint8_t> input(pair.first), reference(pair.second);
  input.insert(input.end(), pair.second.begin(), pair.second.end());
  reference.insert(reference.end(), pair.first.begin(), pair.first.end());

  FlowRig rig(w, 2 * h, 4);
  const auto vecs = rig.run(input, reference);
  ASSERT_EQ(rig.grid_height(), 2 * h / 4);
  // 16 px from the seam on either side: further than the patch reach plus the displacement.
  const auto top = measure(vecs, rig.grid_width(), 4, pair.generator, 8, 0, h - 16);
  const auto bottom = measure(vecs, rig.grid_width(), 4, pair.generator, 8, h + 16, 2 * h, -1.0, h);
  ASSERT_GT(top.count, 300u);
  ASSERT_GT(bottom.count, 300u);
  EXPECT_LT(top.rms, 0.1);
  EXPECT_LT(bottom.rms, 0.1);
  EXPECT_EQ(top.fraction_over_half_pixel, 0.0);
  EXPECT_EQ(bottom.fraction_over_half_pixel, 0.0);
}

}  // namespace

namespace {

// Frames without texture carry no motion: every vector is zero, nothing blows up.
TEST(Textureless, FlatFramesGiveZeroVectors) {
  for (uint8_t level : {uint8_t{0}, uint8_t{128}, uint8_t{255}}) {
    const std::vector<uint8_t> flat(96 * 64, level);
    FlowRig rig(96, 64, 2);
    for (const NV_OF_FLOW_VECTOR v : rig.run(flat, flat)) {
      ASSERT_EQ(v.flowx, 0);
      ASSERT_EQ(v.flowy, 0);
    }
  }
}

}  // namespace

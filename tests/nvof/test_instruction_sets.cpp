// The estimator's passes exist for the baseline instruction set and for AVX2 with FMA; the
// processor decides which one runs. Both must give the same field up to rounding.

#include <gtest/gtest.h>

#include <cmath>

#include "FlowCases.h"
#include "FlowEstimator.h"
#include "synthetic/LambOseenVortex.h"

namespace {

using Isa = nvof_host::FlowEstimator::Isa;

TEST(InstructionSets, AnEstimatorStartsWithTheBestTheProcessorHas) {
  nvof_host::FlowEstimator estimator(64, 64, 4, NV_OF_PERF_LEVEL_MEDIUM);
  EXPECT_TRUE(nvof_host::FlowEstimator::supported(Isa::generic));
  EXPECT_EQ(estimator.isa(), nvof_host::FlowEstimator::supported(Isa::avx2) ? Isa::avx2 : Isa::generic);
  if (!nvof_host::FlowEstimator::supported(Isa::avx2)) {
    EXPECT_THROW(estimator.use_isa(Isa::avx2), std::invalid_argument);
  }
}

// A vortex (8 px peak) at every grid: the fields agree to within rounding, cell for cell, and
// each instruction set gives the same field again on a second run.
class BothInstructionSets : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BothInstructionSets, GiveTheSameField) {
  if (!nvof_host::FlowEstimator::supported(Isa::avx2)) GTEST_SKIP() << "no AVX2 and FMA here";
  const uint32_t w = 192, h = 160, grid = GetParam();
  FlowPair pair(std::make_shared<synthetic::LambOseenVortex>(synthetic::Vec2{95.5, 79.5}, 30.0, 8.0), w, h);
  nvof_host::FlowEstimator estimator(w, h, grid, NV_OF_PERF_LEVEL_MEDIUM);
  std::vector<float> fields[2];
  for (Isa isa : {Isa::generic, Isa::avx2}) {
    estimator.use_isa(isa);
    std::vector<float>& field = fields[isa == Isa::avx2];
    estimator.estimate_pixels(pair.first.data(), w, pair.second.data(), w, field);
    std::vector<float> again;
    estimator.estimate_pixels(pair.first.data(), w, pair.second.data(), w, again);
    ASSERT_EQ(field, again);
  }
  ASSERT_EQ(fields[0].size(), fields[1].size());
  std::size_t apart = 0;
  double largest = 0.0;
  for (std::size_t i = 0; i < fields[0].size(); ++i) {
    const double d = std::abs(fields[0][i] - fields[1][i]);
    largest = std::max(largest, d);
    if (d > 1.0 / 64) ++apart;
  }
  // Rounding alone: almost every component within half a fixed-point step, none far off.
  EXPECT_LE(static_cast<double>(apart) / fields[0].size(), 0.002);
  EXPECT_LT(largest, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Grids, BothInstructionSets, ::testing::Values(1u, 2u, 4u));

}  // namespace

// The library used from several threads at once, as the engine and the frame consumers do.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "FlowCases.h"
#include "FlowRig.h"
#include "TestContext.h"
#include "synthetic/UniformShift.h"

namespace {

using synthetic::UniformShift;
using synthetic::Vec2;

// Instances on different threads run at once and each gets what it gets alone.
TEST(Threads, InstancesRunSideBySide) {
  const uint32_t w = 96, h = 80;
  FlowPair pair(std::make_shared<UniformShift>(Vec2{1.5, -2.0}), w, h);
  std::vector<NV_OF_FLOW_VECTOR> alone;
  {
    FlowRig rig(w, h, 2);
    alone = rig.run(pair.first, pair.second);
  }
  std::vector<std::vector<NV_OF_FLOW_VECTOR>> results(3);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&] {
      FlowRig rig(w, h, 2);
      for (int i = 0; i < 3; ++i) result = rig.run(pair.first, pair.second);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& result : results) {
    ASSERT_EQ(result.size(), alone.size());
    EXPECT_EQ(0, std::memcmp(result.data(), alone.data(), alone.size() * sizeof(NV_OF_FLOW_VECTOR)));
  }
}

// Buffers are created and released on other threads while Execute runs, as pooled buffers
// come back from whatever thread drops the last frame holding them.
TEST(Threads, BuffersComeAndGoDuringExecute) {
  const uint32_t w = 96, h = 96;
  FlowPair pair(std::make_shared<UniformShift>(Vec2{0.5, 0.5}), w, h);
  FlowRig rig(w, h, 4);
  rig.input().UploadData(pair.first.data());
  rig.reference().UploadData(pair.second.data());
  std::thread churn([&] {
    make_test_context_current();
    for (int i = 0; i < 20; ++i) {
      auto in = rig.nvof().CreateBuffers(NV_OF_BUFFER_USAGE_INPUT, 2);
      auto out = rig.nvof().CreateBuffers(NV_OF_BUFFER_USAGE_OUTPUT, 1);
      std::thread([b = std::move(in)]() mutable { b.clear(); }).join();
    }
  });
  for (int i = 0; i < 4; ++i) rig.nvof().Execute(&rig.input(), &rig.reference(), &rig.output());
  churn.join();
  std::vector<NV_OF_FLOW_VECTOR> vecs(static_cast<std::size_t>(rig.grid_width()) * rig.grid_height());
  rig.output().DownloadData(vecs.data());
  const NV_OF_FLOW_VECTOR centre = vecs[12 * rig.grid_width() + 12];
  EXPECT_NEAR(centre.flowx, 16, 2);
  EXPECT_NEAR(centre.flowy, 16, 2);
}

}  // namespace

// Where the output goes: grid sizes, row strides, what is left alone, repeatability.

#include <cuda_runtime_api.h>
#include <gtest/gtest.h>
#include <host_platform/Control.h>

#include <cstring>

#include "FlowCases.h"
#include "FlowRig.h"
#include "TestContext.h"
#include "synthetic/UniformShift.h"

namespace {

using synthetic::UniformShift;
using synthetic::Vec2;

struct SizeCase {
  uint32_t width, height, grid, cells_x, cells_y;
};

class OutputSize : public ::testing::TestWithParam<SizeCase> {};

constexpr uint8_t sentinel = 0x7f;

std::vector<uint8_t> read_allocation(NvOFBufferCudaDevicePtr& buffer) {
  const std::size_t bytes =
      static_cast<std::size_t>(buffer.getStrideInfo().strideInfo[0].strideXInBytes) * buffer.getHeight();
  std::vector<uint8_t> out(bytes);
  EXPECT_EQ(cudaMemcpy(out.data(), reinterpret_cast<void*>(buffer.getCudaDevicePtr()), bytes,
                       cudaMemcpyDeviceToHost),
            cudaSuccess);
  return out;
}

void fill_allocation(NvOFBufferCudaDevicePtr& buffer, uint8_t value) {
  const std::size_t bytes =
      static_cast<std::size_t>(buffer.getStrideInfo().strideInfo[0].strideXInBytes) * buffer.getHeight();
  const std::vector<uint8_t> fill(bytes, value);
  ASSERT_EQ(cudaMemcpy(reinterpret_cast<void*>(buffer.getCudaDevicePtr()), fill.data(), bytes,
                       cudaMemcpyHostToDevice),
            cudaSuccess);
}

// ceil(W / g) by ceil(H / g) vectors; every cell is written, rows at the buffer's stride, and
// the padding after each row is left untouched.
TEST_P(OutputSize, CoversEveryCellAndOnlyThem) {
  const SizeCase c = GetParam();
  FlowRig rig(c.width, c.height, c.grid);
  EXPECT_EQ(rig.output().getWidth(), c.cells_x);
  EXPECT_EQ(rig.output().getHeight(), c.cells_y);
  EXPECT_EQ(rig.output().getBufferFormat(), NV_OF_BUFFER_FORMAT_SHORT2);
  const uint32_t stride = rig.output().getStrideInfo().strideInfo[0].strideXInBytes;
  const uint32_t row_bytes = c.cells_x * 4;
  ASSERT_GT(stride, row_bytes) << "rows are padded";

  FlowPair pair(std::make_shared<UniformShift>(Vec2{1.0, -1.0}), c.width, c.height);
  rig.input().UploadData(pair.first.data());
  rig.reference().UploadData(pair.second.data());
  fill_allocation(rig.output(), sentinel);
  rig.nvof().Execute(&rig.input(), &rig.reference(), &rig.output());
  const auto bytes = read_allocation(rig.output());

  for (uint32_t y = 0; y < c.cells_y; ++y) {
    const uint8_t* row = bytes.data() + static_cast<std::size_t>(y) * stride;
    for (uint32_t x = 0; x < c.cells_x; ++x) {
      NV_OF_FLOW_VECTOR v;
      std::memcpy(&v, row + 4 * x, 4);
      // One pixel right and up, to within a quarter pixel even at the border cells, where
      // part of the content has left the frame.
      EXPECT_NEAR(v.flowx, 32, 8) << "cell " << x << "," << y;
      EXPECT_NEAR(v.flowy, -32, 8) << "cell " << x << "," << y;
    }
    for (uint32_t b = row_bytes; b < stride; ++b)
      ASSERT_EQ(row[b], sentinel) << "padding byte " << b << " of row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OutputSize,
                         ::testing::Values(SizeCase{101, 67, 1, 101, 67}, SizeCase{101, 67, 2, 51, 34},
                                           SizeCase{101, 67, 4, 26, 17}, SizeCase{130, 33, 4, 33, 9},
                                           SizeCase{64, 64, 4, 16, 16}, SizeCase{63, 65, 2, 32, 33}));

// The input rows are read at the stride: bytes in the padding change nothing.
TEST(InputStride, PaddingBytesAreNotRead) {
  const uint32_t w = 120, h = 80;
  FlowPair pair(std::make_shared<UniformShift>(Vec2{0.75, 2.5}), w, h);
  FlowRig rig(w, h, 2);
  ASSERT_GT(rig.input().getStrideInfo().strideInfo[0].strideXInBytes, w);
  fill_allocation(rig.input(), 0);
  fill_allocation(rig.reference(), 0);
  const auto clean = rig.run(pair.first, pair.second);
  fill_allocation(rig.input(), 255);
  fill_allocation(rig.reference(), 255);
  const auto dirty = rig.run(pair.first, pair.second);
  ASSERT_EQ(clean.size(), dirty.size());
  EXPECT_EQ(0, std::memcmp(clean.data(), dirty.data(), clean.size() * sizeof(NV_OF_FLOW_VECTOR)));
}

// The same pair gives the same bits, run after run and instance after instance.
TEST(Determinism, SameInputSameOutput) {
  const uint32_t w = 200, h = 150;
  FlowPair pair(std::make_shared<UniformShift>(Vec2{-4.3, 6.1}), w, h);
  for (uint32_t grid : {1u, 4u}) {
    FlowRig first(w, h, grid), second(w, h, grid);
    const auto a = first.run(pair.first, pair.second);
    const auto b = first.run(pair.first, pair.second);
    const auto c = second.run(pair.first, pair.second);
    ASSERT_EQ(a.size(), c.size());
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(NV_OF_FLOW_VECTOR))) << "grid " << grid;
    EXPECT_EQ(0, std::memcmp(a.data(), c.data(), a.size() * sizeof(NV_OF_FLOW_VECTOR))) << "grid " << grid;
  }
}

// Buffers carry what the engine builds its image views from.
TEST(Buffers, DescribeThemselves) {
  FlowRig rig(96, 64, 2);
  EXPECT_EQ(rig.input().getWidth(), 96u);
  EXPECT_EQ(rig.input().getHeight(), 64u);
  EXPECT_EQ(rig.input().getBufferFormat(), NV_OF_BUFFER_FORMAT_GRAYSCALE8);
  EXPECT_EQ(rig.input().getBufferUsage(), NV_OF_BUFFER_USAGE_INPUT);
  EXPECT_EQ(rig.input().getElementSize(), 1u);
  EXPECT_EQ(rig.output().getElementSize(), 4u);
  EXPECT_EQ(rig.output().getBufferUsage(), NV_OF_BUFFER_USAGE_OUTPUT);
  EXPECT_NE(rig.input().getCudaDevicePtr(), rig.reference().getCudaDevicePtr());
  EXPECT_EQ(rig.input().getStrideInfo().numPlanes, 1u);
  // A grown pool: each new buffer is its own allocation.
  auto more = rig.nvof().CreateBuffers(NV_OF_BUFFER_USAGE_OUTPUT, 3);
  ASSERT_EQ(more.size(), 3u);
  for (auto& b : more) {
    EXPECT_EQ(b->getWidth(), 48u);
    EXPECT_EQ(b->getHeight(), 32u);
  }
}

// Work queued on the input stream before Execute is complete when the frames are read; the
// run is ordered on the output stream, between events recorded there, in the immediate and in
// the deferred execution mode.
class Streams : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { host_platform::set_deferred_execution(false); }
};

TEST_P(Streams, InputStreamWorkIsSeenAndTheRunIsOrderedOnTheOutputStream) {
  CUcontext context = make_test_context_current();
  host_platform::set_deferred_execution(GetParam());
  cudaStream_t in = nullptr, out = nullptr;
  ASSERT_EQ(cudaStreamCreate(&in), cudaSuccess);
  ASSERT_EQ(cudaStreamCreate(&out), cudaSuccess);
  const uint32_t w = 96, h = 96;
  {
    NvOFObj nvof = NvOFCuda::Create(context, w, h, NV_OF_BUFFER_FORMAT_GRAYSCALE8,
                                    NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR, NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR,
                                    NV_OF_MODE_OPTICALFLOW, NV_OF_PERF_LEVEL_MEDIUM, in, out);
    nvof->Init(4);
    auto inputs = nvof->CreateBuffers(NV_OF_BUFFER_USAGE_INPUT, 2);
    auto outputs = nvof->CreateBuffers(NV_OF_BUFFER_USAGE_OUTPUT, 1);
    FlowPair pair(std::make_shared<UniformShift>(Vec2{3.0, 0.0}), w, h);
    for (int i = 0; i < 2; ++i) {
      auto* b = dynamic_cast<NvOFBufferCudaDevicePtr*>(inputs[i].get());
      ASSERT_NE(b, nullptr);
      const auto& frame = i == 0 ? pair.first : pair.second;
      ASSERT_EQ(cudaMemcpy2DAsync(reinterpret_cast<void*>(b->getCudaDevicePtr()),
                                  b->getStrideInfo().strideInfo[0].strideXInBytes, frame.data(), w, w, h,
                                  cudaMemcpyHostToDevice, in),
                cudaSuccess);
    }
    cudaEvent_t start = nullptr, end = nullptr;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&end), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(start, out), cudaSuccess);
    auto* vec_buffer = dynamic_cast<NvOFBufferCudaDevicePtr*>(outputs[0].get());
    ASSERT_NE(vec_buffer, nullptr);
    const auto* first_vector = reinterpret_cast<const NV_OF_FLOW_VECTOR*>(vec_buffer->getCudaDevicePtr());
    std::vector<NV_OF_FLOW_VECTOR> sentinels(24 * 24, NV_OF_FLOW_VECTOR{0x7f7f, 0x7f7f});
    vec_buffer->UploadData(sentinels.data());
    nvof->Execute(inputs[0].get(), inputs[1].get(), outputs[0].get());
    // Device memory is host memory here, so a look behind the stream's back shows whether the
    // run is still waiting for the output stream.
    const int16_t before_sync = first_vector->flowx;
    if (GetParam())
      EXPECT_EQ(before_sync, 0x7f7f) << "deferred: nothing runs before the output stream is synchronised";
    else
      EXPECT_NE(before_sync, 0x7f7f) << "immediate: the run is done when Execute returns";
    ASSERT_EQ(cudaEventRecord(end, out), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(out), cudaSuccess);
    float ms = 0.0f;
    ASSERT_EQ(cudaEventElapsedTime(&ms, start, end), cudaSuccess);
    EXPECT_GT(ms, 0.0f) << "the run lies between the two events";
    std::vector<NV_OF_FLOW_VECTOR> vecs(24 * 24);
    outputs[0]->DownloadData(vecs.data());
    EXPECT_NEAR(vecs[12 * 24 + 12].flowx, 96, 3);
    EXPECT_NEAR(vecs[12 * 24 + 12].flowy, 0, 3);
    cudaEventDestroy(start);
    cudaEventDestroy(end);
  }
  cudaStreamDestroy(in);
  cudaStreamDestroy(out);
}

INSTANTIATE_TEST_SUITE_P(Modes, Streams, ::testing::Values(false, true), [](const auto& info) {
  return info.param ? std::string("deferred") : std::string("immediate");
});

}  // namespace

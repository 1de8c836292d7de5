#pragma once

#include <gtest/gtest.h>

#include <cuda.h>
#include <cuda_runtime.h>

#include "TestContext.h"

// A test with the process's context current and two streams of its own, as the program
// has an input and an output stream. Fixtures release what uses the streams in their own
// TearDown before calling this one.
class StreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = make_test_context_current();
        ASSERT_EQ(cudaStreamCreate(&input), cudaSuccess);
        ASSERT_EQ(cudaStreamCreate(&output), cudaSuccess);
    }
    void TearDown() override {
        EXPECT_EQ(cudaStreamDestroy(input), cudaSuccess);
        EXPECT_EQ(cudaStreamDestroy(output), cudaSuccess);
    }

    CUcontext context = nullptr;
    cudaStream_t input = nullptr;
    cudaStream_t output = nullptr;
};

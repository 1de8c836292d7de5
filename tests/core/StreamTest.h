#pragma once

#include <gtest/gtest.h>

#include "CheckError.h"
#include "TestContext.h"

// Tests on device memory: the test context is current and a stream of their own is ready.
class StreamTest : public testing::Test {
protected:
    void SetUp() override {
        make_test_context_current();
        CHECK_CUDA(cudaStreamCreate(&stream));
    }
    void TearDown() override { CHECK_CUDA(cudaStreamDestroy(stream)); }

    cudaStream_t stream = nullptr;
};

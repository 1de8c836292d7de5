// The executor's strict mode: barriers some threads of the block never reach are reported,
// and shared memory starts every block poisoned.
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeviceBuffer.h"
#include "TestContext.h"
#include "TestKernels.h"
#include "host_platform/Control.h"

namespace {

// Each test runs with strict mode on, and the setting found beforehand is put back afterwards, so
// tests outside this fixture keep the mode they had.
class StrictKernels : public ::testing::Test {
protected:
    void SetUp() override {
        // The worker pool's threads rule out forking a running process.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        make_test_context_current();
        // Reading the last error also resets it, so a failure left over from an earlier test is
        // not taken for one of this test's.
        cudaGetLastError();
        was_strict = host_platform::strict_kernels();
        host_platform::set_strict_kernels(true);
    }
    void TearDown() override { host_platform::set_strict_kernels(was_strict); }

    bool was_strict = false;
};

// One diverging launch. The launch's status is dropped by the void signature, outputs is the
// number of ints its buffer must hold, and report is matched as a regular expression against what
// the dying process prints.
struct Divergent {
    const char* name;
    std::function<void(int*)> launch;
    size_t outputs;
    const char* report;
};

TEST_F(StrictKernels, ABarrierThatThreadsWhichLeftNeverReachIsReported) {
    const std::vector<Divergent> cases = {
        {"one thread of 64 leaves first", [](int* out) { launch_early_exit(out, 64, 1, 0); }, 64,
         "reached by 63 of the block's 64 threads"},
        {"all but the last of 256 leave", [](int* out) { launch_early_exit(out, 256, 255, 0); }, 256,
         "reached by 1 of the block's 256 threads"},
        {"exits scattered over the block", [](int* out) { launch_scattered_exit(out, 3, 96, 0); }, 3 * 96,
         "of the block's 96 threads; the others had left the kernel"},
    };
    for (const Divergent& c : cases) {
        DeviceBuffer<int> out(c.outputs);
        // The synchronize stands inside the statement because a launch may return before its
        // kernel has run; without it the child could finish the statement alive. In the threadsafe
        // style the child runs the test again from its start, fixture and buffer included.
        EXPECT_DEATH(
            {
                c.launch(out.get());
                cudaDeviceSynchronize();
            },
            c.report)
            << c.name;
    }
}

TEST_F(StrictKernels, BlocksLeavingAsAWholeOrAfterTheirLastBarrierAreValid) {
    const unsigned int blocks = 7, threads = 128;
    DeviceBuffer<int> d_out(std::vector<int>(size_t(blocks) * threads, 12345));
    ASSERT_EQ(launch_uniform_exit(d_out.get(), blocks, threads, 0), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const auto out = d_out.download();
    for (unsigned int b = 0; b < blocks; ++b) {
        for (unsigned int t = 0; t < threads; ++t) {
            // Odd blocks hold -1 throughout. In even blocks the lower half holds the mirrored
            // index, 127 for thread 0 down to 64 for thread 63, and threads 64 to 127 keep the
            // 12345 uploaded beforehand.
            const int expected = b % 2 == 1 ? -1 : (t < threads / 2 ? int(threads - 1 - t) : 12345);
            ASSERT_EQ(out[size_t(b) * threads + t], expected) << "block " << b << ", thread " << t;
        }
    }
}

TEST_F(StrictKernels, SharedMemoryReadBeforeAnyWriteHoldsThePoisonInEveryBlock) {
    // Many more blocks than workers: most start where an earlier block left its number.
    const unsigned int blocks = 512, threads = 64;
    DeviceBuffer<int> d_ints(size_t(blocks) * threads);
    DeviceBuffer<float> d_floats(size_t(blocks) * threads);
    ASSERT_EQ(launch_shared_read_before_write(d_ints.get(), d_floats.get(), blocks, 0), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const auto ints = d_ints.download();
    const auto floats = d_floats.download();
    int poison_int;
    // memset repeats the poison in each byte, which gives the int to expect. The float view is
    // checked with isnan, since a NaN compares unequal even to itself.
    std::memset(&poison_int, host_platform::kSharedPoison, sizeof(poison_int));
    for (size_t i = 0; i < ints.size(); ++i) {
        ASSERT_EQ(ints[i], poison_int) << "block " << i / threads << ", thread " << i % threads;
        ASSERT_TRUE(std::isnan(floats[i])) << "block " << i / threads << ": " << floats[i];
    }
}

}  // namespace

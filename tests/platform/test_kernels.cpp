// Kernels on the host platform: barriers and shared tiles, CUB block primitives, atomics,
// half floats, built-in indices and launch-configuration errors.

#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBuffer.h"
#include "TestContext.h"
#include "TestKernels.h"
#include "host_platform/Control.h"

namespace {

// Starts each test with the test context current and no pending CUDA error, since several tests
// check the exact value of cudaGetLastError().
class Kernels : public ::testing::Test {
protected:
    void SetUp() override {
        make_test_context_current();
        cudaGetLastError();
    }
};

// Outside the strict mode (which the test run switches on) threads that have left a kernel
// no longer take part in its barriers; the tests holding one of these check that mode.
class TolerantKernels {
public:
    // The mode is global, so the previous value is kept and put back by the destructor, which also
    // runs when a failed ASSERT leaves the test early.
    TolerantKernels() : was_strict(host_platform::strict_kernels()) { host_platform::set_strict_kernels(false); }
    ~TolerantKernels() { host_platform::set_strict_kernels(was_strict); }

private:
    bool was_strict;
};

// The fixed seed repeats the same input on each run. Both bounds are inclusive, and the tests
// compute their expectations from the returned vector, not from stored numbers.
std::vector<int> random_ints(size_t n, int lo, int hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(lo, hi);
    std::vector<int> v(n);
    for (int& x : v) x = dist(rng);
    return v;
}

struct Size {
    int width, height;
};

class Transpose : public Kernels, public ::testing::WithParamInterface<Size> {};

// Each element has its own value, a multiple of 0.5 that float holds exactly, so any misplaced
// element is noticed.
TEST_P(Transpose, PaddedTileMatchesTheCpu) {
    const auto [w, h] = GetParam();
    std::vector<float> in(size_t(w) * h);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(i) * 0.5f - 3.0f;
    DeviceBuffer<float> d_in(in), d_out(in.size());
    ASSERT_EQ(launch_transpose(d_in.get(), d_out.get(), w, h, cudaStreamPerThread), cudaSuccess);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    // The launch may still be pending on the per-thread stream, so it is waited for before the
    // download.
    ASSERT_EQ(cudaStreamSynchronize(cudaStreamPerThread), cudaSuccess);
    const auto out = d_out.download();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The output rows are h long. For 100 x 7, the element at x = 2, y = 3 moves from
            // in[302] to out[2 * 7 + 3], which is out[17].
            ASSERT_EQ(out[size_t(x) * h + y], in[size_t(y) * w + x]) << "x " << x << " y " << y;
        }
    }
}

// The sizes lie around the 32-wide tile: one below and one above it, a single element, and 257 x
// 129, which leaves strips one element wide after 8 and 4 full tiles.
INSTANTIATE_TEST_SUITE_P(OddSizes, Transpose,
                         ::testing::Values(Size{1, 1}, Size{31, 33}, Size{33, 31}, Size{100, 7}, Size{257, 129}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_F(Kernels, BlockReduceSumsEachBlockIncludingAPartialOne) {
    const int n = 1000;  // three full blocks of 256 and one of 232
    const auto in = random_ints(n, -1000, 1000, 1);
    DeviceBuffer<int> d_in(in), d_sums(4);
    ASSERT_EQ(launch_block_sum(d_in.get(), n, d_sums.get(), 0), cudaSuccess);
    const auto sums = d_sums.download();
    for (int b = 0; b < 4; ++b) {
        // The last block ends at n: block 3 covers 768 to 999, not 768 to 1023.
        const int end = std::min(n, (b + 1) * 256);
        EXPECT_EQ(sums[b], std::accumulate(in.begin() + b * 256, in.begin() + end, 0)) << "block " << b;
    }
}

TEST_F(Kernels, BlockScanGivesExclusiveAndInclusivePrefixes) {
    const int blocks = 3;
    const auto in = random_ints(blocks * 128, -50, 50, 2);
    DeviceBuffer<int> d_in(in), d_ex(in.size()), d_inc(in.size()), d_tot(blocks);
    ASSERT_EQ(launch_block_scan(d_in.get(), d_ex.get(), d_inc.get(), d_tot.get(), blocks, 0), cudaSuccess);
    const auto ex = d_ex.download(), inc = d_inc.download(), tot = d_tot.download();
    for (int b = 0; b < blocks; ++b) {
        // The sum restarts for each block, because a block scan does not carry over. Inputs 5, -2,
        // 4 give the exclusive values 0, 5, 3 and the inclusive values 5, 3, 7, with 7 as the
        // total so far.
        int running = 0;
        for (int t = 0; t < 128; ++t) {
            const size_t i = size_t(b) * 128 + t;
            ASSERT_EQ(ex[i], running) << "block " << b << " thread " << t;
            running += in[i];
            ASSERT_EQ(inc[i], running) << "block " << b << " thread " << t;
        }
        EXPECT_EQ(tot[b], running);
    }
}

TEST_F(Kernels, BlockedScanWithAMaximumOperator) {
    const auto in = random_ints(256, -10000, 10000, 3);
    DeviceBuffer<int> d_in(in), d_out(256), d_max(1);
    ASSERT_EQ(launch_blocked_max_scan(d_in.get(), d_out.get(), d_max.get(), 0), cudaSuccess);
    const auto out = d_out.download();
    // Must equal the kernel's start value, since item 0 has nothing before it and receives just
    // that. It lies below the smallest input of -10000, so inputs 3, 9, 4 give -1000000, 3, 9.
    int running = -1000000;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(out[i], running) << "item " << i;
        running = std::max(running, in[i]);
    }
    EXPECT_EQ(d_max.download()[0], *std::max_element(in.begin(), in.end()));
}

TEST_F(Kernels, AtomicsCountAcrossBlocksRunningInParallel) {
    const int n = 20000;
    std::vector<unsigned int> in(n);
    std::mt19937 rng(4);
    for (auto& v : in) v = rng() % 100000;
    DeviceBuffer<unsigned int> d_in(in), d_bins(std::vector<unsigned int>(16, 0));
    // The maximum starts at the smallest int and the minimum at the largest, so the first value
    // replaces both. The inputs stay below 100000 and mean the same as signed and unsigned
    // numbers.
    DeviceBuffer<int> d_max(std::vector<int>{std::numeric_limits<int>::min()});
    DeviceBuffer<int> d_min(std::vector<int>{std::numeric_limits<int>::max()});
    ASSERT_EQ(launch_histogram(d_in.get(), n, d_bins.get(), d_max.get(), d_min.get(), 0), cudaSuccess);
    std::vector<unsigned int> expected(16, 0);
    for (auto v : in) ++expected[v % 16];
    EXPECT_EQ(d_bins.download(), expected);
    EXPECT_EQ(unsigned(d_max.download()[0]), *std::max_element(in.begin(), in.end()));
    EXPECT_EQ(unsigned(d_min.download()[0]), *std::min_element(in.begin(), in.end()));
}

TEST_F(Kernels, IntegerAtomicsReturnEachOldValueOnceAndWrap) {
    const int n = 20000;
    // Only 100 below the largest int, so that the 20000 increments pass the top and wrap.
    const int near_max = std::numeric_limits<int>::max() - 100;
    DeviceBuffer<int> d_counters(std::vector<int>{0, 7, near_max, 0, 1});
    DeviceBuffer<unsigned long long> d_wide(std::vector<unsigned long long>{~0ull});  // wraps on the first add
    DeviceBuffer<unsigned int> d_tickets(n);
    DeviceBuffer<int> d_exchanged(n);
    ASSERT_EQ(launch_integer_atomics(n, d_counters.get(), d_wide.get(), d_tickets.get(), d_exchanged.get(), 0),
              cudaSuccess);
    const auto counters = d_counters.download();
    EXPECT_EQ(counters[0], n);
    EXPECT_EQ(counters[1], 7 - 3 * n);
    // The expectation is added as unsigned, because signed overflow is undefined on the host:
    // 2147483547 + 20000 wraps to -2147463749.
    EXPECT_EQ(counters[2], int(unsigned(near_max) + unsigned(n)));
    EXPECT_EQ(unsigned(counters[4]), 1u - 2u * unsigned(n));
    // Adding 2^40 + 1 changes both 32-bit halves, so an add that drops the upper half or the carry
    // is noticed. From all ones, the first add wraps to exactly 2^40.
    EXPECT_EQ(d_wide.download()[0], ~0ull + n * ((1ull << 40) + 1));
    // The old values handed out are a permutation: no add and no exchange was lost.
    auto tickets = d_tickets.download();
    std::sort(tickets.begin(), tickets.end());
    std::vector<unsigned int> all(n);
    std::iota(all.begin(), all.end(), 0u);
    EXPECT_EQ(tickets, all);
    auto exchanged = d_exchanged.download();
    // Each exchange returns the value stored before it, and the last stored value stays in the
    // counter. Together they must be 0 to n: with two threads, thread 1 going first, the old
    // values are 0 and 2 and the counter keeps 1.
    exchanged.push_back(counters[3]);
    std::sort(exchanged.begin(), exchanged.end());
    std::vector<int> values(n + 1);
    std::iota(values.begin(), values.end(), 0);
    EXPECT_EQ(exchanged, values);
}

TEST_F(Kernels, CollectiveBarriersCountThePredicates) {
    for (unsigned int threads : {1u, 7u, 256u, 1024u}) {
        DeviceBuffer<int> d_out(threads);
        ASSERT_EQ(launch_sync_count(d_out.get(), threads, 0), cudaSuccess);
        // Rounds up the number of multiples of 3 below threads. For 7 threads these are 0, 3 and
        // 6, (7 + 2) / 3 = 3, and each thread must read 3110.
        const int count = int((threads + 2) / 3);
        const auto out = d_out.download();
        for (unsigned int t = 0; t < threads; ++t) {
            ASSERT_EQ(out[t], count * 1000 + 110) << threads << " threads, thread " << t;
        }
    }
}

TEST_F(Kernels, ThreadsLeavingBeforeABarrierDoNotHoldTheOthers) {
    const TolerantKernels tolerant;
    for (unsigned int exiting : {0u, 5u, 255u}) {
        const unsigned int threads = 256;
        DeviceBuffer<int> d_out(threads);
        ASSERT_EQ(launch_early_exit(d_out.get(), threads, exiting, 0), cudaSuccess);
        const auto out = d_out.download();
        for (unsigned int t = 0; t < threads; ++t) {
            // The remaining threads are mirrored among themselves. With 5 exiting, thread 5 reads
            // slot 255 and gets 2550, and thread 255 reads slot 5 and gets 50, so no one reads a
            // slot of a thread that left.
            const int expected = t < exiting ? -1 : int(threads - 1 - (t - exiting)) * 10;
            ASSERT_EQ(out[t], expected) << exiting << " exiting, thread " << t;
        }
    }
}

TEST_F(Kernels, CollectiveBarriersCountOnlyTheThreadsStillRunning) {
    const TolerantKernels tolerant;
    const unsigned int threads = 64, exiting = 3;
    DeviceBuffer<int> d_out(threads);
    ASSERT_EQ(launch_collective_after_exit(d_out.get(), threads, exiting, 0), cudaSuccess);
    const auto out = d_out.download();
    for (unsigned int t = 0; t < threads; ++t) {
        // Only the 64 - 3 = 61 remaining threads may be counted, so each of them reads 10061.
        ASSERT_EQ(out[t], t < exiting ? -1 : 10000 + int(threads - exiting)) << "thread " << t;
    }
}

TEST_F(Kernels, BlocksWithScatteredExitsShareTilesAcrossBarriersLaunchAfterLaunch) {
    const TolerantKernels tolerant;
    // The divisor runs from 2 to 6 with the block number, so neighbouring blocks lose different
    // threads: in block 0 the even ones, in block 1 threads 2, 5, 8 and so on.
    const auto leaves = [](unsigned int t, unsigned int b) { return (t + b) % (b % 5 + 2) == 0; };
    for (const auto& [blocks, threads] : {std::pair{97u, 96u}, std::pair{3u, 1024u}, std::pair{64u, 1u}}) {
        // The second launch repeats the first with a fresh buffer, so state left behind by the
        // exits of the first would show.
        for (int launch = 0; launch < 2; ++launch) {
            // No thread is expected to write 12345, so a slot that was never written is noticed.
            DeviceBuffer<int> d_out(std::vector<int>(size_t(blocks) * threads, 12345));
            ASSERT_EQ(launch_scattered_exit(d_out.get(), blocks, threads, 0), cudaSuccess);
            const auto out = d_out.download();
            for (unsigned int b = 0; b < blocks; ++b) {
                int staying = 0;
                for (unsigned int t = 0; t < threads; ++t) staying += !leaves(t, b);
                for (unsigned int t = 0; t < threads; ++t) {
                    const unsigned int partner = threads - 1 - t;
                    // The count of staying threads is added only for a thread that stays itself.
                    // In block 1 of 96 threads 64 stay; thread 1 has partner 94, which also stays,
                    // and expects 64000000 + 10000 + 94 = 64010094. Thread 0 has partner 95, which
                    // left, and expects 63999998.
                    const int expected = leaves(t, b) ? -1
                                         : (leaves(partner, b) ? -2 : int(b * 10000 + partner)) + staying * 1000000;
                    ASSERT_EQ(out[size_t(b) * threads + t], expected)
                        << blocks << "x" << threads << ", launch " << launch << ", block " << b << ", thread " << t;
                }
            }
        }
    }
}

struct Config {
    dim3 grid, block;
};

class IndexMap : public Kernels, public ::testing::WithParamInterface<Config> {};

// Each thread writes its recomputed index at its own linear position, so out[i] == i fails for a
// wrong index as well as for a thread that did not run, whose slot keeps 0xffffffff.
TEST_P(IndexMap, EveryThreadRunsOnceWithItsIndices) {
    const auto& [grid, block] = GetParam();
    const size_t total = size_t(grid.x) * grid.y * grid.z * block.x * block.y * block.z;
    DeviceBuffer<unsigned int> d_out(std::vector<unsigned int>(total, 0xffffffffu));
    ASSERT_EQ(launch_index_map(d_out.get(), grid, block, 0), cudaSuccess);
    const auto out = d_out.download();
    for (size_t i = 0; i < total; ++i) ASSERT_EQ(out[i], i);
}

// The shapes use all three dimensions at once, the full 1024 threads in a block, two dimensions,
// and a block that extends only along z. Dimensions left out of dim3 are 1.
INSTANTIATE_TEST_SUITE_P(Shapes, IndexMap,
                         ::testing::Values(Config{dim3(3, 2, 2), dim3(4, 3, 2)}, Config{dim3(5), dim3(1024)},
                                           Config{dim3(2, 3), dim3(16, 16)}, Config{dim3(1), dim3(1, 1, 64)}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             auto text = [](dim3 d) {
                                 return std::to_string(d.x) + "x" + std::to_string(d.y) + "x" + std::to_string(d.z);
                             };
                             // Test names may hold only letters, digits and underscores, hence a
                             // name such as grid_3x2x2_block_4x3x2.
                             return "grid_" + text(c.grid) + "_block_" + text(c.block);
                         });

// One row of the table: a configuration that must be refused and the error it must give.
struct BadLaunch {
    const char* name;
    dim3 grid, block;
    size_t shared;
    cudaError_t expected;
};

class LaunchErrors : public Kernels, public ::testing::WithParamInterface<BadLaunch> {};

TEST_P(LaunchErrors, AreReportedAndLeaveMemoryAlone) {
    const BadLaunch& c = GetParam();
    DeviceBuffer<float> d(std::vector<float>(64, 1.0f));
    EXPECT_EQ(launch_scale(d.get(), 64, 3.0f, c.grid, c.block, c.shared, 0), c.expected);
    // The first read returns the launch's error and resets it, so the second read must report
    // success.
    EXPECT_EQ(cudaGetLastError(), c.expected);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(d.download()[0], 1.0f) << "the kernel did not run";
}

// Each row breaks one limit. In product_over_1024 each dimension is allowed alone, but 32 * 32 * 2
// = 2048 threads are too many. Too much shared memory is reported as an invalid value, unlike the
// wrong shapes.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchErrors,
    ::testing::Values(BadLaunch{"too_many_threads", dim3(1), dim3(1025), 0, cudaErrorInvalidConfiguration},
                      BadLaunch{"product_over_1024", dim3(1), dim3(32, 32, 2), 0, cudaErrorInvalidConfiguration},
                      BadLaunch{"zero_block_dimension", dim3(1), dim3(32, 0), 0, cudaErrorInvalidConfiguration},
                      BadLaunch{"zero_grid_dimension", dim3(0), dim3(32), 0, cudaErrorInvalidConfiguration},
                      BadLaunch{"block_z_over_64", dim3(1), dim3(1, 1, 65), 0, cudaErrorInvalidConfiguration},
                      BadLaunch{"grid_y_over_65535", dim3(1, 65536), dim3(1), 0, cudaErrorInvalidConfiguration},
                      BadLaunch{"too_much_shared_memory", dim3(1), dim3(64), 64 * 1024, cudaErrorInvalidValue}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Kernels, LaunchOnAnUnknownStreamIsRejected) {
    DeviceBuffer<float> d(std::vector<float>(8, 1.0f));
    // The address of a local variable serves as a handle that cudaStreamCreate never returned.
    int not_a_stream = 0;
    EXPECT_EQ(launch_scale(d.get(), 8, 2.0f, dim3(1), dim3(8), 0, reinterpret_cast<cudaStream_t>(&not_a_stream)),
              cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
    cudaStream_t stream;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    EXPECT_EQ(launch_scale(d.get(), 8, 2.0f, dim3(1), dim3(8), 0, stream), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    // This launch went to its own stream, so it is waited for before the result is read and the
    // stream destroyed.
    cudaStreamSynchronize(stream);
    // Also shows that the refused launch did nothing: had both scaled the buffer, the value would
    // be 4.
    EXPECT_EQ(d.download()[7], 2.0f);
    cudaStreamDestroy(stream);
}

TEST_F(Kernels, HalfConversionsRoundToNearestEven) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, expected;
    };
    // The expected values are the nearest halves, written out exactly. Around 0.1 halves are 2^-14
    // apart: 0.1 * 16384 = 1638.4 rounds to 1638, and 1638 / 16384 = 0.0999755859375.
    const Case cases[] = {
        {1.0f, 1.0f},
        {0.1f, 0.0999755859375f},
        {65504.0f, 65504.0f},
        {65519.0f, 65504.0f},          // below the halfway point to 65536
        {65520.0f, inf},               // halfway: ties to even, the even neighbour is infinity
        {2049.0f, 2048.0f},            // halfway between 2048 and 2050: even mantissa wins
        {2051.0f, 2052.0f},            // halfway between 2050 and 2052: even mantissa wins
        {-3.14159f, -3.140625f},
        {5.9604644775390625e-8f, 5.9604644775390625e-8f},  // smallest subnormal
        {2.98023223876953125e-8f, 0.0f},                   // half of it: ties to even, zero
        {3.0e-8f, 5.9604644775390625e-8f},                 // just above half: rounds up
        {6.103515625e-5f, 6.103515625e-5f},                // smallest normal
        {1.0e-3f, 0.0010004043579101562f},
        {-inf, -inf},
    };
    const int n = int(std::size(cases));
    std::vector<float> in(n);
    for (int i = 0; i < n; ++i) in[i] = cases[i].in;
    // Appended after n was taken, so the comparison loop leaves it out: NaN equals nothing, not
    // even itself, and is checked separately at out[n].
    in.push_back(std::numeric_limits<float>::quiet_NaN());
    DeviceBuffer<float> d_in(in), d_out(in.size());
    DeviceBuffer<float2> d_pairs(in.size());
    ASSERT_EQ(launch_half_round_trip(d_in.get(), d_out.get(), d_pairs.get(), int(in.size()), 0), cudaSuccess);
    const auto out = d_out.download();
    const auto pairs = d_pairs.download();
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(out[i], cases[i].expected) << "input " << cases[i].in;
        EXPECT_EQ(pairs[i].x, cases[i].expected);
        // The second lane carries the negated input. Rounding to nearest even is symmetric in
        // sign, so its result must be the exact negation; for the zero case, -0 compares equal to
        // 0.
        EXPECT_EQ(pairs[i].y, -cases[i].expected);
    }
    EXPECT_TRUE(std::isnan(out[n]));
}

}  // namespace

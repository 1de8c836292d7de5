// The host platform under concurrent use: threads launching kernels and copying at once,
// nested parallel_for, exceptions through the worker pool, and urgent work going first.

#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestContext.h"
#include "TestKernels.h"
#include "host_platform/Control.h"
#include "host_platform/WorkerPool.h"

namespace {

// Each thread writes only its own element of failures, so no lock is needed, and the main thread
// checks the counts after the joins.
TEST(Concurrency, EightThreadsLaunchAndCopyAtOnce) {
    constexpr int kThreads = 8, kRounds = 6, w = 67, h = 45;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            make_test_context_current();
            cudaStream_t stream;
            if (cudaStreamCreate(&stream) != cudaSuccess) {
                failures[t] = -1;
                return;
            }
            std::vector<float> in(w * h), out(w * h);
            for (int round = 0; round < kRounds; ++round) {
                // The largest input is 708014 and its double 1416028, both below 2^24, so floats
                // hold them exactly and the comparison can demand equality.
                for (int i = 0; i < w * h; ++i) in[i] = float(t * 100000 + round * 1000 + i);
                float *d_in = nullptr, *d_out = nullptr;
                // The chain stops at the first call that fails. All steps share one stream, so
                // scaling must finish before the transpose reads d_in. The grid is (3015 + 127) /
                // 128 = 24 blocks, or 3072 threads for 3015 elements.
                bool ok = cudaMallocAsync(reinterpret_cast<void**>(&d_in), sizeof(float) * w * h, stream) == cudaSuccess &&
                          cudaMallocAsync(reinterpret_cast<void**>(&d_out), sizeof(float) * w * h, stream) == cudaSuccess &&
                          cudaMemcpyAsync(d_in, in.data(), sizeof(float) * w * h, cudaMemcpyHostToDevice, stream) == cudaSuccess &&
                          launch_scale(d_in, w * h, 2.0f, dim3((w * h + 127) / 128), dim3(128), 0, stream) == cudaSuccess &&
                          launch_transpose(d_in, d_out, w, h, stream) == cudaSuccess &&
                          cudaMemcpyAsync(out.data(), d_out, sizeof(float) * w * h, cudaMemcpyDeviceToHost, stream) == cudaSuccess &&
                          cudaStreamSynchronize(stream) == cudaSuccess;
                // The frees run on the failure path too, before continue moves on to the next
                // round.
                cudaFreeAsync(d_in, stream);
                cudaFreeAsync(d_out, stream);
                if (!ok) {
                    ++failures[t];
                    continue;
                }
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (out[x * h + y] != 2.0f * in[y * w + x]) {
                            ++failures[t];
                            // Ends the outer loop as well, so a wrong round adds one failure
                            // instead of one for each wrong element.
                            y = h;
                            break;
                        }
            }
            cudaStreamDestroy(stream);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Each thread multiplies its start value by 3 three times through its own per-thread stream with
// deferred execution on. Thread 2 starts at 3 and must read 81; a launch that is lost, or that
// runs after the copy back, gives a smaller number.
TEST(Concurrency, DeferredStreamsOfManyThreadsStayInOrder) {
    host_platform::set_deferred_execution(true);
    constexpr int kThreads = 6, n = 1000;
    std::vector<float> results(kThreads, 0.0f);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results] {
            make_test_context_current();
            std::vector<float> host(n, float(t + 1));
            float* d = nullptr;
            cudaMallocAsync(reinterpret_cast<void**>(&d), n * sizeof(float), cudaStreamPerThread);
            cudaMemcpyAsync(d, host.data(), n * sizeof(float), cudaMemcpyHostToDevice, cudaStreamPerThread);
            for (int k = 0; k < 3; ++k) launch_scale(d, n, 3.0f, dim3((n + 255) / 256), dim3(256), 0, cudaStreamPerThread);
            cudaMemcpyAsync(host.data(), d, n * sizeof(float), cudaMemcpyDeviceToHost, cudaStreamPerThread);
            cudaFreeAsync(d, cudaStreamPerThread);
            // There is no synchronize call before this read: it relies on a copy from device to
            // pageable host memory returning only once the data has arrived.
            results[t] = host[n - 1];
        });
    }
    for (auto& th : threads) th.join();
    // The switch is global, so it is put back only after all the threads have joined.
    host_platform::set_deferred_execution(false);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], 27.0f * (t + 1)) << "thread " << t;
}

// Three callers each cover the same 40 x 300 index pairs, so each counter must end at exactly 3.
// The inner loops start inside tasks of the outer one, which would hang if waiting for an inner
// loop kept its tasks from being run.
TEST(Concurrency, NestedParallelForFinishesEveryIndexOnce) {
    constexpr size_t kOuter = 40, kInner = 300;
    std::vector<std::atomic<int>> hits(kOuter * kInner);
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c) {
        callers.emplace_back([&] {
            host_platform::parallel_for(kOuter, [&](size_t i) {
                host_platform::parallel_for(kInner, [&](size_t j) { hits[i * kInner + j].fetch_add(1); });
            });
        });
    }
    for (auto& th : callers) th.join();
    for (size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 3) << i;
    EXPECT_GE(host_platform::worker_count(), 1u);
}

TEST(Concurrency, ParallelForRethrowsAfterTheOthersFinish) {
    std::atomic<int> done{0};
    EXPECT_THROW(host_platform::parallel_for(200,
                                             [&](size_t i) {
                                                 // Index 17 throws before it counts, so 199 means
                                                 // that the other 200 - 1 indices still ran and had
                                                 // finished when the exception reached the caller.
                                                 if (i == 17) throw std::runtime_error("index 17");
                                                 done.fetch_add(1);
                                             }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 199);
}

TEST(Concurrency, WorkersThatComeFreeTakeUrgentWorkBeforeEarlierWork) {
    const size_t threads = host_platform::worker_count();
    if (threads < 3) GTEST_SKIP() << "needs workers besides the callers";
    using namespace std::chrono_literals;
    // Every worker (and the blocking job's own caller) holds one task of a blocking job. Then
    // an ordinary job and after it an urgent one are queued, each run by its caller alone
    // meanwhile. Once the workers come free, they take the urgent job's tasks first: it ends
    // long before the ordinary one, which in queue order would have taken them all.
    std::atomic<size_t> blocked{0};
    std::atomic<bool> release{false};
    std::thread blocker([&] {
        // A task keeps its thread until release, so a thread can hold only one, and blocked
        // reaching threads means that many different threads are occupied.
        host_platform::parallel_for(threads, [&](size_t) {
            blocked.fetch_add(1);
            while (!release) std::this_thread::sleep_for(100us);
        });
    });
    while (blocked.load() < threads) std::this_thread::sleep_for(100us);

    constexpr size_t kTasks = 400;
    std::atomic<size_t> ordinary_done{0};
    std::thread ordinary([&] {
        host_platform::parallel_for(kTasks, [&](size_t) {
            std::this_thread::sleep_for(1ms);
            ordinary_done.fetch_add(1);
        });
    });
    while (ordinary_done.load() == 0) std::this_thread::sleep_for(100us);
    std::atomic<size_t> urgent_started{0};
    std::mutex mutex;
    std::set<std::thread::id> urgent_threads;
    std::vector<std::atomic<int>> hits(kTasks);
    // Needs no atomic: the urgent thread writes it and the main thread reads it only after join().
    size_t ordinary_when_urgent_ended = 0;
    std::thread urgent([&] {
        // The scopes are opened on the thread that calls parallel_for and stay open for the whole
        // call; the second one covers nesting.
        const host_platform::UrgentWorkScope outer;
        const host_platform::UrgentWorkScope nested;
        host_platform::parallel_for(kTasks, [&](size_t i) {
            urgent_started.fetch_add(1);
            hits[i].fetch_add(1);
            {
                std::lock_guard lock(mutex);
                urgent_threads.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(1ms);
        });
        // Read as soon as the urgent job returns, to record how far the ordinary job had come by
        // then.
        ordinary_when_urgent_ended = ordinary_done.load();
    });
    while (urgent_started.load() == 0) std::this_thread::sleep_for(100us);
    // Both jobs have run at least one task by now, so both are queued before any blocked worker
    // comes free and has to choose between them.
    release = true;
    urgent.join();
    ordinary.join();
    blocker.join();

    // With three threads on the urgent job, its 400 tasks of about 1 ms take about 133 ms. The
    // ordinary job's caller alone ends about 133 tasks in that time, below the limit of 200.
    EXPECT_LT(ordinary_when_urgent_ended, kTasks / 2);
    // At least one thread besides the urgent caller must have taken part, otherwise the order in
    // which workers choose was not exercised.
    EXPECT_GE(urgent_threads.size(), 2u);
    EXPECT_EQ(ordinary_done.load(), kTasks);
    for (size_t i = 0; i < kTasks; ++i) EXPECT_EQ(hits[i].load(), 1) << i;
    // Outside a scope the calls are ordinary again.
    std::atomic<int> after{0};
    host_platform::parallel_for(100, [&](size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 100);
}

}  // namespace

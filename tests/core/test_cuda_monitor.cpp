/*
 * Tests the timing of GPU work with start and stop events on a stream, and the statistics built
 * from it. Two clocks are involved: the events give the duration of a sample, while the injected
 * clock stamps it at sync and so decides rate and throughput. A proper cycle is start, stop,
 * synchronise the stream, then sync; the misuse tests leave out or repeat steps and compare the
 * log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CaptureLog.h"
#include "CheckError.h"
#include "StreamTest.h"
#include "cuda_proc/CudaPerformanceMonitor.h"
#include "cuda_proc/CudaProcessor.h"

using namespace std::chrono_literals;

namespace {

class CudaMonitor : public StreamTest {
protected:
    // Samples recorded at sync get these time stamps, so rate and throughput are exact.
    PerformanceMonitor::Clock::time_point now{std::chrono::seconds(50)};
};

// A step that sleeps so the events bracket a known minimum of work.
class SleepingStep : public CudaProcessor {
public:
    uint64_t process(const std::shared_ptr<OpticalFlowImage>& previous,
                     const std::shared_ptr<OpticalFlowImage>& frame) override {
        saw_previous = previous != nullptr;
        saw_frame = frame != nullptr;
        std::this_thread::sleep_for(20ms);
        return 1234;
    }
    std::string name() const override { return "SleepingStep"; }
    bool saw_previous = false, saw_frame = false;
};

}  // namespace

TEST_F(CudaMonitor, ProperCycleRecordsTheAmountAndTheEventTime) {
    // The lambda reads the fixture's now on each call, so advancing that field moves the monitor's
    // clock.
    CudaPerformanceMonitor monitor(5, 1000, [this] { return now; });
    CaptureLog log;
    for (uint64_t amount : {100, 300}) {
        monitor.start(stream);
        std::this_thread::sleep_for(10ms);
        monitor.stop(amount, stream);
        // Both events must have completed before sync reads the time between them, otherwise CUDA
        // reports that they are not ready.
        CHECK_CUDA(cudaStreamSynchronize(stream));
        monitor.sync();
        now += 500ms;
    }
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(monitor.count(), 2u);
    EXPECT_GE(monitor.mean_seconds(), 0.010) << "the time between the events, not the sync time";
    EXPECT_DOUBLE_EQ(monitor.rate(), 2.0);
    // The samples are stamped 0.5 s apart. One interval in 0.5 s gives the rate 2, and 300 / 0.5
    // gives 600: the first sample's amount, 100, only opens the interval.
    EXPECT_DOUBLE_EQ(monitor.throughput(), 600.0);
}

TEST_F(CudaMonitor, MisuseIsLoggedAndTheCycleCarriesOn) {
    CudaPerformanceMonitor monitor(5, 1000, [this] { return now; });
    {
        CaptureLog log;
        monitor.start(stream);
        monitor.start(stream);
        EXPECT_EQ(log.text(), "cuda performance monitor started twice without stop\n");
    }
    {
        // The second stop replaces the first: its event and its amount count.
        CaptureLog log;
        monitor.stop(1, stream);
        std::this_thread::sleep_for(20ms);
        monitor.stop(999, stream);
        CHECK_CUDA(cudaStreamSynchronize(stream));
        monitor.sync();
        EXPECT_EQ(log.text(), "cuda performance monitor stopped twice\n");
    }
    // The 20 ms sleep lies between the two stops, so this bound shows that the later event was
    // used.
    EXPECT_GE(monitor.mean_seconds(), 0.020);
    {
        // After a full cycle: sync without start or stop uses the events as last recorded.
        CaptureLog log;
        now += 1s;
        monitor.sync();
        EXPECT_EQ(log.text(),
                  "cuda performance monitor synced without start\n"
                  "cuda performance monitor synced without stop\n");
    }
    EXPECT_EQ(monitor.count(), 2u);
    // The second sample is stamped 1 s after the first and reuses the amount 999, so the
    // throughput is 999 / 1.
    EXPECT_DOUBLE_EQ(monitor.throughput(), 999.0) << "the stored amount of the last stop";
    {
        CaptureLog log;
        // This start is valid after the previous sync, so only the missing stop is reported.
        monitor.start(stream);
        now += 1s;
        monitor.sync();
        EXPECT_EQ(log.text(), "cuda performance monitor synced without stop\n");
    }
    {
        CaptureLog log;
        // The sync above ended the cycle, so its start no longer counts for this stop.
        monitor.stop(5, stream);
        EXPECT_EQ(log.text(), "cuda performance monitor stopped without start\n");
    }
}

TEST_F(CudaMonitor, SyncOnEventsNeverRecordedFailsThroughTheCheck) {
    CudaPerformanceMonitor monitor(5, 1000);
    CaptureLog log;
    std::string thrown;
    try {
        monitor.sync();
    } catch (const std::runtime_error& e) {
        thrown = e.what();
    }
    EXPECT_EQ(thrown, "cudaErrorInvalidResourceHandle");
    std::string logged = log.text();
    // The expected text includes the position of the check inside the monitor's source, so moving
    // that call means updating this string.
    EXPECT_NE(logged.find("CUDA error at src/cuda_proc/CudaPerformanceMonitor.cpp:43 code = "), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("(cudaErrorInvalidResourceHandle) \"cudaEventElapsedTime(&ms, this->start_evt_obj, "
                          "this->stop_evt_obj)\"\n"),
              std::string::npos)
        << logged;
    // The failed reading must not leave a sample behind.
    EXPECT_EQ(monitor.count(), 0u);
}

TEST_F(CudaMonitor, TimedRunOfAStep) {
    SleepingStep step;
    auto frame = std::make_shared<OpticalFlowImage>();
    // A null previous frame has to reach process unchanged, as saw_previous shows.
    step.run_timed(nullptr, frame, stream);
    EXPECT_FALSE(step.saw_previous);
    EXPECT_TRUE(step.saw_frame);
    // run_timed records the events but adds no sample. The caller has to synchronise the stream
    // and call sync, as done below.
    EXPECT_EQ(step.monitor.count(), 0u) << "the engine syncs later";
    CHECK_CUDA(cudaStreamSynchronize(stream));
    step.monitor.sync();
    EXPECT_EQ(step.monitor.count(), 1u);
    EXPECT_GE(step.monitor.mean_seconds(), 0.020);
}

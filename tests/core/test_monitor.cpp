/*
 * Feeds PerformanceMonitor with samples at chosen times and compares rate, throughput, mean and
 * count with values worked out by hand. Most tests use a clock that stands still until the test
 * moves it, so window edges can be hit to the nanosecond without sleeping. Samples enter either
 * directly through record_sample() or through a start() and stop() pair, whose misuse is checked
 * by the logged text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "CaptureLog.h"
#include "PerformanceMonitor.h"

using namespace std::chrono_literals;

namespace {

// A monitor whose clock the test moves by hand.
struct ControlledMonitor {
    // Declared before monitor so that it is already initialised if the monitor's constructor reads
    // the clock.
    PerformanceMonitor::Clock::time_point now{std::chrono::seconds(1000)};
    // Window of 5 s, at most 1000 samples. The clock captures this, so a copied or moved object
    // would go on reading the time of the first one.
    PerformanceMonitor monitor{5s, 1000, [this] { return now; }};

    void advance(std::chrono::nanoseconds step) { now += step; }
};

}  // namespace

TEST(PerformanceMonitor, FewerThanTwoSamplesGiveZero) {
    ControlledMonitor m;
    EXPECT_EQ(m.monitor.rate(), 0.0);
    EXPECT_EQ(m.monitor.throughput(), 0.0);
    EXPECT_EQ(m.monitor.mean_seconds(), 0.0);
    EXPECT_EQ(m.monitor.count(), 0u);
    m.monitor.record_sample(50, 0.25);
    // One sample spans no interval, so rate and throughput stay 0, while the mean needs no
    // interval.
    EXPECT_EQ(m.monitor.rate(), 0.0);
    EXPECT_EQ(m.monitor.throughput(), 0.0);
    EXPECT_EQ(m.monitor.mean_seconds(), 0.25);
    EXPECT_EQ(m.monitor.count(), 1u);
}

TEST(PerformanceMonitor, RateThroughputAndMeanFromTimedSamples) {
    ControlledMonitor m;
    m.monitor.record_sample(100, 0.1);
    m.advance(500ms);
    m.monitor.record_sample(300, 0.3);
    // Two samples 0.5 s apart make one interval: 1 / 0.5 = 2.
    EXPECT_DOUBLE_EQ(m.monitor.rate(), 2.0);
    // Only the newer amount counts: 300 over 0.5 s.
    EXPECT_DOUBLE_EQ(m.monitor.throughput(), 600.0);
    EXPECT_DOUBLE_EQ(m.monitor.mean_seconds(), 0.2);

    // Four samples over 1.5 s: three intervals.
    m.advance(500ms);
    m.monitor.record_sample(1000, 0.0);
    m.advance(500ms);
    m.monitor.record_sample(2000, 0.0);
    EXPECT_DOUBLE_EQ(m.monitor.rate(), 2.0);
    // The first amount, 100, is left out again: 300 + 1000 + 2000 = 3300.
    EXPECT_DOUBLE_EQ(m.monitor.throughput(), 3300.0 / 1.5);
}

TEST(PerformanceMonitor, EqualTimeStampsGiveAnInfiniteRate) {
    ControlledMonitor m;
    m.monitor.record_sample(1, 0.0);
    m.monitor.record_sample(1, 0.0);
    // One interval over 0 s counts as infinite, not as 0 or NaN.
    EXPECT_EQ(m.monitor.rate(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(m.monitor.throughput(), std::numeric_limits<double>::infinity());
}

TEST(PerformanceMonitor, LimitKeepsTheNewestSamplesWhileCountGoesOn) {
    ControlledMonitor m;
    // One sample more than the limit. The loop covers about 1 s, well inside the 5 s window, so
    // the limit alone drops the first sample.
    for (int i = 0; i < 1001; ++i) {
        // The first sample has a huge amount: if it survived, the throughput would show it.
        m.monitor.record_sample(i == 0 ? 1000000 : (i == 1 ? 7 : 1), 0.0);
        m.advance(1ms);
    }
    // count() is the number ever recorded, not the number kept.
    EXPECT_EQ(m.monitor.count(), 1001u);
    // 1000 samples 1 ms apart: 999 intervals over 0.999 s.
    EXPECT_NEAR(m.monitor.rate(), 1000.0, 1e-9);
    // The oldest kept sample (amount 7) is left out, the other 999 have amount 1.
    EXPECT_NEAR(m.monitor.throughput(), 999.0 / 0.999, 1e-9);
}

TEST(PerformanceMonitor, WindowDropsSamplesExactlyItsAgeOld) {
    ControlledMonitor m;
    m.monitor.record_sample(0, 0.0);
    m.advance(1s);
    m.monitor.record_sample(0, 0.0);
    EXPECT_DOUBLE_EQ(m.monitor.rate(), 1.0);
    m.advance(4s - 1ns);
    EXPECT_DOUBLE_EQ(m.monitor.rate(), 1.0);  // the oldest is 1 ns short of 5 s
    m.advance(1ns);
    // No new sample is needed for this: asking for the rate at the later time is enough. One
    // sample remains, hence 0.
    EXPECT_EQ(m.monitor.rate(), 0.0);  // the oldest is exactly 5 s old and goes
    m.advance(1s);
    // The second sample, taken at 1 s, is now 5 s old too. The window is empty, yet count() still
    // reports both.
    EXPECT_EQ(m.monitor.mean_seconds(), 0.0);
    EXPECT_EQ(m.monitor.count(), 2u);
    m.monitor.reset();
    EXPECT_EQ(m.monitor.count(), 0u);
}

TEST(PerformanceMonitor, StartStopTimesOnTheClockAndReportsMisuse) {
    ControlledMonitor m;
    {
        CaptureLog log;
        m.monitor.stop(5);
        EXPECT_EQ(log.text(), "performance monitor stop called without a corresponding start\n");
    }
    EXPECT_EQ(m.monitor.count(), 0u);
    {
        CaptureLog log;
        m.monitor.start();
        m.advance(3s);
        // The sample below therefore lasts 250 ms, not 3.25 s.
        m.monitor.start();  // restarts the timing
        m.advance(250ms);
        m.monitor.stop(5);
        EXPECT_EQ(log.text(), "performance monitor start called twice without stop in-between\n");
    }
    EXPECT_EQ(m.monitor.count(), 1u);
    EXPECT_DOUBLE_EQ(m.monitor.mean_seconds(), 0.25);
    {
        CaptureLog log;
        m.monitor.stop(5);  // stopped already
        EXPECT_EQ(log.text(), "performance monitor stop called without a corresponding start\n");
    }
    // The refused stop() has recorded nothing.
    EXPECT_EQ(m.monitor.count(), 1u);
}

TEST(PerformanceMonitor, ResetLeavesTheStartedState) {
    ControlledMonitor m;
    m.monitor.start();
    // Discards the pending start, so the stop() that follows has nothing to match.
    m.monitor.reset();
    CaptureLog log;
    m.monitor.stop(1);
    EXPECT_EQ(log.text(), "performance monitor stop called without a corresponding start\n");
}

TEST(PerformanceMonitor, RealClockByDefault) {
    PerformanceMonitor monitor(std::chrono::seconds(5), 10);
    monitor.start();
    monitor.stop(1);
    EXPECT_EQ(monitor.count(), 1u);
    // Two clock readings in a row may be equal, so 0 is a valid result.
    EXPECT_GE(monitor.mean_seconds(), 0.0);
    PerformanceMonitor from_nanoseconds(int64_t{5000000000}, 10);
    from_nanoseconds.record_sample(0, 0);
    EXPECT_EQ(from_nanoseconds.count(), 1u);
}

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// Times units of work on the steady clock and keeps a sliding window of samples (by age and
// by number) from which rate, throughput and mean duration are computed. One thread records
// (start/stop/record_sample); any thread may query.
class PerformanceMonitor {
public:
    using Clock = std::chrono::steady_clock;
    // Source of "now"; tests substitute a controlled clock.
    using TimeSource = std::function<Clock::time_point()>;

    struct Sample {
        double seconds;  // duration of the unit of work
        uint64_t amount;  // work done (pixel count, bytes or 0)
        Clock::time_point time_stamp;  // when the sample was recorded
    };

    PerformanceMonitor(std::chrono::nanoseconds window, uint64_t limit, TimeSource time_source = {});
    PerformanceMonitor(int64_t window_ns, uint64_t limit);
    virtual ~PerformanceMonitor() = default;

    PerformanceMonitor(const PerformanceMonitor&) = delete;
    PerformanceMonitor& operator=(const PerformanceMonitor&) = delete;

    virtual void start();
    virtual void stop(uint64_t amount);
    // Drops every sample, sets the count to 0 and leaves the started state.
    virtual void reset();

    void record_sample(uint64_t amount, double seconds);
    double rate();        // samples per second over the window; 0.0 with fewer than 2
    double throughput();  // amount per second, the oldest sample's amount left out
    double mean_seconds();
    // Samples recorded since construction or the last reset, pruned ones included.
    uint64_t count() const;

protected:
    // Drops samples as old as the window or older, then the oldest beyond the limit.
    // Called with the mutex held.
    void prune();
    Clock::time_point now() const;

private:
    Clock::time_point start_time{};
    bool started = false;
    std::deque<Sample> samples;
    std::chrono::nanoseconds window;
    uint64_t limit;
    std::atomic<uint64_t> sample_count{0};
    std::mutex mutex;
    TimeSource time_source;
};

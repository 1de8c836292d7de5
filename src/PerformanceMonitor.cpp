/*
 * Keeps recent work samples in a deque bounded by age and number, and derives rate, throughput and
 * mean duration from them. A start and stop pair times one piece of work and hands it to
 * record_sample. The queries prune under the mutex first, so their results fall to zero once work
 * ceases, whereas sample_count keeps the total since the last reset.
 */
#include "PerformanceMonitor.h"

#include <utility>

#include "Log.h"

PerformanceMonitor::PerformanceMonitor(std::chrono::nanoseconds window, uint64_t limit, TimeSource time_source)
    : window(window), limit(limit), time_source(std::move(time_source)) {}

PerformanceMonitor::PerformanceMonitor(int64_t window_ns, uint64_t limit)
    : PerformanceMonitor(std::chrono::nanoseconds(window_ns), limit) {}

PerformanceMonitor::Clock::time_point PerformanceMonitor::now() const {
    return time_source ? time_source() : Clock::now();
}

// A repeated start is logged and restarts the measurement. started and start_time are used here
// without the mutex, so start and stop belong on the same thread.
void PerformanceMonitor::start() {
    if (started) {
        LogLine() << "performance monitor start called twice without stop in-between";
    }
    start_time = now();
    started = true;
}

void PerformanceMonitor::stop(uint64_t amount) {
    if (!started) {
        LogLine() << "performance monitor stop called without a corresponding start";
        return;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now() - start_time);
    record_sample(amount, static_cast<double>(elapsed.count()) / 1e9);
    started = false;
}

void PerformanceMonitor::reset() {
    // Locked although callers reset only an idle monitor, so that a statistics query that
    // still runs on another thread cannot race with it.
    std::lock_guard lock(mutex);
    samples.clear();
    sample_count.store(0);
    started = false;
}

void PerformanceMonitor::record_sample(uint64_t amount, double seconds) {
    std::lock_guard lock(mutex);
    // Stamped while the lock is held, so samples enter in time order and prune need only look at
    // the front.
    samples.push_back(Sample{seconds, amount, now()});
    prune();
    sample_count.fetch_add(1);
}

// The caller must hold the mutex. A sample exactly as old as the window is dropped: with a window
// of 1 s, one stamped at 0 s is gone at 1 s.
void PerformanceMonitor::prune() {
    Clock::time_point current = now();
    while (!samples.empty() && current - samples.front().time_stamp >= window) {
        samples.pop_front();
    }
    while (samples.size() > limit) {
        samples.pop_front();
    }
}

namespace {

double span_seconds(const std::deque<PerformanceMonitor::Sample>& samples) {
    auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(samples.back().time_stamp -
                                                                      samples.front().time_stamp);
    return static_cast<double>(span.count()) / 1e9;
}

}  // namespace

double PerformanceMonitor::rate() {
    std::lock_guard lock(mutex);
    prune();
    if (samples.size() < 2) {
        return 0.0;
    }
    // Counts intervals, not samples: five samples stamped 0.1 s apart span 0.4 s, giving 4 / 0.4 =
    // 10 per second.
    return static_cast<double>(samples.size() - 1) / span_seconds(samples);
}

double PerformanceMonitor::throughput() {
    std::lock_guard lock(mutex);
    prune();
    if (samples.size() < 2) {
        return 0.0;
    }
    uint64_t sum = 0;
    // The first sample's work was finished when the span began, so its amount is left out. Three
    // samples of 100 at 0, 1 and 2 s give 200 / 2 = 100 per second.
    for (auto it = samples.begin() + 1; it != samples.end(); ++it) {
        sum += it->amount;
    }
    return static_cast<double>(sum) / span_seconds(samples);
}

double PerformanceMonitor::mean_seconds() {
    std::lock_guard lock(mutex);
    prune();
    if (samples.empty()) {
        return 0.0;
    }
    // Uses the recorded durations rather than the time stamps, so idle gaps do not count and one
    // sample is enough.
    double sum = 0.0;
    for (const Sample& sample : samples) {
        sum += sample.seconds;
    }
    return sum / static_cast<double>(samples.size());
}

uint64_t PerformanceMonitor::count() const {
    return sample_count.load();
}

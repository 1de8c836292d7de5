#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "PerformanceMonitor.h"

// One stage of the chain: owns one background thread running run(), a running flag that
// the thread polls, a finished signal and a performance monitor. Virtual base of
// ImageSource and ImageSink.
class PipelineElement {
public:
    std::atomic<bool> finished{false};
    std::mutex finished_mutex;
    std::condition_variable finished_cv;
    PerformanceMonitor monitor{std::chrono::seconds(5), 1000};
    std::atomic<bool> running{false};
    std::thread thread;

    PipelineElement() = default;
    PipelineElement(const PipelineElement&) = delete;
    PipelineElement& operator=(const PipelineElement&) = delete;

    // Sets running, clears finished and starts the thread. An element that still holds its
    // thread (started and not stopped) throws std::logic_error.
    virtual void start();
    // A running element logs "background runner destructed without first stopping" and
    // is stopped here as a last resort; concrete elements call stop_on_destroy() first
    // in their own destructors, while their members still exist.
    virtual ~PipelineElement();
    virtual std::string name() const = 0;
    // The body of the thread; polls running.
    virtual void run() = 0;
    // Releases a thread waiting for input; sources have nothing to wake.
    virtual void wake_worker();
    // Clean-up once the thread has ended: resets the monitor (sinks also empty their queue).
    virtual void after_stop();

    // drain true: the thread ends after the frames already queued (a source must end by
    // itself); drain false: after the frame in hand, queued frames are dropped.
    // Does nothing when the element is not running.
    void stop(bool drain);
    // Entry of the thread: run(), with any escaping exception reported as fatal.
    void run_guarded();
    // Waits until finished is set or the time (seconds; negative: no limit) has passed.
    bool wait_for_finish(double seconds);
    // Sets finished and wakes every waiter (end of a source's own work).
    void mark_finished();

protected:
    // Set by a stop without draining until the next start: a send waiting for room gives up.
    std::atomic<bool> discarding{false};

    // For concrete elements' destructors: when still running, logs the destruction line and
    // stops without draining, so the thread never outlives the members it uses.
    void stop_on_destroy();

private:
    void release_blocked_send();

    std::atomic<bool> destroy_logged{false};
};

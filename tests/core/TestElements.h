#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ImageProcessor.h"
#include "ImageSink.h"
#include "ImageSource.h"
#include "OpticalFlowImage.h"
#include "Pipeline.h"

inline std::shared_ptr<OpticalFlowImage> make_frame(uint64_t number) {
    auto frame = std::make_shared<OpticalFlowImage>();
    frame->frame_number = number;
    return frame;
}

// A latch the test opens to let an element's thread go on.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex);
            is_open = true;
        }
        cv.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        cv.notify_all();
        cv.wait(lock, [this] { return is_open; });
        --waiting;
    }
    // Waits until n threads stand at the gate.
    void await_waiting(int n) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return waiting >= n; });
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool is_open = false;
    int waiting = 0;
};

// Frame numbers seen by an element, in order, safe to read from the test thread.
class Seen {
public:
    void add(uint64_t number) {
        std::lock_guard lock(mutex);
        numbers.push_back(number);
        cv.notify_all();
    }
    std::vector<uint64_t> get() {
        std::lock_guard lock(mutex);
        return numbers;
    }
    void await_count(size_t n) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return numbers.size() >= n; });
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<uint64_t> numbers;
};

// Sends frames 0 .. count-1 with the blocking send, then marks itself finished.
class CountingSource : public ImageSource {
public:
    explicit CountingSource(uint64_t count) : count(count) {}
    ~CountingSource() override { stop_on_destroy(); }
    std::string name() const override { return "CountingSource"; }
    void run() override {
        for (uint64_t i = 0; i < count && running.load(); ++i) {
            sent.fetch_add(1);
            send(make_frame(i));
        }
        mark_finished();
    }
    uint64_t count;
    std::atomic<uint64_t> sent{0};
};

// Records every frame, adds its tag to the frame number's history, optionally waits at a gate.
class RecordingProcessor : public ImageProcessor {
public:
    explicit RecordingProcessor(std::string tag = "P", Gate* gate = nullptr) : tag(std::move(tag)), gate(gate) {}
    ~RecordingProcessor() override { stop_on_destroy(); }
    std::string name() const override { return "RecordingProcessor"; }
    void on_thread_start() override { thread_starts.fetch_add(1); }
    void on_thread_exit() override { thread_exits.fetch_add(1); }
    uint64_t process(const std::shared_ptr<OpticalFlowImage>& frame) override {
        seen.add(frame->frame_number);
        if (gate != nullptr) {
            gate->pass();
        }
        // Each processor leaves a mark, so the sink can check the frame went through all.
        frame->file_index = frame->file_index * 10 + 1;
        return 100;
    }
    void wake_worker() override {
        wakes.fetch_add(1);
        ImageProcessor::wake_worker();
    }
    void after_stop() override {
        after_stops.fetch_add(1);
        ImageProcessor::after_stop();
    }

    std::string tag;
    Gate* gate;
    Seen seen;
    std::atomic<int> thread_starts{0}, thread_exits{0}, wakes{0}, after_stops{0};
};

// Pops frames and records them until the end marker.
class RecordingSink : public ImageSink {
public:
    ~RecordingSink() override { stop_on_destroy(); }
    std::string name() const override { return "RecordingSink"; }
    void run() override {
        while (running.load()) {
            auto frame = pop();
            if (!frame) {
                break;
            }
            marks.push_back(frame->file_index);
            seen.add(frame->frame_number);
        }
    }
    void wake_worker() override {
        wakes.fetch_add(1);
        ImageSink::wake_worker();
    }
    void after_stop() override {
        after_stops.fetch_add(1);
        ImageSink::after_stop();
    }
    Seen seen;
    std::vector<uint64_t> marks;  // read by the test only after stop
    std::atomic<int> wakes{0}, after_stops{0};
};

// Stops whatever of the pipeline's chain still runs, from the source towards the sink. Tests
// call it on the way out, also after a failed assertion: left running, the elements would be
// destroyed in reverse order of declaration, and a processor or sink whose producer still
// waits in send on its queue would destroy that queue's condition variable under the waiter,
// which blocks the test for good instead of failing it.
inline void stop_from_source(Pipeline& pipeline) {
    if (pipeline.source) pipeline.source->stop(false);
    for (const auto& processor : pipeline.processors) processor->stop(false);
    if (pipeline.sink) pipeline.sink->stop(false);
}

// Declared after a test's pipeline and elements: runs stop_from_source when the test leaves.
class StopChainAtExit {
public:
    explicit StopChainAtExit(Pipeline& pipeline) : pipeline(pipeline) {}
    ~StopChainAtExit() { stop_from_source(pipeline); }
    StopChainAtExit(const StopChainAtExit&) = delete;
    StopChainAtExit& operator=(const StopChainAtExit&) = delete;

private:
    Pipeline& pipeline;
};

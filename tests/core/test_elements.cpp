/*
 * Checks how frames pass through the bounded queues between pipeline elements, and what start,
 * stop and destruction do to an element's thread, queue, finished flag and monitor. An element
 * sends into the queue its next pointer names, which is usually the following element's own queue,
 * so tests set next before sending. Most tests use real threads and wait on counters, gates or
 * futures to reach a known moment; short timed waits serve to show that a call is blocked.
 * Producers are stopped before their consumers, so that a draining consumer has received all there
 * is to receive.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "CaptureLog.h"
#include "DummyImageSink.h"
#include "DummyImageSource.h"
#include "TestElements.h"

namespace {

// Takes the queue's mutex because a worker may be pushing or popping at the same time.
size_t queued(FrameQueue& queue) {
    std::lock_guard lock(queue.mutex);
    return queue.frames.size();
}

// A source that only serves as a producer handle for send/try_send.
class IdleSource : public ImageSource {
public:
    std::string name() const override { return "IdleSource"; }
    // The tests don't start this source. They call send and try_send on their own thread, so the
    // frames arrive in call order.
    void run() override {}
};

}  // namespace

TEST(FrameQueue, TrySendDropsAtCapacityAndLeavesTheFrameWithTheCaller) {
    RecordingSink sink;
    IdleSource source;
    source.next = &sink.queue;
    EXPECT_EQ(sink.queue.capacity, 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        auto frame = make_frame(i);
        // The frame is passed by reference and moved from only on success. That is why a refused
        // frame, as with extra below, is still there to be retried, with a use count of 1 showing
        // that the queue kept no copy.
        EXPECT_TRUE(source.try_send(frame));
        EXPECT_EQ(frame, nullptr);  // moved into the queue
    }
    auto extra = make_frame(3);
    EXPECT_FALSE(source.try_send(extra));
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->frame_number, 3u);
    EXPECT_EQ(extra.use_count(), 1);
    // A temporary can be refused too, and that frame is then gone for the caller.
    EXPECT_FALSE(source.try_send(make_frame(4)));
    ASSERT_EQ(queued(sink.queue), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sink.pop()->frame_number, i);
    }
    EXPECT_TRUE(source.try_send(std::move(extra)));
}

TEST(FrameQueue, WakeAppendsTheEndMarkerBeyondCapacity) {
    RecordingSink sink;
    IdleSource source;
    source.next = &sink.queue;
    for (uint64_t i = 0; i < 3; ++i) {
        source.send(make_frame(i));
    }
    // The end marker is a null pointer. It ignores the capacity, giving 4 entries in a queue for
    // 3, so waking a worker does not have to wait for room. It goes to the back, so the frames
    // ahead of it are popped first.
    sink.wake_worker();
    ASSERT_EQ(queued(sink.queue), 4u);
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sink.pop()->frame_number, i);
    }
    EXPECT_EQ(sink.pop(), nullptr);
}

TEST(FrameQueue, BlockingSendWaitsForRoom) {
    RecordingSink sink;
    IdleSource source;
    source.next = &sink.queue;
    for (uint64_t i = 0; i < 3; ++i) {
        source.send(make_frame(i));
    }
    // Runs on another thread because the queue is full and the call blocks until the pop below
    // makes room. get() then waits for the send to complete before the size is checked.
    auto fourth = std::async(std::launch::async, [&] { source.send(make_frame(3)); });
    EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(sink.pop()->frame_number, 0u);
    fourth.get();
    EXPECT_EQ(queued(sink.queue), 3u);
    for (uint64_t i = 1; i < 4; ++i) {
        EXPECT_EQ(sink.pop()->frame_number, i);
    }
}

TEST(FrameQueue, SendWithoutANextQueueIsAnError) {
    IdleSource source;
    EXPECT_THROW(source.send(make_frame(0)), std::logic_error);
    auto frame = make_frame(0);
    EXPECT_THROW(source.try_send(frame), std::logic_error);
    EXPECT_NE(frame, nullptr);
}

TEST(PipelineElement, DrainingStopProcessesEveryQueuedFrame) {
    RecordingSink sink;
    IdleSource source;
    source.next = &sink.queue;
    for (uint64_t i = 0; i < 3; ++i) {
        source.send(make_frame(i));
    }
    sink.start();
    // The end marker lands behind the three frames, so the worker meets it only after handling
    // them, even if it had not yet popped one when stop was called.
    sink.stop(true);
    EXPECT_EQ(sink.seen.get(), (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_FALSE(sink.running.load());
    EXPECT_FALSE(sink.thread.joinable());
    EXPECT_EQ(sink.after_stops.load(), 1);
    EXPECT_EQ(queued(sink.queue), 0u);
}

TEST(PipelineElement, StopWithoutDrainEndsAfterTheFrameInHandAndReleasesTheRest) {
    Gate gate;
    RecordingProcessor processor("P", &gate);
    FrameQueue downstream;
    processor.next = &downstream;
    IdleSource source;
    source.next = &processor.queue;

    processor.start();
    source.send(make_frame(0));
    // Without this wait the stop could arrive before the worker has taken frame 0, and no frame
    // would be in hand.
    gate.await_waiting(1);  // frame 0 is in hand
    std::vector<std::weak_ptr<OpticalFlowImage>> queued_frames;
    for (uint64_t i = 1; i < 4; ++i) {
        auto frame = make_frame(i);
        queued_frames.push_back(frame);
        source.send(std::move(frame));
    }
    // stop joins the worker, which is still held at the gate, so calling it on this thread would
    // hang before the gate is opened.
    auto stopping = std::async(std::launch::async, [&] { processor.stop(false); });
    // The gate may open only after the stop has cleared running. Opened earlier, the worker could
    // finish frame 0, still see running set and go on to frame 1.
    while (processor.running.load()) {
        std::this_thread::yield();
    }
    gate.open();
    stopping.get();

    EXPECT_EQ(processor.seen.get(), (std::vector<uint64_t>{0}));
    for (auto& frame : queued_frames) {
        EXPECT_TRUE(frame.expired()) << "queued frames are released by the stop";
    }
    EXPECT_EQ(queued(processor.queue), 0u);
    ASSERT_EQ(queued(downstream), 1u) << "the frame in hand is still handed on";
    EXPECT_EQ(downstream.frames.front()->frame_number, 0u);
    EXPECT_EQ(processor.thread_exits.load(), 1);
    EXPECT_EQ(processor.monitor.count(), 0u) << "after_stop resets the monitor";
}

TEST(PipelineElement, StopOnAnIdleElementDoesNothing) {
    for (bool drain : {true, false}) {
        RecordingSink sink;
        sink.stop(drain);
        // No thread is held, so there is nothing to wake or clean up. The second of two stops
        // further down is the same case, which keeps both counts at 1.
        EXPECT_EQ(sink.wakes.load(), 0);
        EXPECT_EQ(sink.after_stops.load(), 0);
        sink.start();
        sink.stop(drain);
        sink.stop(drain);
        EXPECT_EQ(sink.wakes.load(), 1);
        EXPECT_EQ(sink.after_stops.load(), 1);
    }
}

TEST(PipelineElement, StartingWhileHoldingTheThreadIsRefused) {
    RecordingSink sink;
    sink.start();
    EXPECT_THROW(sink.start(), std::logic_error);
    EXPECT_TRUE(sink.running.load());
    sink.stop(true);
    EXPECT_NO_THROW(sink.start());
    sink.stop(false);
}

// The queue holds nothing but the end marker. It is neither processed nor handed on, yet the
// thread's start and exit hooks still run once each.
TEST(PipelineElement, EndMarkerEndsTheProcessorLoopWithoutProcessing) {
    RecordingProcessor processor;
    FrameQueue downstream;
    processor.next = &downstream;
    processor.start();
    processor.stop(true);
    EXPECT_TRUE(processor.seen.get().empty());
    EXPECT_EQ(processor.thread_starts.load(), 1);
    EXPECT_EQ(processor.thread_exits.load(), 1);
    EXPECT_EQ(queued(downstream), 0u);
}

TEST(PipelineElement, ProcessorTimesEachFrameAndHandsItOn) {
    RecordingProcessor processor;
    RecordingSink sink;
    processor.next = &sink.queue;
    IdleSource source;
    source.next = &processor.queue;
    processor.start();
    sink.start();
    for (uint64_t i = 0; i < 10; ++i) {
        source.send(make_frame(i));
    }
    sink.seen.await_count(10);
    // Has to be read before the stop, which resets the monitor. The count is already 10 when the
    // sink has seen the last frame, so a frame's time is recorded before the frame is handed on.
    EXPECT_EQ(processor.monitor.count(), 10u);
    processor.stop(true);
    sink.stop(true);
    EXPECT_EQ(sink.seen.get(), (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(PipelineElement, WaitForFinish) {
    CountingSource source(0);
    RecordingSink sink;
    source.next = &sink.queue;
    auto before = std::chrono::steady_clock::now();
    // The limit is in seconds. The source has not been started, so the full 0.1 is used up;
    // further down, a negative limit waits without end and 0.0 only looks at the current state.
    EXPECT_FALSE(source.wait_for_finish(0.1));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));

    source.start();
    EXPECT_TRUE(source.wait_for_finish(-1));
    EXPECT_TRUE(source.wait_for_finish(0.0));
    source.stop(true);
    EXPECT_TRUE(source.finished.load()) << "stop leaves finished as it is";

    // Five frames can't fit in a queue for three, so this source stays blocked on its fourth until
    // the sink is started. That makes the false result and the timeout below certain.
    CountingSource gated(5);
    RecordingSink slow_sink;
    gated.next = &slow_sink.queue;
    gated.start();
    EXPECT_FALSE(gated.wait_for_finish(0.0));
    // A limit far beyond the clock's range waits like no limit.
    auto waiter = std::async(std::launch::async, [&] { return gated.wait_for_finish(1e300); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the source waits for room in the sink's queue";
    slow_sink.start();  // lets the source send its last frames and finish
    EXPECT_TRUE(waiter.get());
    gated.stop(true);
    slow_sink.stop(true);
    EXPECT_EQ(slow_sink.seen.get().size(), 5u);
}

TEST(PipelineElement, SourceAndSinkRunAgainAfterStop) {
    CountingSource source(2);
    RecordingSink sink;
    source.next = &sink.queue;
    for (int run = 0; run < 2; ++run) {
        sink.start();
        source.start();
        ASSERT_TRUE(source.wait_for_finish(-1));
        source.stop(true);
        EXPECT_FALSE(source.thread.joinable());
        EXPECT_EQ(source.monitor.count(), 0u);
        // seen is kept across runs, so the total to wait for is 2 after the first run and 4 after
        // the second. The frame numbers start again at 0.
        sink.seen.await_count(2 * (run + 1));
        sink.stop(true);
        EXPECT_EQ(queued(sink.queue), 0u);
    }
    EXPECT_EQ(sink.seen.get(), (std::vector<uint64_t>{0, 1, 0, 1}));
}

TEST(PipelineElement, StartClearsFinishedAndTheMonitorIsReset) {
    RecordingSink sink;
    sink.monitor.record_sample(5, 1.0);
    sink.finished = true;
    sink.start();
    EXPECT_FALSE(sink.finished.load());
    sink.stop(false);
    EXPECT_EQ(sink.monitor.count(), 0u);
    // The end marker used to wake the worker must not stay behind, or the next run would end on it
    // at once.
    EXPECT_EQ(queued(sink.queue), 0u);
}

TEST(DummyElements, SinkCountsEveryFrameAndSourceSendsNothing) {
    DummyImageSink sink(true);
    EXPECT_EQ(sink.name(), "DummyImageSink");
    CountingSource source(25);
    source.next = &sink.queue;
    sink.start();
    source.start();
    ASSERT_TRUE(source.wait_for_finish(-1));
    source.stop(true);
    // A finished source has only sent its frames; the last few may still be in the queue, so the
    // sink's own count is awaited.
    while (sink.monitor.count() < 25) {
        std::this_thread::yield();
    }
    EXPECT_EQ(sink.monitor.count(), 25u);
    EXPECT_EQ(queued(sink.queue), 0u);
    sink.stop(true);
    EXPECT_EQ(sink.monitor.count(), 0u);

    DummyImageSource nothing;
    EXPECT_EQ(nothing.name(), "DummyImageSource");
    RecordingSink after_nothing;
    nothing.next = &after_nothing.queue;
    nothing.start();
    nothing.stop(true);
    EXPECT_EQ(queued(after_nothing.queue), 0u);
}

TEST(DummyElements, DisabledSinkLetsItsQueueFillAndProducersWait) {
    DummyImageSink sink(false);
    CountingSource source(10);
    source.next = &sink.queue;
    sink.start();
    source.start();
    while (source.sent.load() < 4) {
        std::this_thread::yield();
    }
    // sent counts a frame before its send has returned: three are in the queue and the fourth is
    // waiting, which gives 4.
    EXPECT_EQ(queued(sink.queue), 3u);
    EXPECT_FALSE(source.wait_for_finish(0.05));
    EXPECT_EQ(source.sent.load(), 4u) << "the fourth frame waits in send";
    // A stop without draining releases the waiting producer instead of hanging.
    source.stop(false);
    sink.stop(false);
    EXPECT_EQ(sink.monitor.count(), 0u);
    EXPECT_EQ(queued(sink.queue), 0u);
}

TEST(PipelineElement, DestroyedWhileRunningLogsAndStops) {
    CaptureLog log;
    std::weak_ptr<OpticalFlowImage> frame_watch;
    {
        FrameQueue downstream;  // outlives the processor
        RecordingProcessor processor;
        processor.next = &downstream;
        auto frame = make_frame(7);
        frame_watch = frame;
        // Written without the lock, which is fine only because the worker has not started yet.
        processor.queue.frames.push_back(std::move(frame));
        processor.start();
        processor.seen.await_count(1);
    }
    {
        RecordingSink sink;  // outlives the source
        CountingSource source(1);
        source.next = &sink.queue;
        source.start();
        sink.start();
        source.wait_for_finish(-1);
    }
    EXPECT_TRUE(frame_watch.expired());
    // One line each for the processor, the source and the sink. The source logs as well although
    // its run has finished, because what counts is that stop was not called.
    EXPECT_EQ(log.text(),
              "background runner destructed without first stopping\n"
              "background runner destructed without first stopping\n"
              "background runner destructed without first stopping\n");
}

namespace {

// A source that does not stop itself in its destructor and whose thread has ended: the
// base joins it. (A thread still inside run while a base destructor runs would race with
// the destruction, which is why concrete elements call stop_on_destroy themselves.)
class CarelessSource : public ImageSource {
public:
    std::string name() const override { return "CarelessSource"; }
    void run() override { entered = true; }
    std::atomic<bool> entered{false};
};

}  // namespace

TEST(PipelineElement, DestroyedWhileRunningWithoutItsOwnStopStillJoinsTheThread) {
    CaptureLog log;
    {
        CarelessSource source;
        source.start();
        while (!source.entered.load()) {
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(log.text(), "background runner destructed without first stopping\n");
}

namespace {

class ThrowingSource : public ImageSource {
public:
    std::string name() const override { return "ThrowingSource"; }
    void run() override { throw std::runtime_error("cannot read frame 12"); }
};

class ThrowingProcessor : public ImageProcessor {
public:
    std::string name() const override { return "CudaPreEngine"; }
    uint64_t process(const std::shared_ptr<OpticalFlowImage>&) override {
        throw std::invalid_argument("only 8 bit images supported for now");
    }
};

class ThrowingNonStandard : public ImageSink {
public:
    std::string name() const override { return "OddSink"; }
    void run() override { throw 42; }
};

}  // namespace

TEST(PipelineElementDeathTest, ExceptionInTheThreadIsFatalWithTheElementName) {
    // In this style the child process runs the test binary anew instead of continuing from a fork,
    // which suits statements that start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The join keeps the child inside the statement until the worker aborts; otherwise the
    // source's destructor would start first.
    EXPECT_EXIT(
        {
            ThrowingSource source;
            source.start();
            source.thread.join();
        },
        testing::KilledBySignal(SIGABRT),
        "fatal error: Error in pipeline element ThrowingSource: cannot read frame 12\n");
    // The frame is queued before the start, so the worker reaches process, and with it the
    // exception, without a producer.
    EXPECT_EXIT(
        {
            ThrowingProcessor processor;
            FrameQueue downstream;
            processor.next = &downstream;
            processor.queue.frames.push_back(make_frame(1));
            processor.start();
            processor.thread.join();
        },
        testing::KilledBySignal(SIGABRT),
        "fatal error: Error in pipeline element CudaPreEngine: only 8 bit images supported for now\n");
    // An int carries no message, so the text falls back to unknown exception.
    EXPECT_EXIT(
        {
            ThrowingNonStandard sink;
            sink.start();
            sink.thread.join();
        },
        testing::KilledBySignal(SIGABRT),
        "fatal error: Error in pipeline element OddSink: unknown exception\n");
}

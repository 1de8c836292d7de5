/*
 * Runs real Pipeline threads with test elements and checks how run() links the elements and starts
 * them, and how stop() ends them with or without draining. Each element's next pointer leads to
 * the queue of the element after it. The recording elements keep the numbers of the frames they
 * saw, so loss and reordering show up once the threads have ended. A gate or a disabled sink holds
 * the chain at a known point, and the captured log tells which steps were reached.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "CaptureLog.h"
#include "DummyImageSink.h"
#include "Pipeline.h"
#include "TestElements.h"

namespace {

// Turns the std::invalid_argument of a refused run() into its text. A plain std::logic_error
// passes through, and after "<accepted>" the pipeline is left running.
std::string refusal_of(Pipeline& pipeline) {
    try {
        pipeline.run();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "<accepted>";
}

// source -> one recording processor -> recording sink
struct Chain {
    // The processor keeps using the gate from its thread, so a gate must be declared before the
    // Chain and outlive it.
    explicit Chain(uint64_t frames, Gate* gate = nullptr)
        : source(std::make_shared<CountingSource>(frames)),
          processor(std::make_shared<RecordingProcessor>("P", gate)),
          sink(std::make_shared<RecordingSink>()) {
        pipeline.source = source;
        pipeline.processors = {processor};
        pipeline.sink = sink;
    }
    // Runs before the members are destroyed, also when a failed ASSERT leaves the test early.
    ~Chain() { stop_from_source(pipeline); }
    std::shared_ptr<CountingSource> source;
    std::shared_ptr<RecordingProcessor> processor;
    std::shared_ptr<RecordingSink> sink;
    // Declared last, so it is destroyed first, while the pointers above still hold the elements.
    // The tests also unpack the members in this order.
    Pipeline pipeline;
};

}  // namespace

TEST(Pipeline, RefusesAnIncompleteChainBeforeTouchingIt) {
    // With both ends absent, the source is the one named.
    struct Row {
        bool source, sink;
        const char* refusal;
    } rows[] = {
        {false, false, "missing source"},
        {false, true, "missing source"},
        {true, false, "missing sink"},
    };
    for (const Row& row : rows) {
        Pipeline pipeline;
        auto source = std::make_shared<CountingSource>(1);
        auto processor = std::make_shared<RecordingProcessor>();
        auto sink = std::make_shared<RecordingSink>();
        if (row.source) pipeline.source = source;
        if (row.sink) pipeline.sink = sink;
        pipeline.processors.push_back(processor);
        CaptureLog log;
        EXPECT_EQ(refusal_of(pipeline), row.refusal);
        // Empty, because the refusal comes before the "run pipeline" line is written.
        EXPECT_EQ(log.text(), "");
        EXPECT_FALSE(pipeline.running);
        EXPECT_EQ(source->next, nullptr);
        EXPECT_EQ(processor->next, nullptr);
        EXPECT_FALSE(source->running.load() || processor->running.load() || sink->running.load());
    }
}

TEST(Pipeline, SourceThroughTwoProcessorsToACountingSinkKeepsEveryFrameInOrder) {
    const uint64_t frames = 200;
    Pipeline pipeline;
    auto source = std::make_shared<CountingSource>(frames);
    auto first = std::make_shared<RecordingProcessor>("A");
    auto second = std::make_shared<RecordingProcessor>("B");
    auto sink = std::make_shared<RecordingSink>();
    pipeline.source = source;
    pipeline.processors = {first, second};
    pipeline.sink = sink;
    // Declared after the elements so that its destructor runs while they still exist.
    StopChainAtExit at_exit(pipeline);

    CaptureLog log;
    pipeline.run();
    EXPECT_TRUE(pipeline.running);
    EXPECT_EQ(source->next, &first->queue);
    EXPECT_EQ(first->next, &second->queue);
    EXPECT_EQ(second->next, &sink->queue);
    // Stopping earlier could cut the source short of its 200 frames. After this, the draining stop
    // has only queued frames left to carry through.
    ASSERT_TRUE(source->wait_for_finish(-1));
    pipeline.stop(true);
    EXPECT_FALSE(pipeline.running);
    EXPECT_EQ(log.text(), "run pipeline\nstop pipeline\n");

    std::vector<uint64_t> expected(frames);
    for (uint64_t i = 0; i < frames; ++i) expected[i] = i;
    EXPECT_EQ(first->seen.get(), expected);
    EXPECT_EQ(second->seen.get(), expected);
    EXPECT_EQ(sink->seen.get(), expected);
    // Every frame went through both processors, in that order, and nothing else.
    EXPECT_EQ(sink->marks, std::vector<uint64_t>(frames, 11));
    for (auto* element : std::initializer_list<PipelineElement*>{source.get(), first.get(), second.get(), sink.get()}) {
        EXPECT_FALSE(element->running.load());
        // Not joinable means that stop() has joined the threads and not merely asked them to end.
        EXPECT_FALSE(element->thread.joinable());
    }
}

TEST(Pipeline, WithoutProcessorsTheSourceFeedsTheSink) {
    Pipeline pipeline;
    auto source = std::make_shared<CountingSource>(10);
    auto sink = std::make_shared<DummyImageSink>(true);
    pipeline.source = source;
    pipeline.sink = sink;
    StopChainAtExit at_exit(pipeline);
    CaptureLog log;
    pipeline.run();
    EXPECT_EQ(source->next, &sink->queue);
    ASSERT_TRUE(source->wait_for_finish(-1));
    // The source being finished says only that it handed its frames over; the sink may still have
    // some in its queue.
    while (sink->monitor.count() < 10) {
        std::this_thread::yield();
    }
    EXPECT_EQ(sink->monitor.count(), 10u);
    pipeline.stop(true);
}

TEST(Pipeline, SecondRunIsRefusedAndLeavesTheChainRunning) {
    Chain chain(3);
    // Binds references to the members by position, not by name, so the order must follow the
    // declarations in Chain.
    auto& [source, processor, sink, pipeline] = chain;
    CaptureLog log;
    pipeline.run();
    // Unchanged thread ids after the refused run() prove that no element was restarted.
    const auto processor_thread = processor->thread.get_id();
    const auto sink_thread = sink->thread.get_id();
    // Even with a part missing, the first refusal is the running chain.
    pipeline.sink.reset();
    EXPECT_EQ(refusal_of(pipeline), "start when already running");
    // Put back so that stop() reaches the sink again. Its thread ran on meanwhile, kept alive by
    // the pointer in chain.
    pipeline.sink = sink;
    EXPECT_TRUE(pipeline.running);
    EXPECT_TRUE(processor->running.load());
    EXPECT_EQ(processor->thread.get_id(), processor_thread);
    EXPECT_EQ(sink->thread.get_id(), sink_thread);
    ASSERT_TRUE(source->wait_for_finish(-1));
    pipeline.stop(true);
    EXPECT_EQ(sink->seen.get(), (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_EQ(processor->thread_starts.load(), 1);
    EXPECT_EQ(log.text(), "run pipeline\nstop pipeline\n");
}

TEST(Pipeline, StopWhileIdleDoesNothing) {
    Pipeline pipeline;
    auto sink = std::make_shared<RecordingSink>();
    pipeline.sink = sink;
    CaptureLog log;
    pipeline.stop(false);
    pipeline.stop(true);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(sink->wakes.load(), 0);
}

TEST(Pipeline, StopWithoutDrainDropsQueuedFramesAndCanRunAgain) {
    Gate gate;
    // Far more frames than the queues hold, so the source cannot have finished when stop()
    // arrives.
    Chain chain(1000, &gate);
    auto& [source, processor, sink, pipeline] = chain;
    CaptureLog log;
    pipeline.run();
    gate.await_waiting(1);  // the processor holds frame 0; the source fills its queue and waits
    // stop(false) has to wait for the processor, which is stuck at the gate. Opening the gate only
    // after running has become false makes the processor find the stop when it gets free, so it
    // takes no second frame. Opening it earlier would let more frames through.
    std::thread opener([&] {
        while (processor->running.load()) {
            std::this_thread::yield();
        }
        gate.open();
    });
    pipeline.stop(false);
    opener.join();
    EXPECT_LT(source->sent.load(), 1000u);
    EXPECT_EQ(processor->seen.get(), (std::vector<uint64_t>{0}));
    // Frame 0 was already in the processor's hand and may or may not have been passed on.
    EXPECT_LE(sink->seen.get().size(), 1u);

    // Run again: the chain is relinked and every element starts from empty queues.
    auto second_source = std::make_shared<CountingSource>(5);
    auto counting = std::make_shared<DummyImageSink>(true);
    pipeline.source = second_source;
    pipeline.processors.clear();
    pipeline.sink = counting;
    pipeline.run();
    ASSERT_TRUE(second_source->wait_for_finish(-1));
    // Waits for the sink itself, as its queue may not be empty when the source has finished.
    while (counting->monitor.count() < 5) {
        std::this_thread::yield();
    }
    pipeline.stop(true);
    EXPECT_EQ(log.text(), "run pipeline\nstop pipeline\nrun pipeline\nstop pipeline\n");
}

TEST(Pipeline, DisabledSinkStopsTheChainButAStopWithoutDrainEndsIt) {
    Pipeline pipeline;
    auto source = std::make_shared<CountingSource>(100);
    auto processor = std::make_shared<RecordingProcessor>();
    auto sink = std::make_shared<DummyImageSink>(false);
    pipeline.source = source;
    pipeline.processors = {processor};
    pipeline.sink = sink;
    StopChainAtExit at_exit(pipeline);
    CaptureLog log;
    pipeline.run();
    // 3 in the sink's queue, 1 in the processor's hand, 3 in its queue, 1 in the source's send.
    while (source->sent.load() < 8) {
        std::this_thread::yield();
    }
    // Gives the chain another 50 ms in which a ninth frame would show. The source has 92 of its
    // 100 frames left and cannot finish.
    EXPECT_FALSE(source->wait_for_finish(0.05));
    EXPECT_EQ(source->sent.load(), 8u);
    // The sink takes no frames, so its queue would not empty by itself for a draining stop.
    pipeline.stop(false);
    EXPECT_FALSE(pipeline.running);
}

TEST(Pipeline, AnElementThatCannotStartStopsTheOnesAlreadyStarted) {
    Chain chain(1000);
    auto& [source, processor, sink, pipeline] = chain;
    // The sink still runs from elsewhere, so its start is refused.
    sink->start();
    CaptureLog log;
    // Also accepts classes derived from std::logic_error, std::invalid_argument among them.
    EXPECT_THROW(pipeline.run(), std::logic_error);
    EXPECT_FALSE(pipeline.running);
    EXPECT_FALSE(source->running.load());
    EXPECT_FALSE(processor->running.load());
    EXPECT_FALSE(processor->thread.joinable());
    // The failed run() did not start the sink, so it must not end it either. The pipeline is not
    // running now, which is why the test stops the sink directly.
    EXPECT_TRUE(sink->running.load());
    sink->stop(false);
    // The line is written before the elements are started. Undoing the partial start adds no "stop
    // pipeline".
    EXPECT_EQ(log.text(), "run pipeline\n");
}

/*
 * Links the elements by pointing each producer at the queue of its successor, then starts and
 * stops them from source to sink. With no processors the source feeds the sink's queue directly.
 */
#include "Pipeline.h"

#include <stdexcept>

#include "Log.h"

void Pipeline::run() {
    if (running) {
        throw std::invalid_argument("start when already running");
    }
    if (!source) {
        throw std::invalid_argument("missing source");
    }
    if (!sink) {
        throw std::invalid_argument("missing sink");
    }
    running = true;

    // Linking comes before any start, so no thread runs with an unset next.
    ImageSource* producer = source.get();
    for (const auto& processor : processors) {
        producer->next = &processor->queue;
        producer = processor.get();
    }
    producer->next = &sink->queue;

    LogLine() << "run pipeline";
    std::vector<PipelineElement*> started;
    try {
        source->start();
        started.push_back(source.get());
        for (const auto& processor : processors) {
            processor->start();
            started.push_back(processor.get());
        }
        // Not added to the list: nothing after it can fail.
        sink->start();
    } catch (...) {
        // An element that cannot start (a thread that cannot be created, an element still
        // running elsewhere) must not leave the rest of the chain running unowned.
        for (PipelineElement* element : started) {
            element->stop(false);
        }
        running = false;
        throw;
    }
}

void Pipeline::stop(bool drain) {
    if (!running) {
        return;
    }
    LogLine() << "stop pipeline";
    // Each stop joins its thread before the next begins, so when draining, a stage's last frames
    // are already queued downstream.
    source->stop(drain);
    for (const auto& processor : processors) {
        processor->stop(drain);
    }
    sink->stop(drain);
    running = false;
}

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

    ImageSource* producer = source.get();
    for (const auto& processor : processors) {
        producer->next = &processor->queue;
        producer = processor.get();
    }
    producer->next = &sink->queue;

    LogLine() << "run pipeline";
    source->start();
    for (const auto& processor : processors) {
        processor->start();
    }
    sink->start();
}

void Pipeline::stop(bool drain) {
    if (!running) {
        return;
    }
    LogLine() << "stop pipeline";
    source->stop(drain);
    for (const auto& processor : processors) {
        processor->stop(drain);
    }
    sink->stop(drain);
    running = false;
}

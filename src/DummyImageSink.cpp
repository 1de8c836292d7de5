/*
 * Pops frames and records each as a sample of zero pixels, until running clears or pop returns
 * null.
 */
#include "DummyImageSink.h"

DummyImageSink::DummyImageSink(bool enabled) : enabled(enabled) {}

DummyImageSink::~DummyImageSink() {
    stop_on_destroy();
}

void DummyImageSink::run() {
    if (!enabled) {
        return;
    }
    while (running.load()) {
        auto frame = pop();
        if (!frame) {
            break;
        }
        monitor.record_sample(0, 0.0);
    }
}

std::string DummyImageSink::name() const {
    return "DummyImageSink";
}

#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "OpticalFlowImage.h"

// The bounded input queue of a sink. Producers (ImageSource::send/try_send) and the
// consumer (ImageSink::pop) work on it under its mutex; an empty pointer marks the end of
// the stream.
struct FrameQueue {
    std::deque<std::shared_ptr<OpticalFlowImage>> frames;  // oldest first
    uint64_t capacity = 3;
    std::mutex mutex;
    std::condition_variable not_empty;  // signalled after a push
    std::condition_variable not_full;   // signalled after a pop and after emptying
};

#pragma once

#include <memory>

#include "FrameQueue.h"
#include "OpticalFlowImage.h"
#include "PipelineElement.h"

// An element that consumes frames from its own bounded input queue.
class ImageSink : public virtual PipelineElement {
public:
    FrameQueue queue;

    ~ImageSink() override;
    // Appends an end marker, ignoring the capacity, so a thread waiting in pop wakes.
    void wake_worker() override;
    // Resets the monitor and releases every queued frame.
    void after_stop() override;

    // The oldest queued pointer (an empty one is the end marker); waits while the queue is
    // empty.
    std::shared_ptr<OpticalFlowImage> pop();
};

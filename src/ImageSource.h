#pragma once

#include <memory>

#include "FrameQueue.h"
#include "OpticalFlowImage.h"
#include "PipelineElement.h"

// An element that produces frames into the queue of the element downstream.
class ImageSource : public virtual PipelineElement {
public:
    FrameQueue* next = nullptr;  // set by the pipeline when it links the chain

    ~ImageSource() override = default;

    // Waits while the next queue is full, then queues the frame. While the element is being
    // stopped without draining, the wait gives up and the frame is dropped.
    void send(std::shared_ptr<OpticalFlowImage> frame);
    // Queues the frame unless the next queue is full; on false the frame stays with the
    // caller.
    bool try_send(std::shared_ptr<OpticalFlowImage>& frame);
    bool try_send(std::shared_ptr<OpticalFlowImage>&& frame);
};

#include "ImageSource.h"

#include <stdexcept>
#include <utility>

namespace {

FrameQueue& linked(FrameQueue* next) {
    if (next == nullptr) {
        throw std::logic_error("image source is not linked to a next element");
    }
    return *next;
}

}  // namespace

void ImageSource::send(std::shared_ptr<OpticalFlowImage> frame) {
    FrameQueue& queue = linked(next);
    {
        std::unique_lock lock(queue.mutex);
        // A stop without draining sets discarding and wakes this wait, so a producer whose
        // consumer no longer pops is not left waiting forever.
        queue.not_full.wait(lock, [&] { return queue.frames.size() < queue.capacity || discarding.load(); });
        if (queue.frames.size() >= queue.capacity) {
            return;  // stopping: the frame is dropped like every other frame in flight
        }
        queue.frames.push_back(std::move(frame));
    }
    queue.not_empty.notify_one();
}

bool ImageSource::try_send(std::shared_ptr<OpticalFlowImage>& frame) {
    FrameQueue& queue = linked(next);
    {
        std::lock_guard lock(queue.mutex);
        if (queue.frames.size() >= queue.capacity) {
            return false;
        }
        queue.frames.push_back(std::move(frame));
    }
    queue.not_empty.notify_one();
    return true;
}

bool ImageSource::try_send(std::shared_ptr<OpticalFlowImage>&& frame) {
    return try_send(frame);
}

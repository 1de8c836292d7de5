#include "ImageSink.h"

#include <utility>

#include "Log.h"

ImageSink::~ImageSink() {
    // Last resort for a concrete sink that did not stop itself: the queue still exists
    // here, so a thread waiting in pop can be woken and joined.
    stop_on_destroy();
}

void ImageSink::wake_worker() {
    {
        std::lock_guard lock(queue.mutex);
        queue.frames.push_back(nullptr);
    }
    queue.not_empty.notify_one();
}

void ImageSink::after_stop() {
    PipelineElement::after_stop();
    {
        std::lock_guard lock(queue.mutex);
        // Released under the lock; the frames' destructors may return engine buffers to
        // their pools, which takes no queue lock.
        std::deque<std::shared_ptr<OpticalFlowImage>>().swap(queue.frames);
    }
    queue.not_full.notify_one();
}

std::shared_ptr<OpticalFlowImage> ImageSink::pop() {
    std::shared_ptr<OpticalFlowImage> frame;
    {
        std::unique_lock lock(queue.mutex);
        queue.not_empty.wait(lock, [&] { return !queue.frames.empty(); });
        frame = std::move(queue.frames.front());
        queue.frames.pop_front();
    }
    queue.not_full.notify_one();
    return frame;
}

/*
 * Hands frames from a producer to writer threads through a bounded FIFO; one mutex guards both the
 * deque and the count of serving writers, so the wait conditions see them consistently.
 */
#include "cuda_proc/SaverWriteQueue.h"

#include <utility>

SaverWriteQueue::SaverWriteQueue(size_t capacity) : capacity(capacity) {}

void SaverWriteQueue::push(std::shared_ptr<OpticalFlowImage> frame) {
    {
        std::unique_lock lock(mutex);
        // With capacity 4, a fifth push waits until a pop leaves 3 entries; once serving is 0 it
        // appends whatever the length.
        space_available.wait(lock, [this] { return frames.size() < capacity || serving == 0; });
        frames.push_back(std::move(frame));
    }
    work_available.notify_one();
}

std::shared_ptr<OpticalFlowImage> SaverWriteQueue::pop() {
    std::shared_ptr<OpticalFlowImage> frame;
    {
        std::unique_lock lock(mutex);
        work_available.wait(lock, [this] { return !frames.empty(); });
        frame = std::move(frames.front());
        frames.pop_front();
    }
    space_available.notify_one();
    return frame;
}

void SaverWriteQueue::writer_joined() {
    std::lock_guard lock(mutex);
    ++serving;
}

void SaverWriteQueue::writer_left() {
    {
        std::lock_guard lock(mutex);
        --serving;
    }
    // A producer waiting for space may now be waiting for nobody.
    space_available.notify_all();
}

size_t SaverWriteQueue::writers_serving() {
    std::lock_guard lock(mutex);
    return serving;
}

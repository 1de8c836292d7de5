#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "OpticalFlowImage.h"

// Frames waiting for the saver's writer threads, oldest first; an empty pointer tells one
// writer to stop. The element waits on space_available, the writers on work_available, and
// each push or pop notifies one waiter of the other side.
class SaverWriteQueue {
public:
    std::deque<std::shared_ptr<OpticalFlowImage>> frames;
    std::mutex mutex;
    std::condition_variable work_available;
    std::condition_variable space_available;
    const size_t capacity;

    explicit SaverWriteQueue(size_t capacity);

    // Waits while capacity or more entries are queued, then appends. A queue that no writer
    // serves any more takes the entry without waiting, so a producer never waits for space
    // that nobody will make.
    void push(std::shared_ptr<OpticalFlowImage> frame);
    // Waits while the queue is empty, then takes the front entry.
    std::shared_ptr<OpticalFlowImage> pop();

    // Writers register before their thread starts and leave when their loop ends.
    void writer_joined();
    void writer_left();
    size_t writers_serving();

private:
    size_t serving = 0;
};

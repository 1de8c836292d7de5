#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ImageFormat.h"
#include "ImageSink.h"
#include "Pipeline.h"

// A sink that keeps what it received: frame numbers, image formats and the pixels of the
// first frame. With a delay it is a slow consumer, so that its queue fills up.
class CollectingSink : public ImageSink {
public:
    struct Received {
        uint64_t frame_number;
        ImageFormat format;
        bool pinned;
    };

    explicit CollectingSink(std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    ~CollectingSink() override;
    void run() override;
    std::string name() const override;

    std::vector<Received> received();
    std::vector<uint64_t> frame_numbers();
    std::vector<uint8_t> first_pixels();
    // Waits until at least n frames have arrived or the time has passed; returns whether
    // they did.
    bool wait_for(size_t n, std::chrono::milliseconds limit);

private:
    std::chrono::milliseconds delay;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Received> frames;
    std::vector<uint8_t> first;
};

// A pipeline of the source straight into a collecting sink.
struct CameraRun {
    std::shared_ptr<ImageSource> source;
    std::shared_ptr<CollectingSink> sink;
    Pipeline pipeline;

    CameraRun(std::shared_ptr<ImageSource> source, std::chrono::milliseconds sink_delay = std::chrono::milliseconds(0));
    ~CameraRun();
    void start();
    // Stops without draining, as the window does; returns how long the stop took.
    std::chrono::milliseconds stop();
};

// Runs the source into a collecting sink for a while and stops it again, capturing what
// was logged meanwhile.
struct BriefRun {
    std::string log;
    std::vector<uint64_t> frame_numbers;
};
BriefRun run_briefly(std::shared_ptr<ImageSource> source, std::chrono::milliseconds how_long);

// Frame numbers must rise strictly; returns how many numbers were skipped in all.
uint64_t count_gaps(const std::vector<uint64_t>& numbers);

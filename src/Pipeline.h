#pragma once

#include <memory>
#include <vector>

#include "ImageProcessor.h"
#include "ImageSink.h"
#include "ImageSource.h"

// One source, processors in list order, one sink. Set the three parts while the pipeline
// is idle; run() links the queues and starts the elements from source to sink.
class Pipeline {
public:
    bool running = false;
    std::shared_ptr<ImageSource> source;
    std::vector<std::shared_ptr<ImageProcessor>> processors;
    std::shared_ptr<ImageSink> sink;

    // Throws std::invalid_argument: "start when already running", "missing source",
    // "missing sink" (checked in that order, before anything changes). When an element fails
    // to start, the ones already started are stopped again and the error propagates.
    void run();
    // Stops every element, from source to sink, with the drain flag; idle: nothing.
    void stop(bool drain);
};

#pragma once

#include <cstdint>
#include <memory>

#include "ImageSink.h"
#include "ImageSource.h"
#include "OpticalFlowImage.h"

// Both a sink and a source: pops a frame, processes it in place and hands it on.
class ImageProcessor : public ImageSource, public ImageSink {
public:
    ~ImageProcessor() override = default;
    // on_thread_start; then while running: pop (the end marker leaves the loop), monitor
    // start, process, monitor stop with its amount, push_output; then on_thread_exit.
    void run() override;
    virtual void on_thread_start();
    // Processes the frame in place; returns the amount of work for the monitor.
    virtual uint64_t process(const std::shared_ptr<OpticalFlowImage>& frame) = 0;
    // Hands the frame downstream; by default the blocking send.
    virtual void push_output(std::shared_ptr<OpticalFlowImage> frame);
    virtual void on_thread_exit();
};

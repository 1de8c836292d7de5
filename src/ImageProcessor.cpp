/*
 * Runs a processing stage's worker loop, passing each frame from pop through process to
 * push_output.
 */
#include "ImageProcessor.h"

#include <utility>

void ImageProcessor::run() {
    on_thread_start();
    while (running.load()) {
        std::shared_ptr<OpticalFlowImage> frame = pop();
        if (!frame) {
            break;
        }
        monitor.start();
        uint64_t amount = process(frame);
        // Stopped before push_output, so waiting for room downstream is not measured.
        monitor.stop(amount);
        push_output(std::move(frame));
    }
    on_thread_exit();
}

void ImageProcessor::on_thread_start() {}

void ImageProcessor::on_thread_exit() {}

void ImageProcessor::push_output(std::shared_ptr<OpticalFlowImage> frame) {
    send(std::move(frame));
}

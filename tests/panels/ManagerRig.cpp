/*
 * Sets up a PipelineManager on two CUDA streams with a counting sink, and polls that sink for
 * progress. The context is made current before the streams are created in it.
 */
#include "ManagerRig.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "TestContext.h"

ManagerRig::ManagerRig() {
    CUcontext context = make_test_context_current();
    if (cudaStreamCreate(&input) != cudaSuccess || cudaStreamCreate(&output) != cudaSuccess) {
        throw std::runtime_error("cannot create the test's streams");
    }
    manager = std::make_shared<PipelineManager>(context, input, output);
    sink = std::make_shared<DummyImageSink>(true);
    manager->pipeline->sink = sink;
}

ManagerRig::~ManagerRig() {
    // The pipeline stops before anything is released, and the manager goes before the streams it
    // was given.
    manager->pipeline->stop(false);
    manager.reset();
    sink.reset();
    cudaStreamDestroy(input);
    cudaStreamDestroy(output);
}

bool ManagerRig::wait_for_frames(uint64_t n, double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The count is looked at before the deadline, so frames already there give true even with
    // seconds at 0.
    while (sink->monitor.count() < n) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

#pragma once

#include <cuda_runtime.h>

#include <memory>

#include "DummyImageSink.h"
#include "PipelineManager.h"

// A pipeline manager on the test's CUDA context with its two streams, its pipeline's sink a
// counting DummyImageSink (the window's renderer needs OpenGL; the panels only start and stop
// whatever sink the pipeline has).
class ManagerRig {
public:
    ManagerRig();
    ~ManagerRig();
    ManagerRig(const ManagerRig&) = delete;
    ManagerRig& operator=(const ManagerRig&) = delete;

    // Waits until the sink has counted at least n frames; false when that took too long. The
    // limit only guards against a hang: under the thread sanitizer on a busy machine the first
    // frames of a chain take well over ten seconds.
    bool wait_for_frames(uint64_t n, double seconds = 120.0) const;

    cudaStream_t input = nullptr;
    cudaStream_t output = nullptr;
    std::shared_ptr<PipelineManager> manager;
    std::shared_ptr<DummyImageSink> sink;
};

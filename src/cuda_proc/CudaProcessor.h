#pragma once

#include <cuda_runtime.h>

#include <cstdint>
#include <memory>
#include <string>

#include "OpticalFlowImage.h"
#include "cuda_proc/CudaPerformanceMonitor.h"

// One GPU step inside an engine. A step works on the streams of the images it reads;
// the stream given to run_timed only times it.
class CudaProcessor {
public:
    CudaPerformanceMonitor monitor{5, 1000};

    virtual ~CudaProcessor() = default;
    // previous may be empty. Returns the amount of work (usually a pixel count).
    virtual uint64_t process(const std::shared_ptr<OpticalFlowImage>& previous,
                             const std::shared_ptr<OpticalFlowImage>& frame) = 0;
    virtual std::string name() const = 0;

    // process() between monitor.start(stream) and monitor.stop(amount, stream); the engine
    // calls monitor.sync() once the stream is synchronised.
    void run_timed(const std::shared_ptr<OpticalFlowImage>& previous, const std::shared_ptr<OpticalFlowImage>& frame,
                   cudaStream_t stream);
};

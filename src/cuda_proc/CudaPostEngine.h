#pragma once

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ImageProcessor.h"
#include "OpticalFlowImage.h"
#include "PerformanceMonitor.h"
#include "cuda_proc/CudaProcessor.h"

// The pipeline element after pre-processing: runs the post-processing steps on each frame on
// the output stream, times the accelerator, and gives a frame without flow the vector fields
// of the frame before it.
class CudaPostEngine : public ImageProcessor {
public:
    CUcontext cuContext;
    cudaStream_t out_stream;
    // Filled by the pipeline manager before the element starts; not changed while it runs.
    std::vector<std::shared_ptr<CudaProcessor>> steps;
    std::shared_ptr<OpticalFlowImage> previous_frame;
    // One sample per frame with flow: the accelerator's time and the flow input's pixel count.
    PerformanceMonitor nvofa_monitor{std::chrono::seconds(5), 1000};

    CudaPostEngine(CUcontext cuContext, cudaStream_t out_stream);
    ~CudaPostEngine() override;

    uint64_t process(const std::shared_ptr<OpticalFlowImage>& frame) override;
    void on_thread_exit() override;
    std::string name() const override { return "CudaPostEngine"; }
};

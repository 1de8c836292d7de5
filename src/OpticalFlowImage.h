#pragma once

#include <cuda_runtime.h>

#include <cstdint>
#include <memory>

#include "CPUImageOwned.h"
#include "CudaImageOwned.h"
#include "VecEngineBuffer.h"

// The frame that travels through the pipeline. A source creates it with frame_number,
// file_index and host_image; each stage fills its own fields in place.
class OpticalFlowImage {
public:
    uint64_t frame_number = 0;
    uint64_t file_index = 0;  // folder source only: index into the file listing
    std::shared_ptr<CPUImageOwned> host_image;
    std::shared_ptr<CudaImageOwned> raw_image;        // upload of host_image
    std::shared_ptr<CudaImageOwned> processed_image;  // replaced by each pre-processing step
    std::shared_ptr<VecEngineBuffer> flow_input;      // optical-flow engine input buffer
    std::shared_ptr<VecEngineBuffer> raw_vecs;        // S16x2 accelerator output, empty without flow
    bool stacked = false;  // flow_input held the current and previous images one above the other
    cudaEvent_t execute_start_evt = nullptr;
    cudaEvent_t execute_end_evt = nullptr;
    std::shared_ptr<CudaImageOwned> processed_vecs;     // F16x2, correlation-window grid
    std::shared_ptr<CudaImageOwned> filtered_vecs;      // F16x2 forward field after the consistency check
    std::shared_ptr<CudaImageOwned> valid_mask;         // U8, one value per vector
    std::shared_ptr<CudaImageOwned> deformed_previous;  // U8
    std::shared_ptr<CudaImageOwned> deformed_current;   // U8
    bool vecs_reused = false;  // no flow: the vector fields are the previous frame's

    OpticalFlowImage() = default;
    OpticalFlowImage(const OpticalFlowImage&) = delete;
    OpticalFlowImage& operator=(const OpticalFlowImage&) = delete;
    // Destroys the events that were created; engine buffers return to their pools as the
    // shared pointers are released.
    ~OpticalFlowImage();
};

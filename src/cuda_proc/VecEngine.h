#pragma once

#include <cstdint>
#include <memory>

#include <cuda.h>

#include "OpticalFlowImage.h"
#include "VecEngineBuffer.h"

// An optical-flow engine: sized once per run, hands out pooled input and output
// buffers and computes the flow of a pair of frames into the frame's output buffer.
class VecEngine {
public:
    virtual ~VecEngine() = default;

    virtual void initialize(CUcontext context, uint32_t width, uint32_t height, CUstream input,
                            CUstream output) = 0;
    virtual std::shared_ptr<VecEngineBuffer> acquire_input_buffer() = 0;
    virtual std::shared_ptr<VecEngineBuffer> acquire_output_buffer() = 0;
    // previous->flow_input is the input frame, frame->flow_input the reference frame,
    // frame->raw_vecs receives the vectors.
    virtual void compute_flow(const std::shared_ptr<OpticalFlowImage>& previous,
                              const std::shared_ptr<OpticalFlowImage>& frame) = 0;

    // Side of one output cell in pixels. A stacked input places its second image at a
    // row that is a multiple of this, so each half of the output starts on a whole row
    // of cells.
    virtual uint32_t grid_size() const { return 1; }
};

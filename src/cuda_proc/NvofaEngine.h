#pragma once

#include <cstdint>
#include <memory>

#include "NvofaState.h"
#include "VecEngine.h"

// The optical-flow engine on the hardware accelerator (NVOFA), with self-growing pools of
// input and output buffers. Created once and re-initialised for every run and image size.
class NvofaEngine : public VecEngine {
public:
    NvofaEngine() = default;
    ~NvofaEngine() override;

    void initialize(CUcontext context, uint32_t width, uint32_t height, CUstream input,
                    CUstream output) override;
    std::shared_ptr<VecEngineBuffer> acquire_input_buffer() override;
    std::shared_ptr<VecEngineBuffer> acquire_output_buffer() override;
    void compute_flow(const std::shared_ptr<OpticalFlowImage>& previous,
                      const std::shared_ptr<OpticalFlowImage>& frame) override;
    uint32_t grid_size() const override { return block_size; }

    std::unique_ptr<NvofaState> state;
    // Output grid size of the accelerator: 1, 2 or 4.
    uint32_t block_size = 4;

private:
    void grow(uint32_t count);
    // Finishes the accelerator's queued work, then destroys the state.
    void destroy_state();
};

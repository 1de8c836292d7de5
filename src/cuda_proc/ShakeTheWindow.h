#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CudaImageOwned.h"
#include "CudaImageRef.h"
#include "cuda_proc/CudaProcessor.h"
#include "cuda_proc/ShakeTheWindowSettings.h"

// Third post-processing step: correlates windows of the two deformed images on a grid of half
// the window size, with the checked accelerator field as predictor, and writes the frame's
// processed_vecs.
class ShakeTheWindow : public CudaProcessor {
public:
    // Window sizes in pixels by window_index.
    static constexpr uint32_t window_sizes[] = {16, 24, 32, 48, 64};
    static constexpr int32_t window_count = 5;
    // The window size of a settings index; 0 for an index outside the table, which
    // run_window rejects.
    static uint32_t window_size_of(int32_t window_index);

    explicit ShakeTheWindow(std::shared_ptr<ShakeTheWindowSettings> settings);

    uint64_t process(const std::shared_ptr<OpticalFlowImage>& previous,
                     const std::shared_ptr<OpticalFlowImage>& frame) override;
    std::string name() const override { return "ShakeTheWindow"; }

    // The field of (image width / (window_size / 2)) by (image height / (window_size / 2))
    // vectors, on the predictor's stream; empty when the image holds no full step. Throws
    // std::runtime_error "window_size not implemented: " for a size outside the table.
    std::shared_ptr<CudaImageOwned> run_window(uint32_t window_size, uint32_t spacing, const CudaImageRef& deformed_previous,
                                               const CudaImageRef& deformed_current, const CudaImageRef& predictor);

    std::shared_ptr<ShakeTheWindowSettings> settings;
};

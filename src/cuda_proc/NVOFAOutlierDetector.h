#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cuda_proc/CudaProcessor.h"
#include "cuda_proc/NVOFAOutlierDetectorSettings.h"

// First post-processing step: splits the accelerator's stacked output into the forward and
// backward fields, checks them against each other and writes the frame's filtered_vecs
// (F16x2, pixels) and valid_mask (U8), blended with the previous frame's field when it has one
// of the same size.
class NVOFAOutlierDetector : public CudaProcessor {
public:
    explicit NVOFAOutlierDetector(std::shared_ptr<NVOFAOutlierDetectorSettings> settings);

    uint64_t process(const std::shared_ptr<OpticalFlowImage>& previous,
                     const std::shared_ptr<OpticalFlowImage>& frame) override;
    std::string name() const override { return "NVOFAOutlierDetector"; }

    std::shared_ptr<NVOFAOutlierDetectorSettings> settings;
};

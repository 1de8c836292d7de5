#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cuda_proc/CudaProcessor.h"
#include "cuda_proc/UniversalOutlierDetectorSettings.h"

// Fourth post-processing step: the normalised median test on the frame's processed_vecs,
// blended with the previous frame's processed_vecs as an exponential moving average.
class UniversalOutlierDetector : public CudaProcessor {
public:
    explicit UniversalOutlierDetector(std::shared_ptr<UniversalOutlierDetectorSettings> settings);

    uint64_t process(const std::shared_ptr<OpticalFlowImage>& previous,
                     const std::shared_ptr<OpticalFlowImage>& frame) override;
    std::string name() const override { return "UniversalOutlierDetector"; }

    std::shared_ptr<UniversalOutlierDetectorSettings> settings;
};

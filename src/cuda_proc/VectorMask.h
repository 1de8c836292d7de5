#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CudaImageOwned.h"
#include "cuda_proc/CudaProcessor.h"
#include "cuda_proc/VectorMaskSettings.h"

// Last post-processing step: sets the frame's processed vectors to NaN where the mask image is
// non-zero.
class VectorMask : public CudaProcessor {
public:
    explicit VectorMask(std::shared_ptr<VectorMaskSettings> settings);

    uint64_t process(const std::shared_ptr<OpticalFlowImage>& previous,
                     const std::shared_ptr<OpticalFlowImage>& frame) override;
    std::string name() const override { return "VectorMask"; }

    std::shared_ptr<VectorMaskSettings> settings;

private:
    // The mask the last launch read; held until the next frame, by which time the engine has
    // synchronised its stream, so a mask replaced meanwhile is not freed under a running kernel.
    std::shared_ptr<CudaImageOwned> mask_in_use;
};

#pragma once

#include <array>
#include <memory>
#include <string>

#include <nppdefs.h>

#include "CudaProcessor.h"
#include "HighPassFilterNPPSettings.h"

// NPP's fixed Gaussian masks, 3x3 to 15x15, by HighPassFilterNPPSettings::filter_size.
inline constexpr std::array<NppiMaskSize, 7> HPF_NPP_MASKS = {
    NPP_MASK_SIZE_3_X_3,   NPP_MASK_SIZE_5_X_5,   NPP_MASK_SIZE_7_X_7,  NPP_MASK_SIZE_9_X_9,
    NPP_MASK_SIZE_11_X_11, NPP_MASK_SIZE_13_X_13, NPP_MASK_SIZE_15_X_15};

// Removes the slowly varying background of an 8-bit image: the image minus its Gaussian
// blur, clamped at 0.
class HighPassFilterNPP : public CudaProcessor {
public:
    explicit HighPassFilterNPP(std::shared_ptr<HighPassFilterNPPSettings> settings);

    uint64_t process(const std::shared_ptr<OpticalFlowImage>& previous,
                     const std::shared_ptr<OpticalFlowImage>& frame) override;
    std::string name() const override { return "HighPassFilterNPP"; }

    std::shared_ptr<HighPassFilterNPPSettings> settings;
};

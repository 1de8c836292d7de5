#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CudaProcessor.h"

// Turns a 16-bit grey image into an 8-bit one with a square-root tone curve, so that the
// largest sample value maps to 255.
class Convert16BitTo8Bit : public CudaProcessor {
public:
    uint64_t process(const std::shared_ptr<OpticalFlowImage>& previous,
                     const std::shared_ptr<OpticalFlowImage>& frame) override;
    std::string name() const override { return "Convert16BitTo8Bit"; }

    // 255 * max_value^-0.5, the power taken in single precision.
    static float scale_for(uint32_t max_value);
};

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "CudaProcessor.h"

namespace Interpolation {
// NPP's interpolation mode for 0 (nearest), 1 (linear), 2 (cubic); std::invalid_argument
// "unknown interpolation type <n>" for anything else.
int to_nppi_interpolation(int32_t interpolation_type);
} // namespace Interpolation

// Warps an 8-bit grey image with a 3 x 3 projective matrix (source to destination) into
// an image of a fixed size; pixels that map outside the source stay 0.
class PerspectiveTransform : public CudaProcessor {
public:
    struct Coefficients {
        double coeffs[3][3];
    };

    // coefficients row by row.
    PerspectiveTransform(uint32_t output_width, uint32_t output_height, int32_t interpolation_type,
                         const std::array<double, 9>& coefficients);

    uint64_t process(const std::shared_ptr<OpticalFlowImage>& previous,
                     const std::shared_ptr<OpticalFlowImage>& frame) override;
    std::string name() const override { return "PerspectiveTransform"; }

    Coefficients coeffs;
    uint32_t output_width;
    uint32_t output_height;
    int32_t interpolation_type;
};

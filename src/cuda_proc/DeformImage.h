#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CudaImageOwned.h"
#include "CudaImageRef.h"
#include "cuda_proc/CudaProcessor.h"

// Second post-processing step: moves the previous processed image back by half the checked
// displacement and the current one forward by half, so that the two meet in the middle of
// the displacement (deformed_previous, deformed_current).
class DeformImage : public CudaProcessor {
public:
    uint64_t process(const std::shared_ptr<OpticalFlowImage>& previous,
                     const std::shared_ptr<OpticalFlowImage>& frame) override;
    std::string name() const override { return "DeformImage"; }

    // A new image of the input's format on the vector view's stream: output(p) = image(p +
    // factor * d(p)), the field's vectors `spacing` pixels apart.
    std::shared_ptr<CudaImageOwned> deform(const CudaImageRef& image, const CudaImageRef& vectors, float factor,
                                           uint32_t spacing);
};

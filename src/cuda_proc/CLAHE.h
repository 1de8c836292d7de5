#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "CLAHELimits.h"
#include "CLAHESettings.h"
#include "CudaImageOwned.h"
#include "CudaProcessor.h"
#include "ImageFormat.h"

// Contrast-limited adaptive histogram equalisation of an 8- or 16-bit grey image: one
// clipped, cumulative histogram per tile, each pixel mapped through the tables of the
// four tiles around it.
class CLAHE : public CudaProcessor {
public:
    explicit CLAHE(std::shared_ptr<CLAHESettings> settings);

    uint64_t process(const std::shared_ptr<OpticalFlowImage>& previous,
                     const std::shared_ptr<OpticalFlowImage>& frame) override;
    std::string name() const override { return "CLAHE"; }

    // Histogram count limit per bin for a tile of `tile_area` pixels; 0 means no clipping.
    static uint32_t clip_count(double clip_limit, uint64_t tile_area, uint32_t bins);

    // Format of the last input; the histogram buffer follows it and the tile grid.
    ImageFormat cached_format;
    // One row per tile, one U32 per bin.
    std::shared_ptr<CudaImageOwned> histogram;
    // The grid last asked for, and the one used on the cached format (the asked grid limited
    // to what the image can take).
    std::array<uint32_t, 2> cached_grid{0, 0};
    CLAHEGrid used_grid;
    std::shared_ptr<CLAHESettings> settings;
};

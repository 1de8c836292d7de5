#pragma once

#include <cstdint>
#include <memory>

#include "CPUImageOwned.h"

// A rectangle of a parent host image; keeps the parent alive and frees nothing itself.
class CPUImageCropped : public CPUImageOwned {
public:
    std::shared_ptr<CPUImageOwned> parent;

    // Throws std::invalid_argument when the rectangle is empty or leaves the parent.
    CPUImageCropped(std::shared_ptr<CPUImageOwned> parent, uint32_t x, uint32_t y, uint32_t new_width,
                    uint32_t new_height);
};

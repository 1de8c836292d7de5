#pragma once

#include <cstdint>

#include "ImageFormat.h"

// A host image with its format. The kinds: MallocImageOwned (C allocator),
// PinnedImageOwned (page-locked) and CPUImageCropped (a view into another host image).
class CPUImageOwned {
public:
    ImageFormat format;
    uint8_t* data = nullptr;  // row 0

    virtual ~CPUImageOwned() = default;

    CPUImageOwned(const CPUImageOwned&) = delete;
    CPUImageOwned& operator=(const CPUImageOwned&) = delete;

protected:
    CPUImageOwned() = default;
    CPUImageOwned(const ImageFormat& format, uint8_t* data) : format(format), data(data) {}
};

// Including this header makes every kind available.
#include "CPUImageCropped.h"
#include "MallocImageOwned.h"
#include "PinnedImageOwned.h"

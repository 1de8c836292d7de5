#pragma once

#include "CudaImageRef.h"

// A buffer whose contents can be seen as a device image: the optical-flow engine's pooled
// buffers and CudaImageOwned.
class VecEngineBuffer {
public:
    virtual ~VecEngineBuffer() = default;
    virtual CudaImageRef image_ref() = 0;
};

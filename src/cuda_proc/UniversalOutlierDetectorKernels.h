#pragma once

#include <cuda_runtime.h>

#include "CudaImageRef.h"

#include <cstdint>

// universalOutlierKernel<16, 16, R> (input, output, squared threshold, noise, previous output,
// blend weight): the normalised median test over (2R + 1) x (2R + 1) neighbourhoods of an F16x2
// field, followed by the moving average with the previous output (an empty view for none).
// The instance for radius 1 or 2, null for any other; reached through this function, since a
// kernel template's launch stub is local to the file that instantiates it.
using UniversalOutlierKernel = void (*)(CudaImageRef, CudaImageRef, float, float, CudaImageRef, float);
UniversalOutlierKernel universal_outlier_kernel(uint32_t radius);

#include "Convert16To8Kernel.h"

#include <cstdint>

#include "DeviceImageRow.h"

__global__ void convert16To8Kernel(CudaImageRef input, float exponent, float scale,
                                   CudaImageRef output) {
    const uint32_t x = blockIdx.x * blockDim.x + threadIdx.x;
    const uint32_t y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= input.format.width || y >= input.format.height) {
        return;
    }
    const float value = static_cast<float>(image_row<const uint16_t>(input, y)[x]);
    const float mapped = floorf(scale * powf(value, exponent) + 0.5f);
    image_row<uint8_t>(output, y)[x] =
        static_cast<uint8_t>(mapped < 0.0f ? 0.0f : (mapped > 255.0f ? 255.0f : mapped));
}

/*
 * Launches convert16To8Kernel on the input's stream to write a new U8 image, which then replaces
 * the frame's processed_image; the previous frame is not used. The return value is the pixel count
 * of the new image.
 */
#include "Convert16BitTo8Bit.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "CheckError.h"
#include "Convert16To8Kernel.h"
#include "CudaImageOwned.h"
#include "KernelLaunch.h"

float Convert16BitTo8Bit::scale_for(uint32_t max_value) {
    // For a max_value of 4095 this is about 3.985, so a sample of 1000 becomes 31.62 * 3.985, or
    // 126.
    return 255.0f * std::pow(static_cast<float>(max_value), -0.5f);
}

uint64_t Convert16BitTo8Bit::process(const std::shared_ptr<OpticalFlowImage>& /*previous*/,
                                     const std::shared_ptr<OpticalFlowImage>& frame) {
    std::shared_ptr<CudaImageOwned> in = frame->processed_image;
    const ImageFormat& format = in->format;
    if (format.pixel_format != PixelFormat::U16) {
        throw std::invalid_argument("Convert16BitTo8Bit needs a U16 image, got pixel format " +
                                    std::to_string(static_cast<int>(format.pixel_format)));
    }
    const float scale = scale_for(format.max_value);
    auto out = std::make_shared<CudaImageOwned>(
        ImageFormat(format.width, format.height, PixelFormat::U8), in->stream);

    // Rounds up so that a partial block covers the edge: 1080 rows take 68 blocks of 16, not 67.
    const dim3 grid((format.width + 15) / 16, (format.height + 15) / 16, 1);
    // A failed launch is also the thread's last error, checked right after.
    (void)launch_kernel(convert16To8Kernel, grid, dim3(16, 16, 1), 0, in->stream,
                        CudaImageRef(*in), 0.5f, scale, CudaImageRef(*out));
    CHECK_CUDA(cudaGetLastError());

    frame->processed_image = out;
    return out->format.pixel_count();
}

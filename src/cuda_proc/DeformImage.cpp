/*
 * Builds the two half-way images of a frame pair from the checked vector field. process() first
 * makes sure that the pair is complete and alike, then calls deform() once per image with opposite
 * factors. Each call queues its kernel on the vector field's stream, and the early exits return 0
 * and leave the frame as it was.
 */
#include "cuda_proc/DeformImage.h"

#include <stdexcept>

#include "CheckError.h"
#include "KernelLaunch.h"
#include "cuda_proc/GridSpacing.h"
#include "cuda_proc/DeformImageKernels.h"

uint64_t DeformImage::process(const std::shared_ptr<OpticalFlowImage>& previous,
                              const std::shared_ptr<OpticalFlowImage>& frame) {
    if (!frame->filtered_vecs || !previous) return 0;
    if (!previous->processed_image || !frame->processed_image || !frame->raw_image) return 0;
    // Both deformed images are correlated pixel by pixel; a pair across a change of image size
    // has nothing to compare.
    const ImageFormat& before = previous->processed_image->format;
    const ImageFormat& now = frame->processed_image->format;
    if (before.width != now.width || before.height != now.height || before.pixel_format != now.pixel_format) return 0;

    const CudaImageRef vectors(*frame->filtered_vecs);
    const uint32_t field_width = vectors.format.width;
    if (field_width == 0) return 0;
    // Rounding absorbs widths that are no multiple of the grid: 1918 pixels over 480 vectors give
    // (240 + 1918) / 480 = 4.
    const uint32_t spacing = grid_spacing(frame->raw_image->format.width, field_width);

    // With d = 4, output pixel 12 reads previous pixel 10 and current pixel 14, so a particle that
    // moved from 10 to 14 lands on 12 in both.
    frame->deformed_previous = deform(CudaImageRef(*previous->processed_image), vectors, -0.5f, spacing);
    frame->deformed_current = deform(CudaImageRef(*frame->processed_image), vectors, 0.5f, spacing);
    return vectors.format.pixel_count();
}

std::shared_ptr<CudaImageOwned> DeformImage::deform(const CudaImageRef& image, const CudaImageRef& vectors, float factor,
                                                    uint32_t spacing) {
    if (image.format.pixel_format != PixelFormat::U8) throw std::runtime_error("image deformation needs an 8-bit image");
    auto output = std::make_shared<CudaImageOwned>(image.format, vectors.stream);
    const uint32_t width = image.format.width;
    const uint32_t height = image.format.height;
    // A launch with a zero grid dimension is invalid in CUDA, so an empty image returns before it.
    if (width == 0 || height == 0) return output;
    launch_kernel(deform_image_kernel(), dim3((width + 15) / 16, (height + 15) / 16),
                  dim3(16, 16), 0, vectors.stream, image, vectors, factor, CudaImageRef(*output), spacing);
    CHECK_CUDA(cudaGetLastError());
    return output;
}

/*
 * Launches a kernel that edits the frame's vectors in place, on the stream of those vectors.
 * Nothing is launched when the step is off or there is no mask, no field or an empty one; a mask
 * that is not U8 throws.
 */
#include "cuda_proc/VectorMask.h"

#include <stdexcept>
#include <utility>

#include "CheckError.h"
#include "KernelLaunch.h"
#include "cuda_proc/GridSpacing.h"
#include "cuda_proc/VectorMaskKernels.h"

VectorMask::VectorMask(std::shared_ptr<VectorMaskSettings> settings) : settings(std::move(settings)) {}

uint64_t VectorMask::process(const std::shared_ptr<OpticalFlowImage>& /*previous*/,
                             const std::shared_ptr<OpticalFlowImage>& frame) {
    // The previous frame's stream has been synchronised by now.
    mask_in_use.reset();
    if (!settings->enabled || !frame->processed_vecs) return 0;
    // A local owner: the image stays alive during this call even if the panel swaps the mask now.
    std::shared_ptr<CudaImageOwned> mask = settings->mask.load();
    if (!mask) return 0;

    const CudaImageRef mask_view(*mask);
    const CudaImageRef vectors(*frame->processed_vecs);
    if (mask_view.format.pixel_format != PixelFormat::U8) throw std::runtime_error("Only 8-bit mask is supported");
    const uint32_t field_width = vectors.format.width;
    const uint32_t field_height = vectors.format.height;
    if (field_width == 0 || field_height == 0) return 0;
    const uint32_t spacing = grid_spacing(mask_view.format.width, field_width);

    // After mask_view is taken, since the move empties the local pointer, and before the launch,
    // so the image has an owner while the kernel runs.
    mask_in_use = std::move(mask);
    launch_kernel(vectorMaskKernel, dim3((field_width + 15) / 16, (field_height + 15) / 16), dim3(16, 16), 0,
                  vectors.stream, vectors, mask_view, spacing);
    CHECK_CUDA(cudaGetLastError());
    return vectors.format.total_size();
}

#include "cuda_proc/NVOFAOutlierDetector.h"

#include <utility>

#include "CheckError.h"
#include "KernelLaunch.h"
#include "cuda_proc/GridSpacing.h"
#include "cuda_proc/NVOFAOutlierDetectorKernels.h"

namespace {

// The previous frame's field can seed the moving average only when it matches this frame's
// grid; after a change of image size it does not, and the check runs without history.
bool history_matches(const std::shared_ptr<OpticalFlowImage>& previous, uint32_t width, uint32_t height) {
    if (!previous || !previous->filtered_vecs || !previous->filtered_vecs->device_ptr || !previous->valid_mask ||
        !previous->valid_mask->device_ptr) {
        return false;
    }
    const ImageFormat& field = previous->filtered_vecs->format;
    const ImageFormat& mask = previous->valid_mask->format;
    return field.width == width && field.height == height && field.pixel_format == PixelFormat::F16x2 &&
           mask.width == width && mask.height == height && mask.pixel_format == PixelFormat::U8;
}

}  // namespace

NVOFAOutlierDetector::NVOFAOutlierDetector(std::shared_ptr<NVOFAOutlierDetectorSettings> settings)
    : settings(std::move(settings)) {}

uint64_t NVOFAOutlierDetector::process(const std::shared_ptr<OpticalFlowImage>& previous,
                                       const std::shared_ptr<OpticalFlowImage>& frame) {
    if (!frame->raw_vecs || !frame->stacked) return 0;

    const CudaImageRef raw = frame->raw_vecs->image_ref();
    const uint32_t width = raw.format.width;
    const uint32_t half_height = raw.format.height / 2;
    const cudaStream_t stream = raw.stream;
    // A raw field of one row has no backward half; nothing to check.
    if (width == 0 || half_height == 0) return 0;
    const ImageFormat half_format(width, half_height, raw.format.pixel_format, raw.format.pitch);
    const CudaImageRef forward(raw.device_ptr, stream, half_format);
    const CudaImageRef backward(static_cast<unsigned char*>(raw.device_ptr) + static_cast<size_t>(raw.format.pitch) * half_height,
                                stream, half_format);

    auto output = std::make_shared<CudaImageOwned>(ImageFormat(width, half_height, PixelFormat::F16x2), stream);
    auto mask = std::make_shared<CudaImageOwned>(ImageFormat(width, half_height, PixelFormat::U8), stream);

    // Pixels per vector, as for the deformation; unknown (0) without the frame's image.
    const uint32_t spacing = frame->raw_image ? grid_spacing(frame->raw_image->format.width, width) : 0;

    // One read of each setting per frame: the panel may change them meanwhile.
    const float threshold = settings->threshold;
    const float t = threshold * threshold;
    const float alpha = settings->alpha;

    const dim3 block(16, 16);
    const dim3 grid((width + 15) / 16, (half_height + 15) / 16);
    if (history_matches(previous, width, half_height)) {
        auto intermediate = std::make_shared<CudaImageOwned>(ImageFormat(width, half_height, PixelFormat::F16x2), stream);
        launch_kernel(nvofaCheckHistoryKernel, grid, block, 0, stream, forward, backward, CudaImageRef(*intermediate),
                      CudaImageRef(*mask), CudaImageRef(*previous->filtered_vecs), CudaImageRef(*previous->valid_mask), t,
                      alpha, spacing);
        CHECK_CUDA(cudaGetLastError());
        launch_kernel(nvofa_tile_kernel(), grid, block, 0, stream, forward, backward, CudaImageRef(*intermediate),
                      CudaImageRef(*output), spacing);
        CHECK_CUDA(cudaGetLastError());
        // Freed in stream order, after the tile pass has read it.
        intermediate.reset();
    } else {
        launch_kernel(nvofaCheckKernel, grid, block, 0, stream, forward, backward, CudaImageRef(*output), t,
                      CudaImageRef(*mask), spacing);
        CHECK_CUDA(cudaGetLastError());
    }

    frame->filtered_vecs = output;
    frame->valid_mask = mask;
    return output->format.pixel_count();
}

/*
 * Filters a frame's vector field on the GPU into a newly allocated field, which then replaces the
 * input in the frame. The previous frame's field takes part only if it exists and has the same
 * size. A frame without vectors is left as it is and gives 0.
 */
#include "cuda_proc/UniversalOutlierDetector.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "CheckError.h"
#include "KernelLaunch.h"
#include "cuda_proc/UniversalOutlierDetectorKernels.h"

UniversalOutlierDetector::UniversalOutlierDetector(std::shared_ptr<UniversalOutlierDetectorSettings> settings)
    : settings(std::move(settings)) {}

uint64_t UniversalOutlierDetector::process(const std::shared_ptr<OpticalFlowImage>& previous,
                                           const std::shared_ptr<OpticalFlowImage>& frame) {
    if (!frame->processed_vecs) return 0;
    const CudaImageRef input(*frame->processed_vecs);

    CudaImageRef previous_output;
    if (previous && previous->processed_vecs && previous->processed_vecs->format.width == input.format.width &&
        previous->processed_vecs->format.height == input.format.height) {
        previous_output = CudaImageRef(*previous->processed_vecs);
    }

    // The locals matter where a value is used twice: threshold * threshold read straight from the
    // atomic could multiply two different settings.
    const uint32_t radius = settings->radius;
    const float threshold = settings->threshold;
    const float noise = settings->noise;
    const float alpha = settings->alpha;

    const UniversalOutlierKernel kernel = universal_outlier_kernel(radius);
    if (!kernel) throw std::invalid_argument("universal outlier detector unsupported radius " + std::to_string(radius));
    // A separate output keeps the neighbourhoods unfiltered while the kernel writes; filtering in
    // place would feed results into the medians of later vectors.
    auto output = std::make_shared<CudaImageOwned>(input.format, input.stream);
    const uint32_t width = input.format.width;
    const uint32_t height = input.format.height;
    if (width > 0 && height > 0) {
        // Rounded up to whole 16 x 16 blocks: a width of 100 gives 115 / 16 = 7. With no previous
        // field the weight is 1, so the new frame counts fully.
        launch_kernel(kernel, dim3((width + 15) / 16, (height + 15) / 16), dim3(16, 16), 0, input.stream, input,
                      CudaImageRef(*output), threshold * threshold, noise, previous_output,
                      previous_output.device_ptr ? alpha : 1.0f);
        CHECK_CUDA(cudaGetLastError());
    }
    frame->processed_vecs = output;
    return output->format.pixel_count();
}

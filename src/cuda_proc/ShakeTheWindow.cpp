/*
 * Launches a GPU kernel that derives a vector field from the two deformed images and a predictor
 * field. process takes the window size from the settings and the spacing from the image and
 * predictor widths; run_window then validates the sizes, allocates the output and launches one
 * thread block per output vector. The work is queued on the predictor's stream, and the result
 * replaces the frame's processed_vecs.
 */
#include "cuda_proc/ShakeTheWindow.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "CheckError.h"
#include "KernelLaunch.h"
#include "cuda_proc/GridSpacing.h"
#include "cuda_proc/ShakeTheWindowKernels.h"

namespace {

// Block height of each window size; the block is the window size threads across.
uint32_t block_rows(uint32_t window_size) {
    // Each height is 256 / window_size rounded down, for example 256 / 24 = 10, so a block has 240
    // or 256 threads; 0 marks an unsupported size.
    switch (window_size) {
    case 16: return 16;
    case 24: return 10;
    case 32: return 8;
    case 48: return 5;
    case 64: return 4;
    default: return 0;
    }
}

}  // namespace

uint32_t ShakeTheWindow::window_size_of(int32_t window_index) {
    return window_index >= 0 && window_index < window_count ? window_sizes[window_index] : 0;
}

ShakeTheWindow::ShakeTheWindow(std::shared_ptr<ShakeTheWindowSettings> settings) : settings(std::move(settings)) {}

uint64_t ShakeTheWindow::process(const std::shared_ptr<OpticalFlowImage>& /*previous*/,
                                 const std::shared_ptr<OpticalFlowImage>& frame) {
    if (!frame->deformed_previous || !frame->deformed_current || !frame->filtered_vecs) return 0;
    const uint32_t window_size = window_size_of(settings->window_index);

    const CudaImageRef predictor(*frame->filtered_vecs);
    const uint32_t field_width = predictor.format.width;
    const uint32_t image_width = frame->deformed_current->format.width;
    // The fallback 1 never reaches the kernel: run_window returns null or throws for a zero-width
    // predictor before launching.
    const uint32_t spacing = field_width > 0 ? grid_spacing(image_width, field_width) : 1;

    frame->processed_vecs = run_window(window_size, spacing, CudaImageRef(*frame->deformed_previous),
                                       CudaImageRef(*frame->deformed_current), predictor);
    return frame->processed_vecs ? frame->processed_vecs->format.pixel_count() : 0;
}

std::shared_ptr<CudaImageOwned> ShakeTheWindow::run_window(uint32_t window_size, uint32_t spacing,
                                                           const CudaImageRef& deformed_previous,
                                                           const CudaImageRef& deformed_current,
                                                           const CudaImageRef& predictor) {
    const ShakeTheWindowKernel kernel = shake_the_window_kernel(window_size);
    const uint32_t rows = block_rows(window_size);
    // Also stops the 0 that window_size_of returns for an index out of range, before it leads to a
    // division by a zero step.
    if (!kernel || rows == 0) throw std::runtime_error("window_size not implemented: " + std::to_string(window_size));

    // The kernel reads both images at the current one's size.
    const ImageFormat& image = deformed_current.format;
    if (deformed_previous.format.width != image.width || deformed_previous.format.height != image.height) {
        throw std::invalid_argument("deformed images differ in size");
    }
    // The step is half a window: a 1000 x 600 image with window size 32 has step 16 and gives 62 x
    // 37 vectors.
    const uint32_t step = window_size / 2;
    const uint32_t out_width = image.width / step;
    const uint32_t out_height = image.height / step;
    // An image smaller than one step has no window to correlate.
    if (out_width == 0 || out_height == 0 || predictor.format.width == 0 || predictor.format.height == 0) return nullptr;

    auto output = std::make_shared<CudaImageOwned>(ImageFormat(out_width, out_height, predictor.format.pixel_format),
                                                   predictor.stream);
    launch_kernel(kernel, dim3(out_width, out_height), dim3(window_size, rows), 0, predictor.stream,
                  deformed_previous, deformed_current, predictor, CudaImageRef(*output), spacing);
    // Reports launch errors only; the kernel may still be running when the output is returned.
    CHECK_CUDA(cudaGetLastError());
    return output;
}

#include "CLAHE.h"

#include <limits>
#include <stdexcept>
#include <string>

#include <cuda_runtime.h>

#include "CLAHEKernels.h"
#include "CLAHELimits.h"
#include "CheckError.h"
#include "KernelLaunch.h"
#include "Log.h"

CLAHE::CLAHE(std::shared_ptr<CLAHESettings> settings) : settings(std::move(settings)) {}

uint32_t CLAHE::clip_count(double clip_limit, uint64_t tile_area, uint32_t bins) {
    // Not a number clips nothing, as a limit <= 0 does.
    if (!(clip_limit > 0.0)) {
        return 0;
    }
    // A count beyond 32 bits (an infinite limit, or one typed far too large) cannot convert:
    // it is above every bin's count, so it clips nothing either way.
    const double count = static_cast<double>(tile_area) * clip_limit / bins;
    if (!(count < 4294967295.0)) {
        return std::numeric_limits<uint32_t>::max();
    }
    const auto clip = static_cast<uint32_t>(count);
    return clip == 0 ? 1 : clip;
}

namespace {

template <typename T>
void run_kernels(const CudaImageRef& in, const CudaImageRef& out, const CudaImageRef& hist,
                 Point tile_grid, Point tile_size, uint32_t clip, float scale) {
    // A failed launch is also the thread's last error, checked right after.
    (void)launch_kernel(tileHistogramKernel<T>, dim3(tile_grid.x, tile_grid.y, 1),
                        dim3(CLAHE_HIST_BLOCK_X, CLAHE_HIST_BLOCK_Y, 1), 0, in.stream, in, hist,
                        tile_grid, tile_size, clip);
    CHECK_CUDA(cudaGetLastError());
    // Host code compiled by the C++ compiler sees only the runtime's C form of this call.
    CHECK_CUDA(cudaFuncSetCacheConfig(reinterpret_cast<const void*>(&transformKernel<T>), cudaFuncCachePreferL1));
    out.fill(255);
    const dim3 grid((in.format.width + 15) / 16, (in.format.height + 15) / 16, 1);
    (void)launch_kernel(transformKernel<T>, grid, dim3(16, 16, 1), 0, in.stream, in, out, hist,
                        tile_grid, tile_size, scale);
    CHECK_CUDA(cudaGetLastError());
}

} // namespace

uint64_t CLAHE::process(const std::shared_ptr<OpticalFlowImage>& /*previous*/,
                        const std::shared_ptr<OpticalFlowImage>& frame) {
    std::shared_ptr<CudaImageOwned> in = frame->processed_image;
    const ImageFormat& format = in->format;
    // One read of the settings per frame: the panel may change them meanwhile.
    const std::array<uint32_t, 2> grid = settings->tile_grid;
    const double clip_limit = settings->clip_limit;

    if (format.pixel_format != PixelFormat::U8 && format.pixel_format != PixelFormat::U16) {
        throw std::invalid_argument("cannot CLAHE pixel format " +
                                    std::to_string(static_cast<int>(format.pixel_format)));
    }
    const uint32_t bins = format.pixel_format == PixelFormat::U8 ? 256 : 65536;
    if (format != cached_format || grid != cached_grid) {
        cached_format = format;
        cached_grid = grid;
        // The grid may be changed while frames run, so one the image cannot take is limited
        // rather than refused: too fine a grid cannot launch or fill the device.
        used_grid = clahe_usable_grid(grid[0], grid[1], format.width, format.height, bins);
        if (used_grid.across != grid[0] || used_grid.down != grid[1]) {
            LogLine() << "CLAHE: a grid of " << grid[0] << " x " << grid[1] << " tiles does not fit the "
                      << format.width << " x " << format.height << " pixel image, using " << used_grid.across
                      << " x " << used_grid.down;
        }
        histogram = std::make_shared<CudaImageOwned>(
            ImageFormat(bins, used_grid.across * used_grid.down, PixelFormat::U32), in->stream);
    }

    auto out = std::make_shared<CudaImageOwned>(
        ImageFormat(format.width, format.height, format.pixel_format), in->stream);

    const Point tile_grid{used_grid.across, used_grid.down};
    const Point tile_size{(format.width + tile_grid.x - 1) / tile_grid.x,
                          (format.height + tile_grid.y - 1) / tile_grid.y};
    const uint64_t tile_area = static_cast<uint64_t>(tile_size.x) * tile_size.y;
    const uint32_t clip = clip_count(clip_limit, tile_area, bins);
    const float scale = static_cast<float>(bins - 1) / static_cast<float>(tile_area);

    const CudaImageRef in_ref(*in);
    const CudaImageRef out_ref(*out);
    const CudaImageRef hist_ref(*histogram);
    if (format.pixel_format == PixelFormat::U8) {
        run_kernels<uint8_t>(in_ref, out_ref, hist_ref, tile_grid, tile_size, clip, scale);
    } else {
        run_kernels<uint16_t>(in_ref, out_ref, hist_ref, tile_grid, tile_size, clip, scale);
    }

    frame->processed_image = out;
    return out->format.pixel_count();
}
